// The host's widgets on the offscreen platform: the lookup button with its
// handlers and its modal list, the busy indicator, and the standard screen's
// creation and closing inside the host's MDI area.
#include "host_test_db.h"
#include "lookup_list_driver.h"

#include "host/adoib_query.h"
#include "host/busy_indicator.h"
#include "host/button_flat.h"
#include "host/event_guard.h"
#include "host/host_routines.h"
#include "host/lookup_button.h"
#include "host/operation_error.h"
#include "host/padr_import_export.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProgressBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <functional>

using namespace ped::host;
using lookup_test::ListDriver;

namespace {

// The host's main window with its MDI area, made the host's for as long as
// it lives, also when a check fails half-way.
struct HostWindow {
    // Declared before area, so the main window exists when area's initializer passes it as parent;
    // the area is then owned by it.
    QMainWindow main;
    QMdiArea *area = new QMdiArea(&main);
    HostWindow()
    {
        main.setCentralWidget(area);
        main.show();
        setMainWindow(&main);
    }
    // Clearing the host's main window keeps later tests from reaching this destroyed one.
    ~HostWindow() { setMainWindow(nullptr); }
};

// A screen that records what ran, in order.
class RecordingScreen : public TfrmPadrImportExport {
public:
    // List owned by the test; the destructor writes to it, so it must outlive the screen.
    QStringList *log;
    // Close action that FormClose hands to the base implementation.
    CloseAction actionToSet;
    // When set, FormClose throws before setting the action.
    bool failClose = false;
    // When set, FormCreate calls Close right after the standard opening and logs its result.
    bool closeWhileCreating = false;
    // When set, FormCreate throws after the standard opening.
    bool failCreate = false;

    // Sets the screen code, a 429x142 client size and the 295,239 position, which
    // screenCreationAndClosing checks on the sub-window.
    RecordingScreen(QStringList *into, CloseAction action)
        : log(into)
        , actionToSet(action)
    {
        lblCodTela->setText(QStringLiteral("TST00001"));
        SetClientSize(429, 142);
        SetScreenPosition(295, 239);
    }
    ~RecordingScreen() override { *log << QStringLiteral("destroyed"); }

protected:
    void FormCreate(QObject *sender) override
    {
        pgbProgresso->setValue(50); // left over; the standard opening must clear it
        // The logged progress shows what the base opening left; every test expects 0.
        TfrmPadrImportExport::FormCreate(sender);
        *log << QStringLiteral("create progress=%1").arg(pgbProgresso->value());
        // Close's result is logged as a number, "closed=1" when it returned true.
        if (closeWhileCreating)
            *log << QStringLiteral("closed=%1").arg(Close());
        // Thrown after the "create" entry, so a failed opening still logs its start.
        if (failCreate)
            throw HostError(QStringLiteral("Servidor de aplicação indisponível."));
    }
    void FormClose(QObject *sender, CloseAction &action) override
    {
        *log << QStringLiteral("close");
        // Thrown before the action is set, so the base FormClose does not run.
        if (failClose)
            throw HostError(QStringLiteral("Não foi possível fechar a tela."));
        // Set before the base runs, so the base sees this test's action.
        action = actionToSet;
        TfrmPadrImportExport::FormClose(sender, action);
    }
};

} // namespace

// Widget tests on the offscreen platform, each with a fresh presenter and SQLite database.
class TestHostWidgets : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Replaced in init, so messages() holds only the current test's output.
    std::shared_ptr<RecordingPresenter> m_presenter;

    // The lookup set-up of a screen: code box, button, query over PALM.
    struct Lookup {
        // Parent of every member below, which therefore lives and dies with the Lookup.
        QWidget form;
        QLineEdit *code = new QLineEdit(&form);
        TBtnPesquisa *button = new TBtnPesquisa(&form);
        TADOIBQuery *query = new TADOIBQuery(&form);
        TDataSource *source = new TDataSource(&form);
        // Handler calls in order, e.g. "before 1", "after 002".
        QStringList calls;

        Lookup()
        {
            // Same text as the listing in the query tests: branch 01 gives 2 of the 3 rows
            // inserted by init.
            query->SQL = QStringLiteral("SELECT CDPALM, NMPALM FROM PALM WHERE CDFILIAL = :P_CDFILIAL ORDER BY CDPALM");
            query->AddField(QStringLiteral("CDPALM"), 3, QStringLiteral("Código"), 0, true);
            query->AddField(QStringLiteral("NMPALM"), 60, QStringLiteral("Nome"), 40);
            // Button to source to query: the button opens its list through this data source.
            source->DataSet = query;
            button->Associate = code;
            button->Title = QStringLiteral("Palm");
            button->DataSource = source;
            button->EmptyError = QStringLiteral("Não há palm cadastrado.");
            // Logs whether the sender is the button (a true comparison prints as 1), then closes
            // and rebinds so each opening reads the current branch.
            button->OnBeforePesq = [this](QObject *sender, bool &) {
                calls << QStringLiteral("before %1").arg(sender == button);
                query->Close();
                query->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(FiliProc());
            };
            // Runs after a pick, with the query on the picked row, whose code it copies into the
            // box.
            button->OnAfterPesq = [this](QObject *) {
                code->setText(query->FieldByName(QStringLiteral("CDPALM")).AsString());
                calls << QStringLiteral("after %1").arg(code->text());
            };
            form.show();
        }
    };

private slots:
    // Rows for branches 01 and 02 only; branch 03 is left empty for emptyListShowsTheEmptyError.
    void init()
    {
        m_presenter = std::make_shared<RecordingPresenter>();
        setPresenter(m_presenter);
        QVERIFY(useHostDatabase(QStringLiteral("QSQLITE"), m_dir,
                                {{QStringLiteral("002"), QStringLiteral("VENDEDOR02"), QStringLiteral("01")},
                                 {QStringLiteral("001"), QStringLiteral("VENDEDOR01"), QStringLiteral("01")},
                                 {QStringLiteral("001"), QStringLiteral("VENDEDOR03"), QStringLiteral("02")}}));
    }
    void cleanupTestCase() { dtmDBGeral().close(); }

    // The list shows the branch's rows under the fields' labels; the key
    // picks a row and the after-handler sees the query standing on it.
    void pickFromTheList_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("downs");
        QTest::addColumn<QStringList>("calls");
        // Rows give the Down presses before the final key; Return and Enter both pick.
        QTest::newRow("Enter on first") << QString() << int(Qt::Key_Return) << 0 << QStringList{QStringLiteral("before 1"), QStringLiteral("after 001")};
        QTest::newRow("Enter on second") << QString() << int(Qt::Key_Enter) << 1 << QStringList{QStringLiteral("before 1"), QStringLiteral("after 002")};
        // Esc closes the list with no pick, so the after-handler never runs.
        QTest::newRow("Esc cancels") << QString() << int(Qt::Key_Escape) << 1 << QStringList{QStringLiteral("before 1")};
        // The list opens on the row of the typed code, so Return with no Down picks 002.
        QTest::newRow("opens on the typed code") << QStringLiteral("002") << int(Qt::Key_Return) << 0
                                                 << QStringList{QStringLiteral("before 1"), QStringLiteral("after 002")};
        // A code with no row opens the list on its first row.
        QTest::newRow("unknown code: first row") << QStringLiteral("009") << int(Qt::Key_Return) << 0
                                                 << QStringList{QStringLiteral("before 1"), QStringLiteral("after 001")};
    }
    void pickFromTheList()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(int, downs);
        QFETCH(QStringList, calls);
        Lookup lookup;
        lookup.code->setText(typed);
        QStringList headers;
        int rows = -1;
        QString title;
        // The callback receives the modal list while it is open and must close it; acted() reports
        // whether it ran.
        ListDriver driver([&](LookupDialog *dialog) {
            title = dialog->windowTitle();
            QAbstractItemModel *model = dialog->view()->model();
            rows = model->rowCount();
            for (int c = 0; c < model->columnCount(); ++c)
                headers << model->headerData(c, Qt::Horizontal).toString();
            for (int i = 0; i < downs; ++i)
                QTest::keyClick(dialog->view(), Qt::Key_Down);
            QTest::keyClick(dialog->view(), Qt::Key(key));
        });
        // click() returns only after the modal list has closed.
        lookup.button->click();
        QVERIFY(driver.acted());
        QCOMPARE(title, QStringLiteral("Palm"));
        QCOMPARE(rows, 2);
        QCOMPARE(headers, (QStringList{QStringLiteral("Código"), QStringLiteral("Nome")}));
        QCOMPARE(lookup.calls, calls);
        QVERIFY(m_presenter->messages().isEmpty());
        // No modal dialog remains after the pick.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void doubleClickPicks()
    {
        Lookup lookup;
        ListDriver driver([](LookupDialog *dialog) {
            QTableView *view = dialog->view();
            // Cell at row 1, column 1: the second row.
            const QRect cell = view->visualRect(view->model()->index(1, 1));
            // A real double-click starts with a press on the same cell.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
            // The double-click on row 1 picks it and closes the list without a key.
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        });
        lookup.button->click();
        QCOMPARE(lookup.calls, (QStringList{QStringLiteral("before 1"), QStringLiteral("after 002")}));
        // The query stays on the picked row after the list closes.
        QCOMPARE(lookup.query->FieldByName(QStringLiteral("NMPALM")).AsString(), QStringLiteral("VENDEDOR02"));
    }

    // Beside the keys, the list's own buttons: "OK" picks the row it stands
    // on, "Cancelar" picks nothing.
    void listButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("OK") << QStringLiteral("OK") << QStringList{QStringLiteral("before 1"), QStringLiteral("after 002")};
        QTest::newRow("Cancelar") << QStringLiteral("Cancelar") << QStringList{QStringLiteral("before 1")};
    }
    void listButtons()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, calls);
        Lookup lookup;
        QStringList offered;
        ListDriver driver([&](LookupDialog *dialog) {
            QTest::keyClick(dialog->view(), Qt::Key_Down);
            QAbstractButton *chosen = nullptr;
            // Texts are gathered in the button box's own order, then compared with OK before
            // Cancelar.
            for (QAbstractButton *b : dialog->findChild<QDialogButtonBox *>()->buttons()) {
                offered << b->text();
                if (b->text() == button)
                    chosen = b;
            }
            // Down first moved to row 1, so OK must pick 002.
            if (chosen)
                QTest::mouseClick(chosen, Qt::LeftButton);
        });
        lookup.button->click();
        QVERIFY(driver.acted());
        QCOMPARE(offered, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancelar")}));
        QCOMPARE(lookup.calls, calls);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Tab walks the list, "OK" and "Cancelar" (Shift+Tab the other way),
    // never the cells: the row stays the one picked, a whole row. Enter
    // presses what has the focus (the list picks), Esc cancels anywhere.
    void tabWalksListAndButtons_data()
    {
        QTest::addColumn<int>("tabs"); // negative: Shift+Tab
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("calls");
        const QStringList picked{QStringLiteral("before 1"), QStringLiteral("after 002")};
        const QStringList cancelled{QStringLiteral("before 1")};
        // From the list, one Tab reaches OK, two reach Cancelar and three come back round to the
        // list.
        QTest::newRow("Tab: OK, Enter") << 1 << "OK" << int(Qt::Key_Return) << picked;
        QTest::newRow("Tab Tab: Cancelar, Enter") << 2 << "Cancelar" << int(Qt::Key_Return) << cancelled;
        QTest::newRow("round: the list, Enter") << 3 << "grdPesquisa" << int(Qt::Key_Return) << picked;
        // Shift+Tab goes from the list to Cancelar, and Space presses it.
        QTest::newRow("Shift+Tab: Cancelar") << -1 << "Cancelar" << int(Qt::Key_Space) << cancelled;
        // Two Shift+Tabs reach OK, yet Esc still cancels.
        QTest::newRow("Shift+Tab twice: OK, Esc") << -2 << "OK" << int(Qt::Key_Escape) << cancelled;
    }
    void tabWalksListAndButtons()
    {
        QFETCH(int, tabs);
        QFETCH(QString, focused);
        QFETCH(int, key);
        QFETCH(QStringList, calls);
        Lookup lookup;
        QString seen;
        QList<QPoint> selected; // (row, column) of the selected cells
        ListDriver driver([&](LookupDialog *dialog) {
            // Selects row 1 before any Tab, to check that tabbing keeps the selection.
            QTest::keyClick(dialog->view(), Qt::Key_Down);
            for (int i = 0; i < qAbs(tabs); ++i)
                QTest::keyClick(QApplication::focusWidget(), tabs > 0 ? Qt::Key_Tab : Qt::Key_Backtab,
                                tabs > 0 ? Qt::NoModifier : Qt::ShiftModifier);
            // The focused widget is named by its text if it is a button, otherwise by its object
            // name, which for the list is grdPesquisa.
            QWidget *now = QApplication::focusWidget();
            auto *button = qobject_cast<QAbstractButton *>(now);
            seen = button ? button->text() : now->objectName();
            // Collected before the key, while the dialog is still open.
            for (const QModelIndex &cell : dialog->view()->selectionModel()->selectedIndexes())
                selected << QPoint(cell.row(), cell.column());
            QTest::keyClick(now, Qt::Key(key));
        });
        lookup.button->click();
        QVERIFY(driver.acted());
        QCOMPARE(seen, focused);
        // The points hold (row, column), so sorting by y sorts by column; the expected value is
        // every column of row 1 alone.
        std::sort(selected.begin(), selected.end(), [](QPoint a, QPoint b) { return a.y() < b.y(); });
        QCOMPARE(selected, (QList<QPoint>{{1, 0}, {1, 1}}));
        QCOMPARE(lookup.calls, calls);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A message box is never so narrow that the window manager cuts its
    // title, however short its text; the title is the product's name.
    void messageBoxIsWideEnoughForItsTitle()
    {
        // Built directly, without a presenter, so the box can be measured.
        const auto box = DialogPresenter::makeBox(MessageKind::Error, QStringLiteral("Erro."), QMessageBox::Ok, nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("Sistemas Integrados"));
        box->show(); // the box takes its size when shown
        QFont bold = box->font();
        bold.setBold(true);
        // Bold text width, the measure both checks below add 120 pixels to.
        const int titleWidth = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
        // A plain box of the same text is narrower than its title needs:
        // the check below is about this box's own width.
        QMessageBox plain(QMessageBox::Critical, box->windowTitle(), box->text(), QMessageBox::Ok);
        plain.show();
        // Proves the check below would fail without the box's own widening.
        QVERIFY2(plain.width() < titleWidth + 120, qPrintable(QString::number(plain.width())));
        // The host's box must reach at least the title width plus the same 120.
        QVERIFY2(box->width() >= titleWidth + 120, qPrintable(QStringLiteral("%1 < %2 + 120").arg(box->width()).arg(titleWidth)));
        plain.close();
        box->close();
    }

    // A branch without handhelds: the empty message, no list, no after-handler.
    void emptyListShowsTheEmptyError()
    {
        // Branch 03 has no PALM rows, so the list query comes back empty.
        HostConfig config = hostConfig();
        config.branch = QStringLiteral("03");
        setHostConfig(config);
        Lookup lookup;
        // Would reject a list if one opened; acted() being false proves none did.
        ListDriver driver([](LookupDialog *dialog) { dialog->reject(); }, 3);
        lookup.button->click();
        QVERIFY(!driver.acted());
        // The before-handler ran; the after-handler did not.
        QCOMPARE(lookup.calls, QStringList{QStringLiteral("before 1")});
        QCOMPARE(m_presenter->messages(),
                 (QList<RecordedMessage>{{MessageKind::Error, QStringLiteral("Não há palm cadastrado.")}}));
    }

    // The before-handler may refuse: the query is not opened and no list shows.
    void beforeHandlerCanCancel()
    {
        Lookup lookup;
        // Replaces the default handler; setting the flag to false refuses the search.
        lookup.button->OnBeforePesq = [&](QObject *, bool &flag) {
            lookup.calls << QStringLiteral("refused");
            flag = false;
        };
        ListDriver driver([](LookupDialog *dialog) { dialog->reject(); }, 3);
        lookup.button->click();
        QVERIFY(!driver.acted());
        // The query was never opened.
        QVERIFY(!lookup.query->Active());
        QCOMPARE(lookup.calls, QStringList{QStringLiteral("refused")});
        // A refusal shows no message.
        QVERIFY(m_presenter->messages().isEmpty());
    }

    // A failure in a handler reaches the guard: shown once, no list.
    void failingHandlerIsShownOnce_data()
    {
        QTest::addColumn<bool>("viaMensErro");
        QTest::newRow("MensErro ends it") << true;
        QTest::newRow("plain error") << false;
    }
    void failingHandlerIsShownOnce()
    {
        QFETCH(bool, viaMensErro);
        Lookup lookup;
        lookup.button->OnBeforePesq = [&](QObject *, bool &) {
            // With the row flag set, MensErro is called first; either way exactly one message must
            // reach the presenter.
            if (viaMensErro)
                MensErro(QStringLiteral("Filial não informada."), true);
            // Reached without MensErro in the "plain error" row.
            throw HostError(QStringLiteral("Filial não informada."));
        };
        // click() does not pass the exception on; the handler's failure is caught inside.
        lookup.button->click();
        QVERIFY(!lookup.query->Active());
        QCOMPARE(m_presenter->messages(),
                 (QList<RecordedMessage>{{MessageKind::Error, QStringLiteral("Filial não informada.")}}));
    }

    // A strip of two images gives the normal and the disabled look; a single
    // picture is the normal look alone.
    void buttonPictures_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QSize>("iconSize");
        QTest::addColumn<bool>("split");
        // A 32-wide strip splits into two 16x16 images; a 24-wide picture stays whole.
        QTest::newRow("strip 32x16") << 32 << QSize(16, 16) << true;
        QTest::newRow("single 24x16") << 24 << QSize(24, 16) << false;
    }
    void buttonPictures()
    {
        QFETCH(int, width);
        QFETCH(QSize, iconSize);
        QFETCH(bool, split);
        // Red throughout, with the right 16 columns turned blue in the strip case.
        QImage strip(width, 16, QImage::Format_RGB32);
        strip.fill(Qt::red);
        if (split)
            for (int y = 0; y < 16; ++y)
                for (int x = 16; x < 32; ++x)
                    strip.setPixel(x, y, qRgb(0, 0, 255));
        TButtonFlat flat;
        TBtnPesquisa lookup;
        flat.setPicture(QPixmap::fromImage(strip));
        lookup.setPicture(QPixmap::fromImage(strip));
        // Both button classes must cut the picture the same way.
        for (QAbstractButton *button : {static_cast<QAbstractButton *>(&flat), static_cast<QAbstractButton *>(&lookup)}) {
            QCOMPARE(button->iconSize(), iconSize);
            const QImage normal = button->icon().pixmap(iconSize, QIcon::Normal).toImage();
            QCOMPARE(normal.size(), iconSize);
            // The top-right pixel of the normal look is red: for the strip that is pixel 15 of the
            // left half, so the blue half is left out.
            QCOMPARE(QColor(normal.pixel(iconSize.width() - 1, 0)), QColor(Qt::red));
            if (split)
                QCOMPARE(QColor(button->icon().pixmap(iconSize, QIcon::Disabled).toImage().pixel(0, 0)), QColor(Qt::blue));
        }
    }

    // A screen that closes itself during its opening (a missing folder) is
    // gone once Create() returns and the deferred deletion ran, never shown.
    void screenClosingItselfWhileCreated()
    {
        HostWindow host;
        QMdiArea *area = host.area;
        QStringList log;
        // caFree, so the close during creation frees the screen.
        QPointer<RecordingScreen> screen = new RecordingScreen(&log, CloseAction::caFree);
        screen->closeWhileCreating = true;
        QPointer<QMdiSubWindow> sub;
        screen->Create();
        // The screen may already be gone after Create, hence the check before asking for its
        // sub-window.
        sub = screen ? screen->subWindow() : nullptr;
        // Runs the deferred deletions that the close queued.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!screen);
        QVERIFY(!sub);
        QVERIFY(area->subWindowList().isEmpty());
        // Opening, FormClose, Close returning true, then destruction, in that order.
        QCOMPARE(log, (QStringList{QStringLiteral("create progress=0"), QStringLiteral("close"),
                                   QStringLiteral("closed=1"), QStringLiteral("destroyed")}));
    }

    // A failed opening passes to the creator and leaves no window behind.
    void failedOpeningPassesOnAndDiscardsTheScreen()
    {
        HostWindow host;
        QMdiArea *area = host.area;
        QStringList log;
        QPointer<RecordingScreen> screen = new RecordingScreen(&log, CloseAction::caFree);
        screen->failCreate = true;
        // guarded runs the call, returns false when it threw, and shows the error through the
        // presenter.
        const bool finished = guarded([&] { screen->Create(); });
        QVERIFY(!finished);
        QCOMPARE(m_presenter->texts(), QStringList{QStringLiteral("Servidor de aplicação indisponível.")});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!screen);
        QVERIFY(area->subWindowList().isEmpty());
        // No "close" entry: a failed opening discards the screen without running FormClose.
        QCOMPARE(log, (QStringList{QStringLiteral("create progress=0"), QStringLiteral("destroyed")}));
    }

    // A closing that fails is shown once and leaves the screen open; the
    // activation of a screen's sub-window is signalled to that screen only.
    void failedClosingKeepsTheScreenAndActivationIsSignalled()
    {
        HostWindow host;
        QMdiArea *area = host.area;
        QStringList log1, log2;
        QPointer<RecordingScreen> first = new RecordingScreen(&log1, CloseAction::caFree);
        QPointer<RecordingScreen> second = new RecordingScreen(&log2, CloseAction::caFree);
        int firstActivations = 0, secondActivations = 0;
        // Each counter listens to one screen only.
        connect(first, &TfrmPadrImportExport::Activated, this, [&] { ++firstActivations; });
        connect(second, &TfrmPadrImportExport::Activated, this, [&] { ++secondActivations; });
        first->Create();
        second->Create();
        // Brings the first screen's sub-window to the front, making it the active one.
        first->BringToFront();
        QCOMPARE(area->activeSubWindow(), first->subWindow());
        // At least one, as activations during Create may add to the count.
        QVERIFY(firstActivations >= 1);
        const int firstBefore = firstActivations, secondBefore = secondActivations;
        second->BringToFront();
        QCOMPARE(area->activeSubWindow(), second->subWindow());
        // Exactly one more for the second screen and none for the first.
        QCOMPARE(secondActivations, secondBefore + 1);
        QCOMPARE(firstActivations, firstBefore);

        first->failClose = true;
        // Close returns false when FormClose throws.
        QVERIFY(!first->Close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The flush deleted nothing: the screen and its visible sub-window remain.
        QVERIFY(first);
        QVERIFY(first->subWindow()->isVisible());
        QCOMPARE(m_presenter->messages(),
                 (QList<RecordedMessage>{{MessageKind::Error, QStringLiteral("Não foi possível fechar a tela.")}}));
        first->failClose = false;
        // With the flag cleared, the same screen closes and, with caFree, is freed.
        QVERIFY(first->Close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        QVERIFY(second);
        // Second is still open; its sub-window is deleted here, before the host window leaves
        // scope.
        delete second->subWindow();
    }

    void busyIndicatorShowsAndHides()
    {
        QWidget main;
        main.resize(640, 480);
        main.show();
        DeactiveShowAvi(); // none shows: nothing happens
        QVERIFY(!busyIndicator());

        // Shows the indicator over main with the saConnecting text.
        ActiveShowAvi(&main, saConnecting);
        QPointer<QWidget> first = busyIndicator();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        // The indicator is a child of the widget passed in.
        QCOMPARE(first->parentWidget(), &main);
        QCOMPARE(first->findChild<QLabel *>(QStringLiteral("lblBusy"))->text(),
                 QStringLiteral("Conectando ao servidor de aplicação..."));

        ActiveShowAvi(&main, saRecording); // replaces, never stacks
        QVERIFY(!first);
        // Only one child named BusyIndicator exists after the replacement.
        QCOMPARE(main.findChildren<QWidget *>(QStringLiteral("BusyIndicator")).size(), 1);
        QCOMPARE(busyIndicator()->findChild<QLabel *>(QStringLiteral("lblBusy"))->text(),
                 QStringLiteral("Gravando histórico..."));

        DeactiveShowAvi();
        QVERIFY(!busyIndicator());
        QVERIFY(main.findChildren<QWidget *>(QStringLiteral("BusyIndicator")).isEmpty());
        // A second Deactivate with nothing shown is again a no-op.
        DeactiveShowAvi();
        QVERIFY(!busyIndicator());
    }

    // Create() runs the derived FormCreate on the finished object, inside a
    // sub-window of the host's MDI area; closing carries out the action
    // that FormClose set.
    void screenCreationAndClosing_data()
    {
        // The action travels as int; the test converts it back to CloseAction.
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("destroyed");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("minimized");
        // caFree destroys; caHide hides; caNone keeps the screen visible; caMinimize keeps it
        // visible but minimized.
        QTest::newRow("caFree") << int(CloseAction::caFree) << true << false << false;
        QTest::newRow("caHide") << int(CloseAction::caHide) << false << false << false;
        QTest::newRow("caNone") << int(CloseAction::caNone) << false << true << false;
        QTest::newRow("caMinimize") << int(CloseAction::caMinimize) << false << true << true;
    }
    void screenCreationAndClosing()
    {
        QFETCH(int, action);
        QFETCH(bool, destroyed);
        QFETCH(bool, visible);
        QFETCH(bool, minimized);
        HostWindow host;
        QMdiArea *area = host.area;

        QStringList log;
        QPointer<RecordingScreen> screen = new RecordingScreen(&log, CloseAction(action));
        screen->setWindowTitle(QStringLiteral("Tela de teste"));
        screen->Create();
        // FormCreate ran once inside Create, and the stale progress was cleared.
        QCOMPARE(log, QStringList{QStringLiteral("create progress=0")});
        QPointer<QMdiSubWindow> sub = screen->subWindow();
        QVERIFY(sub);
        QCOMPARE(sub->mdiArea(), area);
        QCOMPARE(sub->windowTitle(), QStringLiteral("Tela de teste"));
        // The sub-window holds the whole client area, at the asked place.
        QCOMPARE(screen->size(), QSize(429, 142));
        QCOMPARE(sub->pos(), QPoint(295, 239));
        QVERIFY(sub->width() >= 429 && sub->height() > 142);
        screen->BringToFront();
        QVERIFY(sub->isVisible());

        const bool closed = screen->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Close returns true only when the screen was destroyed.
        QCOMPARE(closed, destroyed);
        QCOMPARE(screen.isNull(), destroyed);
        QCOMPARE(sub.isNull(), destroyed);
        QCOMPARE(log.contains(QStringLiteral("destroyed")), destroyed);
        // FormClose ran exactly once for every action.
        QCOMPARE(log.count(QStringLiteral("close")), 1);
        if (!destroyed) {
            QCOMPARE(sub->isVisible(), visible);
            QCOMPARE(sub->isMinimized(), minimized);
            // Brought back, a hidden or minimised screen is shown in normal state.
            screen->BringToFront();
            QVERIFY(sub->isVisible());
            QVERIFY(!sub->isMinimized());
            QCOMPARE(area->activeSubWindow(), sub.data());
            // The screen survived, so its sub-window is deleted here to end the test clean.
            delete sub.data();
        }
    }
};

QTEST_MAIN(TestHostWidgets)
#include "tst_host_widgets.moc"
