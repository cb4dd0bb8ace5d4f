// The import screen in the host's real main window, as the clerk meets it:
// the focus after a menu closes, a window smaller than the screen, the
// status line on an 800 x 600 display, and the day's account opened from
// the menu and kept up to date by the screen's runs.
#include "screen_site.h"

#include "main_window.h"

#include "host/button_flat.h"
#include "host/status_text.h"

#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

using namespace screen_test;

namespace {

// A handheld's row of the account window: its cells from the situation on.
QStringList rowOf(const TfrmContaDia &window, const QString &palm, const QString &situation)
{
    const QTableWidget *grid = window.grdConta;
    for (int r = 0; r < grid->rowCount(); ++r) {
        if (grid->item(r, 0)->text() != palm || grid->item(r, 1)->text() != situation)
            continue;
        QStringList cells;
        for (int c = 1; c < grid->columnCount() - 1; ++c)
            cells << grid->item(r, c)->text();
        return cells;
    }
    return {};
}

} // namespace

class TstHostWorkspace : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_site = ScreenSite::create();
        QVERIFY(m_site);
        m_site->addPalm("001", "VENDEDOR01");
        m_site->writeUsers({{"VENDEDOR01", "v1"}});
        // The host's own window in place of the site's plain one.
        m_site->window.hide();
        m_window = std::make_unique<ped::hostapp::MainWindow>(
            QFileInfo(QStringLiteral(PED_MODULE_FILE)).absolutePath());
        ped::host::setMainWindow(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        m_window->palmImportAction()->trigger();
        QVERIFY(frmImDadosPalm);
        m_site->presenter->clear();
    }
    void cleanup()
    {
        if (frmContaDia)
            frmContaDia->parentWidget()->close();
        if (frmImDadosPalm)
            frmImDadosPalm->Close();
        settle();
        m_window.reset();
        m_site.reset();
    }

    void focusAfterAMenu_data();
    void focusAfterAMenu();
    void smallWindowScrollsToTheScreen();
    void statusLineWholeOnASmallDisplay();
    void dayAccountFollowsTheRuns();

private:
    void importCode(const QString &code)
    {
        QLineEdit *box = frmImDadosPalm->medCdPalm;
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, code);
        QTest::keyClick(box, Qt::Key_Return);
    }

    std::unique_ptr<ScreenSite> m_site;
    std::unique_ptr<ped::hostapp::MainWindow> m_window;
};

// The code stands selected after a run; a menu opened and closed by
// keyboard, or by its item, gives the focus back to the code box with the
// code selected, and the digits typed next replace it.
void TstHostWorkspace::focusAfterAMenu_data()
{
    QTest::addColumn<QString>("keys"); // in the main window, one after the other
    QTest::newRow("F10, Esc") << "F10 Esc";
    QTest::newRow("F10, Esc, Esc") << "F10 Esc Esc";
    QTest::newRow("Alt+P, Esc") << "Alt+P Esc";
    QTest::newRow("F10, Right to the window menu, Esc") << "F10 Right Esc";
    QTest::newRow("the window menu's item of the screen") << "Alt+J 1";
}

void TstHostWorkspace::focusAfterAMenu()
{
    QFETCH(QString, keys);
    QLineEdit *box = frmImDadosPalm->medCdPalm;
    QTest::keyClicks(box, "1");
    QTest::keyClick(box, Qt::Key_Return); // "acione o HotSync": the code stands selected
    QCOMPARE(box->text(), QStringLiteral("001"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(box));

    for (const QString &key : keys.split(QLatin1Char(' '))) {
        QWidget *to = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
        QVERIFY2(to, qPrintable(key));
        const QKeySequence sequence(key);
        QTest::keyClick(to, Qt::Key(sequence[0].key()), sequence[0].keyboardModifiers());
        QCoreApplication::processEvents();
    }
    QVERIFY(!QApplication::activePopupWidget());
    QCoreApplication::processEvents();

    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(box));
    QCOMPARE(box->selectedText().trimmed(), QStringLiteral("001"));
    QTest::keyClicks(QApplication::focusWidget(), "2");
    QCOMPARE(box->text(), QStringLiteral("2"));
}

// A host window smaller than the screen scrolls to every part of it.
void TstHostWorkspace::smallWindowScrollsToTheScreen()
{
    QMdiSubWindow *sub = frmImDadosPalm->subWindow();
    QMdiArea *area = m_window->mdiArea();
    m_window->resize(sub->width() / 2 + 40, sub->height() / 2 + 120);
    QCoreApplication::processEvents();
    QVERIFY(area->viewport()->width() < sub->geometry().right());
    QScrollBar *across = area->horizontalScrollBar();
    QScrollBar *down = area->verticalScrollBar();
    QVERIFY(across->isVisible());
    QVERIFY(down->isVisible());
    across->setValue(across->maximum());
    down->setValue(down->maximum());
    QCoreApplication::processEvents();
    // The screen's far corner, with the import button, is in sight.
    const QRect shown = sub->geometry();
    QVERIFY2(shown.right() < area->viewport()->width() && shown.bottom() < area->viewport()->height(),
             qPrintable(QStringLiteral("%1,%2 in %3x%4")
                            .arg(shown.right())
                            .arg(shown.bottom())
                            .arg(area->viewport()->width())
                            .arg(area->viewport()->height())));
    const QPoint button = frmImDadosPalm->sbtImportExport->mapTo(area->viewport(), QPoint(0, 0));
    QVERIFY(area->viewport()->rect().contains(button));
}

// On an 800 x 600 display the longest line the status bar says (a long
// import folder, the history owed) is read to its end.
void TstHostWorkspace::statusLineWholeOnASmallDisplay()
{
    m_window->setGeometry(QRect(0, 0, 800, 600));
    m_site->refuseHistories(true);
    writeSampleOrders(m_site->backup("v1"));
    importCode(QStringLiteral("1"));
    QCoreApplication::processEvents();

    const QString text = ped::host::StatusText();
    QVERIFY2(text.contains(QStringLiteral("Histórico pendente")), qPrintable(text));
    auto *label = m_window->statusBar()->findChild<QLabel *>(QStringLiteral("lblStatusText"));
    QVERIFY(label);
    QVERIFY(label->isVisible());
    const QRect room = label->contentsRect();
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000),
                                                           Qt::TextWordWrap | Qt::AlignLeft, text);
    QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
             qPrintable(QStringLiteral("needs %1x%2, has %3x%4")
                            .arg(needed.width())
                            .arg(needed.height())
                            .arg(room.width())
                            .arg(room.height())));
    // And the label lies within the window.
    const QRect inWindow(label->mapTo(m_window.get(), QPoint(0, 0)), label->size());
    QVERIFY(m_window->rect().contains(inWindow));
}

// The account window from the menu: each run of the screen is in it at
// once, and Ctrl+C copies it whole.
void TstHostWorkspace::dayAccountFollowsTheRuns()
{
    m_window->dayAccountAction()->trigger();
    QVERIFY(frmContaDia);
    QCOMPARE(m_window->mdiArea()->activeSubWindow(), frmContaDia->parentWidget());
    QCOMPARE(rowOf(*frmContaDia, QStringLiteral("VENDEDOR01"), QStringLiteral("nada no dia")).size(), 6);

    m_site->refuseHistories(true);
    writeSampleOrders(m_site->backup("v1"));
    frmImDadosPalm->BringToFront();
    importCode(QStringLiteral("1"));
    const QString dayFile =
        QStringLiteral("VENDEDOR01_PEDIDOS_%1.txt").arg(QDate::currentDate().toString(QStringLiteral("ddMMyyyy")));
    QStringList written = rowOf(*frmContaDia, QStringLiteral("VENDEDOR01"), QStringLiteral("gravado"));
    QCOMPARE(written.mid(2), (QStringList{"2", "3", dayFile, "pendente"}));
    QCOMPARE(rowOf(*frmContaDia, QStringLiteral("VENDEDOR01"), QStringLiteral("HotSync à espera")).value(4), dayFile);

    // Ctrl+C in the account's list copies the whole account as text.
    frmContaDia->grdConta->setFocus();
    QTest::keyClick(frmContaDia->grdConta, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    QCOMPARE(copied, frmContaDia->text());
    QVERIFY2(copied.startsWith(QStringLiteral("Conta do dia ")) && copied.contains(QStringLiteral("pendente"))
                 && copied.contains(QStringLiteral("\nNo dia: 1 importação, 2 pedidos e 3 itens")),
             qPrintable(copied));

    // The server willing again: the next run records the history.
    m_site->refuseHistories(false);
    frmImDadosPalm->BringToFront();
    importCode(QStringLiteral("1"));
    QCOMPARE(m_site->history().size(), 1);
    written = rowOf(*frmContaDia, QStringLiteral("VENDEDOR01"), QStringLiteral("gravado"));
    QSqlQuery entry(m_site->db().db());
    QVERIFY(entry.exec(QStringLiteral("SELECT NRHISTORICO FROM HISTORICO_PALM")) && entry.next());
    QCOMPARE(written.value(5), entry.value(0).toString());
    QVERIFY(rowOf(*frmContaDia, QStringLiteral("VENDEDOR01"), QStringLiteral("HotSync à espera")).isEmpty());
}


QTEST_MAIN(TstHostWorkspace)
#include "tst_host_workspace.moc"
