// How failures travel from a handler to the user: MensErro, the event guard,
// and the small text routines the screen's validation relies on.
#include "host/busy_indicator.h"
#include "host/event_guard.h"
#include "host/host_context.h"
#include "host/host_routines.h"
#include "host/operation_error.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace ped::host;

// Tests how a handler's failure reaches the user. Before each test a fresh recording presenter is
// installed. Each test then runs code through guarded or connectGuarded and compares the recorded
// messages, whether the handler finished, and whether the busy indicator and override cursor were
// left behind. Table-driven rows check the text routines EmptyString and Ajusta. The last test
// checks that FiliProc throws HostError until setHostConfig has been called.
class TestHostFailures : public QObject {
    Q_OBJECT

    std::shared_ptr<RecordingPresenter> m_presenter;

private slots:
    void init()
    {
        // init runs before every test function, so a new presenter means each test's comparisons
        // see only the messages its own code produced.
        m_presenter = std::make_shared<RecordingPresenter>();
        setPresenter(m_presenter);
    }

    void emptyString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("empty");
        QTest::newRow("nothing") << QString() << true;
        QTest::newRow("empty") << QStringLiteral("") << true;
        // Blanks and tabs alone count as empty, but any digit makes the text non-empty, even after
        // blanks.
        QTest::newRow("mask blanks") << QStringLiteral("   ") << true;
        QTest::newRow("tab") << QStringLiteral("\t") << true;
        QTest::newRow("digit") << QStringLiteral("1") << false;
        QTest::newRow("digit after blanks") << QStringLiteral("  7") << false;
    }
    void emptyString()
    {
        QFETCH(QString, text);
        QFETCH(bool, empty);
        QCOMPARE(EmptyString(text), empty);
    }

    void ajusta_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one digit") << QStringLiteral("1") << 3 << QStringLiteral("001");
        QTest::newRow("two digits") << QStringLiteral("12") << 3 << QStringLiteral("012");
        QTest::newRow("full") << QStringLiteral("123") << 3 << QStringLiteral("123");
        // Blanks on either side are dropped before zero-padding, so " 5 " at width 3 gives "005".
        // Text longer than the width is kept whole, as "12345" shows.
        QTest::newRow("mask blanks around") << QStringLiteral(" 5 ") << 3 << QStringLiteral("005");
        QTest::newRow("trailing mask blank") << QStringLiteral("12 ") << 3 << QStringLiteral("012");
        QTest::newRow("longer stays") << QStringLiteral("12345") << 3 << QStringLiteral("12345");
        QTest::newRow("empty fills") << QString() << 3 << QStringLiteral("000");
        QTest::newRow("other width") << QStringLiteral("7") << 5 << QStringLiteral("00007");
    }
    void ajusta()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QCOMPARE(Ajusta(text, width), expected);
    }

    // With the flag set nothing after MensErro runs, and the guard adds no
    // second box: the user sees the text exactly once.
    void mensErroEndsTheOperationThroughTheGuard()
    {
        bool after = false;
        // guarded returns false when the handler throws. MensErro with the flag set throws an
        // OperationAborted already marked as shown, so the guard records nothing more and the list
        // holds one entry.
        const bool finished = guarded([&] {
            MensErro(QStringLiteral("Palm não cadastrado."), true);
            after = true;
        });
        QVERIFY(!finished);
        QVERIFY(!after);
        QCOMPARE(m_presenter->messages(),
                 (QList<RecordedMessage>{{MessageKind::Error, QStringLiteral("Palm não cadastrado.")}}));
    }

    void mensErroWithoutFlagReturns()
    {
        bool after = false;
        QVERIFY(guarded([&] {
            // With the flag clear, MensErro records the message and returns, so the handler goes
            // on and guarded reports it finished.
            MensErro(QStringLiteral("Diretório X não encontrado."), false);
            after = true;
        }));
        QVERIFY(after);
        QCOMPARE(m_presenter->messages(),
                 (QList<RecordedMessage>{{MessageKind::Error, QStringLiteral("Diretório X não encontrado.")}}));
    }

    void mensErroThrowsTheAbortCarryingItsText()
    {
        try {
            MensErro(QStringLiteral("Palm deve ser informado."), true);
            QFAIL("MensErro returned with the flag set");
        } catch (const OperationAborted &e) {
            QCOMPARE(e.text(), QStringLiteral("Palm deve ser informado."));
            // alreadyShown is what lets the guard tell this abort apart from one it must still
            // display.
            QVERIFY(e.alreadyShown());
        }
    }

    // Whatever a handler lets through is shown once, as an error.
    void guardShowsAPlainFailureOnce_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("std::runtime_error") << 0 << QStringLiteral("disco cheio: ação não concluída");
        QTest::newRow("HostError") << 1 << QStringLiteral("Banco de dados indisponível.");
        // An OperationAborted built with false has not been shown yet, so the guard shows its text
        // itself, once.
        QTest::newRow("abort not yet shown") << 2 << QStringLiteral("Servidor recusou a gravação.");
        // A thrown value that is no exception class, the int below, is still caught, and the guard
        // shows this fixed text in its place.
        QTest::newRow("not an exception class") << 3 << QStringLiteral("Erro inesperado: a operação foi interrompida.");
    }
    void guardShowsAPlainFailureOnce()
    {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        const bool finished = guarded([&] {
            switch (kind) {
            case 0:
                throw std::runtime_error(expected.toStdString());
            case 1:
                throw HostError(expected);
            case 2:
                throw OperationAborted(expected, false);
            default:
                throw 42;
            }
        });
        QVERIFY(!finished);
        QCOMPARE(m_presenter->messages(), (QList<RecordedMessage>{{MessageKind::Error, expected}}));
    }

    // A signal connected through the guard: the failure stops there, the
    // event loop and the next click go on.
    void connectedHandlerFailureStopsAtTheGuard()
    {
        QPushButton button;
        int calls = 0;
        // Each click runs the handler inside the guard, so the throw never leaves the slot: the
        // second click still arrives and each failure is recorded with its own count.
        connectGuarded(&button, &QPushButton::clicked, &button, [&] {
            ++calls;
            throw HostError(QStringLiteral("falhou %1").arg(calls));
        });
        button.click();
        button.click();
        QCOMPARE(calls, 2);
        QCOMPARE(m_presenter->texts(), (QStringList{QStringLiteral("falhou 1"), QStringLiteral("falhou 2")}));
    }

    void connectedHandlerGetsTheSignalArguments()
    {
        QPushButton button;
        button.setCheckable(true);
        QList<bool> seen;
        // Signal arguments reach the handler. toggled passes the new checked state, so two toggles
        // from unchecked give true, then false.
        connectGuarded(&button, &QPushButton::toggled, &button, [&](bool on) { seen << on; });
        button.toggle();
        button.toggle();
        QCOMPARE(seen, (QList<bool>{true, false}));
        QVERIFY(m_presenter->messages().isEmpty());
    }

    // A handler that fails while busy leaves no indicator and no hourglass.
    void failureTidiesTheBusyState_data()
    {
        QTest::addColumn<bool>("viaMensErro");
        QTest::newRow("MensErro") << true;
        QTest::newRow("plain error") << false;
    }
    void failureTidiesTheBusyState()
    {
        QFETCH(bool, viaMensErro);
        QWidget main;
        main.show();
        QVERIFY(!guarded([&] {
            // The cursor is pushed twice, yet it is null afterwards, so the guard unwinds every
            // override on the stack, not just one.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            ActiveShowAvi(&main, saRecording);
            if (viaMensErro)
                MensErro(QStringLiteral("Falhou."), true);
            // On the MensErro row this line is never reached, because MensErro already threw.
            // Either way "Falhou." is recorded exactly once.
            throw HostError(QStringLiteral("Falhou."));
        }));
        QVERIFY(!busyIndicator());
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(m_presenter->texts(), QStringList{QStringLiteral("Falhou.")});
    }

    // A handler that finishes keeps what it set up.
    void successKeepsTheBusyState()
    {
        QWidget main;
        main.show();
        QVERIFY(guarded([&] {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            ActiveShowAvi(&main, saConnecting);
        }));
        QVERIFY(busyIndicator());
        QVERIFY(QApplication::overrideCursor());
        // The test undoes the indicator and the cursor itself, so later tests do not start with
        // them still set.
        DeactiveShowAvi();
        QApplication::restoreOverrideCursor();
    }

    void routinesNeedAConfiguration()
    {
        // The configuration is cleared first, so one set by an earlier test cannot make FiliProc
        // succeed. It is cleared again at the end for the same reason.
        clearHostConfig();
        QVERIFY_THROWS_EXCEPTION(HostError, FiliProc());
        HostConfig config;
        config.branch = QStringLiteral("01");
        config.serverHost = QStringLiteral("10.0.0.5");
        config.serverPort = 9000;
        setHostConfig(config);
        QCOMPARE(FiliProc(), QStringLiteral("01"));
        QCOMPARE(WebURL(), QStringLiteral("10.0.0.5"));
        QCOMPARE(WebPort(), 9000);
        clearHostConfig();
    }
};

QTEST_MAIN(TestHostFailures)
#include "tst_host_failures.moc"
