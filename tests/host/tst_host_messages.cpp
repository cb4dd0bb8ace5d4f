// The message catalogue: keys without regard to case, "%s" formatting, and
// ShowMsg reaching the presenter with the entry's text.
#include "host/host_context.h"
#include "host/messages.h"

#include <QTest>

#include <memory>

using namespace ped::host;

// Test class sharing one catalogue across every test function and row, filled once in
// initTestCase, while the presenter is replaced before each test so recorded messages never carry
// over between tests.
class TestHostMessages : public QObject {
    Q_OBJECT

    TMessages m_catalogue;
    // Recording presenter that init installs anew for each test, so showMsgPresentsTheEntry sees
    // only the message its own call produced.
    std::shared_ptr<RecordingPresenter> m_presenter;

private slots:
    void initTestCase()
    {
        // Each entry is one "KEY|text" string; the tests show that lookups by key return only the
        // part after the bar.
        m_catalogue.Messages = {
            QStringLiteral("HOTSYNC|Antes de realizar a importação, acione o botão de transferência do palm (HotSync)."),
            QStringLiteral("DIR_PED_INF|Diretório %s não encontrado."),
            QStringLiteral("Palm_Inf|Palm deve ser informado."),
            QStringLiteral("NOT_FILE|Antes de efetuar a importação acione o HotSync."),
            QStringLiteral("END|Importação concluída com sucesso."),
            QStringLiteral("Import_Ok|Importação de pedido(s) realizada com sucesso."),
        };
    }
    void init()
    {
        // A new presenter per test function, and per data row, keeps messages() down to what that
        // test produced.
        m_presenter = std::make_shared<RecordingPresenter>();
        setPresenter(m_presenter);
    }

    void keysIgnoreLetterCase_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // The four spellings below differ only in letter case, and all must reach the single
        // NOT_FILE entry.
        const QString notFile = QStringLiteral("Antes de efetuar a importação acione o HotSync.");
        QTest::newRow("Not_File") << QStringLiteral("Not_File") << notFile;
        QTest::newRow("NOT_FILE") << QStringLiteral("NOT_FILE") << notFile;
        QTest::newRow("not_file") << QStringLiteral("not_file") << notFile;
        QTest::newRow("nOt_fIlE") << QStringLiteral("nOt_fIlE") << notFile;
        QTest::newRow("palm_inf") << QStringLiteral("palm_inf") << QStringLiteral("Palm deve ser informado.");
        // The "(s)" in this text must come back unchanged: Msg returns the stored text as it is.
        QTest::newRow("text keeps (s)") << QStringLiteral("Import_Ok")
                                        << QStringLiteral("Importação de pedido(s) realizada com sucesso.");
    }
    void keysIgnoreLetterCase()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QVERIFY(m_catalogue.Contains(key));
        // Contains and Msg must agree on every spelling of the key.
        QCOMPARE(m_catalogue.Msg(key), text);
    }

    // A key that is no entry, or only a prefix of one, finds nothing.
    void unknownKeyIsNamed_data()
    {
        QTest::addColumn<QString>("key");
        // An entry that is absent, a shortened key ("NOT_FIL" for NOT_FILE), a lengthened one
        // ("ENDX" for END) and an empty key all miss, so lookup matches whole keys only.
        QTest::newRow("absent") << QStringLiteral("NAO_EXISTE");
        QTest::newRow("prefix") << QStringLiteral("NOT_FIL");
        QTest::newRow("longer") << QStringLiteral("ENDX");
        QTest::newRow("empty") << QString();
    }
    void unknownKeyIsNamed()
    {
        QFETCH(QString, key);
        QVERIFY(!m_catalogue.Contains(key));
        // A missing key does not yield an empty text; it yields a notice naming the key, e.g.
        // "NAO_EXISTE" gives: Mensagem "NAO_EXISTE" não cadastrada.
        QCOMPARE(m_catalogue.Msg(key), QStringLiteral("Mensagem \"%1\" não cadastrada.").arg(key));
    }

    void formatFillsThePlaces_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        // This row reads its pattern from the catalogue, which works because Qt Test runs
        // initTestCase before any _data function.
        QTest::newRow("folder") << m_catalogue.Msg(QStringLiteral("DIR_PED_INF")) << QStringList{QStringLiteral("/srv/palm/PED")}
                                << QStringLiteral("Diretório /srv/palm/PED não encontrado.");
        // The inserted argument is not scanned again, so the "%s" inside "/tmp/%s/x" survives into
        // the result.
        QTest::newRow("argument holding %s") << QStringLiteral("Diretório %s não encontrado.")
                                             << QStringList{QStringLiteral("/tmp/%s/x")}
                                             << QStringLiteral("Diretório /tmp/%s/x não encontrado.");
        // Places are filled left to right, one argument each.
        QTest::newRow("two places") << QStringLiteral("%s e %s") << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                                    << QStringLiteral("a e b");
        // "%%" yields a single percent sign and does not take an argument.
        QTest::newRow("percent sign") << QStringLiteral("100%% de %s") << QStringList{QStringLiteral("x")}
                                      << QStringLiteral("100% de x");
        // A place with no argument left becomes empty text rather than staying "%s".
        QTest::newRow("missing argument") << QStringLiteral("[%s]") << QStringList{} << QStringLiteral("[]");
    }
    void formatFillsThePlaces()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QCOMPARE(Format(pattern, args), expected);
    }

    void showMsgPresentsTheEntry()
    {
        // Lowercase "end" must still find END; the call must return Ok and record exactly one
        // message, with the kind given and the entry's text rather than the key.
        const auto answer = m_catalogue.ShowMsg(QStringLiteral("end"), MessageKind::Information, QMessageBox::Ok, 0);
        QCOMPARE(answer, QMessageBox::Ok);
        QCOMPARE(m_presenter->messages(),
                 (QList<RecordedMessage>{{MessageKind::Information, QStringLiteral("Importação concluída com sucesso.")}}));
    }
};

QTEST_MAIN(TestHostMessages)
#include "tst_host_messages.moc"
