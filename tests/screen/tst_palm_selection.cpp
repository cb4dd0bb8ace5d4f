// Choosing the handheld on the import screen: the validation Vd_Palm
// against table PALM and the HotSync users, and the lookup list of the
// branch's handhelds, with the real host library and database.
#include "screen_site.h"
#include "../host/lookup_list_driver.h"

#include "host/event_guard.h"
#include "host/host_context.h"
#include "host/lookup_button.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace screen_test;
using ped::host::MessageKind;
using ped::host::RecordedMessage;

namespace {

const QString kPalmInf = QStringLiteral("Palm deve ser informado.");
const QString kPalmNCad = QStringLiteral("Palm não cadastrado.");
const QString kPalmNCadUser = QStringLiteral("Palm não cadastrado como usuário do HotSync.");

// HotSync names are Windows-1252 bytes, the table holds text; for the
// letters used here the two agree with Latin-1.
QString fromCp1252(const QByteArray &bytes) { return QString::fromLatin1(bytes); }

} // namespace

class TstPalmSelection : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_site = ScreenSite::create();
        // Out of code order on purpose: the list sorts them.
        m_site->addPalm("002", "VENDEDOR02");
        m_site->addPalm("001", "VENDEDOR01");
        m_site->addPalm("003", "FILIAL DOIS", "02");
        IniProc();
        QVERIFY(frmImDadosPalm);
        m_site->presenter->clear();
    }
    void cleanup() { m_site.reset(); }

    void validation_data();
    void validation();
    void emptyCodeIsNoErrorWhenNotRequired();
    void databaseErrorPutsTheFocusBackToo();
    void lookupListsTheBranchsHandheldsInCodeOrder();
    void lookupFollowsTheCurrentBranch();
    void emptyLookupListShowsItsMessage();
    void lookupEndsBackInTheCodeBox_data();
    void lookupEndsBackInTheCodeBox();

private:
    // Types into the code box as a user does; the focus then goes elsewhere,
    // so that a test sees the validation bring it back.
    void typeCode(const QString &code)
    {
        QLineEdit *box = frmImDadosPalm->medCdPalm;
        box->setFocus();
        box->clear();
        box->home(false);
        QTest::keyClicks(box, code);
        frmImDadosPalm->btnPalm->setFocus();
        QVERIFY(!box->hasFocus());
    }

    std::unique_ptr<ScreenSite> m_site;
};

void TstPalmSelection::validation_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("palmName");        // registered as 007 of the branch; empty: none
    QTest::addColumn<QList<QByteArray>>("users"); // HotSync user names, Windows-1252
    QTest::addColumn<QString>("error");           // empty when the handheld passes
    QTest::addColumn<QString>("codeAfter");
    QTest::addColumn<QString>("nameAfter");

    const QList<QByteArray> seller07{"VENDEDOR07"};
    QTest::newRow("code of three digits") << "007" << "VENDEDOR07" << seller07 << "" << "007" << "VENDEDOR07";
    QTest::newRow("short code brought to three") << "7" << "VENDEDOR07" << seller07 << "" << "007" << "VENDEDOR07";
    QTest::newRow("empty code") << "" << "VENDEDOR07" << seller07 << kPalmInf << "" << "";
    QTest::newRow("unregistered code") << "9" << "VENDEDOR07" << seller07 << kPalmNCad << "009" << "";
    QTest::newRow("code of another branch") << "3" << "VENDEDOR07" << seller07 << kPalmNCad << "003" << "";
    QTest::newRow("name differs in a-z case only")
        << "007" << "Vendedor07" << seller07 << "" << "007" << "Vendedor07";
    QTest::newRow("found among several users") << "007" << "VENDEDOR07"
                                               << QList<QByteArray>{"OUTRO", "VENDEDOR01", "vendedor07"} << ""
                                               << "007" << "VENDEDOR07";
    // Ã against ã: only a to z are compared without regard to case.
    QTest::newRow("accented letter of another case")
        << "007" << fromCp1252("JO\xC3O") << QList<QByteArray>{"JO\xE3O"} << kPalmNCadUser << "007"
        << fromCp1252("JO\xC3O");
    QTest::newRow("same accented name") << "007" << fromCp1252("JO\xC3O") << QList<QByteArray>{"jo\xC3o"} << ""
                                        << "007" << fromCp1252("JO\xC3O");
    QTest::newRow("trailing blank") << "007" << "VENDEDOR07 " << seller07 << kPalmNCadUser << "007"
                                    << "VENDEDOR07 ";
    const QString name31(31, QLatin1Char('N'));
    const QString name32(32, QLatin1Char('N'));
    QTest::newRow("31 characters") << "007" << name31 << QList<QByteArray>{name31.toLatin1()} << "" << "007"
                                   << name31;
    // A HotSync user's name yields at most 31 characters to the validation.
    QTest::newRow("32 characters never pass") << "007" << name32 << QList<QByteArray>{name32.toLatin1()}
                                              << kPalmNCadUser << "007" << name32;
    QTest::newRow("no HotSync user") << "007" << "VENDEDOR07" << QList<QByteArray>{} << kPalmNCadUser << "007"
                                     << "VENDEDOR07";
}

void TstPalmSelection::validation()
{
    QFETCH(QString, typed);
    QFETCH(QString, palmName);
    QFETCH(QList<QByteArray>, users);
    QFETCH(QString, error);
    QFETCH(QString, codeAfter);
    QFETCH(QString, nameAfter);
    if (!palmName.isEmpty())
        m_site->addPalm("007", palmName);
    std::vector<std::pair<std::string, std::string>> userList;
    for (int i = 0; i < users.size(); ++i)
        userList.push_back({users[i].toStdString(), "u" + std::to_string(i)});
    m_site->writeUsers(userList);

    typeCode(typed);
    const bool passed = ped::host::guarded([] { frmImDadosPalm->Vd_Palm(true, true); });

    TfrmImDadosPalm &screen = *frmImDadosPalm;
    QCOMPARE(screen.medCdPalm->text(), codeAfter);
    QCOMPARE(screen.edtNmPalm->text(), nameAfter);
    if (error.isEmpty()) {
        QVERIFY(passed);
        QVERIFY(m_site->presenter->messages().isEmpty());
    } else {
        QVERIFY(!passed);
        // One message, and the focus back in the code box.
        QCOMPARE(m_site->presenter->messages(), QList<RecordedMessage>({{MessageKind::Error, error}}));
        QVERIFY(screen.medCdPalm->hasFocus());
    }
}

void TstPalmSelection::emptyCodeIsNoErrorWhenNotRequired()
{
    frmImDadosPalm->edtNmPalm->setText(QStringLiteral("ANTES"));
    const bool passed = ped::host::guarded([] { frmImDadosPalm->Vd_Palm(true, false); });
    QVERIFY(passed);
    QVERIFY(m_site->presenter->messages().isEmpty());
    QCOMPARE(frmImDadosPalm->medCdPalm->text(), QString());
    QCOMPARE(frmImDadosPalm->edtNmPalm->text(), QStringLiteral("ANTES"));
}

void TstPalmSelection::databaseErrorPutsTheFocusBackToo()
{
    QSqlQuery drop(m_site->db().db());
    QVERIFY(drop.exec(QStringLiteral("DROP TABLE PALM")));
    typeCode("1");
    const bool passed = ped::host::guarded([] { frmImDadosPalm->Vd_Palm(true, true); });
    QVERIFY(!passed);
    // The database's own error, shown once by the host.
    QCOMPARE(m_site->presenter->messages().size(), 1);
    QCOMPARE(m_site->presenter->messages().first().kind, MessageKind::Error);
    QVERIFY2(m_site->presenter->messages().first().text.contains(QStringLiteral("PALM"), Qt::CaseInsensitive),
             qPrintable(m_site->presenter->messages().first().text));
    QVERIFY(frmImDadosPalm->medCdPalm->hasFocus());
}

void TstPalmSelection::lookupListsTheBranchsHandheldsInCodeOrder()
{
    QList<QStringList> rows;
    QString title;
    lookup_test::ListDriver driver([&](ped::host::LookupDialog *dialog) {
        title = dialog->windowTitle();
        const QAbstractItemModel *model = dialog->view()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            rows << QStringList{model->index(r, 0).data().toString(), model->index(r, 1).data().toString()};
        QTest::keyClick(dialog->view(), Qt::Key_Down);
        QTest::keyClick(dialog->view(), Qt::Key_Return);
    });
    frmImDadosPalm->btnPalm->click();

    QVERIFY(driver.acted());
    QCOMPARE(title, QStringLiteral("Palm"));
    QCOMPARE(rows, (QList<QStringList>{{"001", "VENDEDOR01"}, {"002", "VENDEDOR02"}}));
    // Code first, then name: both stay.
    QCOMPARE(frmImDadosPalm->medCdPalm->text(), QStringLiteral("002"));
    QCOMPARE(frmImDadosPalm->edtNmPalm->text(), QStringLiteral("VENDEDOR02"));
    QVERIFY(m_site->presenter->messages().isEmpty());

    // Any change of the code empties the name.
    QLineEdit *box = frmImDadosPalm->medCdPalm;
    box->setFocus();
    box->end(false);
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), QStringLiteral("00"));
    QCOMPARE(frmImDadosPalm->edtNmPalm->text(), QString());
}

void TstPalmSelection::lookupFollowsTheCurrentBranch()
{
    // The branch is asked anew before every listing.
    ped::host::HostConfig config = ped::host::hostConfig();
    config.branch = QStringLiteral("02");
    ped::host::setHostConfig(config);
    QList<QStringList> rows;
    lookup_test::ListDriver driver([&](ped::host::LookupDialog *dialog) {
        const QAbstractItemModel *model = dialog->view()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            rows << QStringList{model->index(r, 0).data().toString(), model->index(r, 1).data().toString()};
        QTest::keyClick(dialog->view(), Qt::Key_Return);
    });
    frmImDadosPalm->btnPalm->click();
    QCOMPARE(rows, (QList<QStringList>{{"003", "FILIAL DOIS"}}));
    QCOMPARE(frmImDadosPalm->medCdPalm->text(), QStringLiteral("003"));
    QCOMPARE(frmImDadosPalm->edtNmPalm->text(), QStringLiteral("FILIAL DOIS"));

    // And the validation asks the same branch.
    m_site->writeUsers({{"FILIAL DOIS", "f2"}});
    QVERIFY(ped::host::guarded([] { frmImDadosPalm->Vd_Palm(true, true); }));
}

void TstPalmSelection::emptyLookupListShowsItsMessage()
{
    ped::host::HostConfig config = ped::host::hostConfig();
    config.branch = QStringLiteral("09");
    ped::host::setHostConfig(config);
    lookup_test::ListDriver driver([](ped::host::LookupDialog *dialog) { dialog->reject(); }, 3);
    frmImDadosPalm->btnPalm->click();
    QVERIFY(!driver.acted());
    QCOMPARE(m_site->presenter->messages(),
             QList<RecordedMessage>({{MessageKind::Error, QStringLiteral("Não há palm cadastrado.")}}));
    QCOMPARE(frmImDadosPalm->medCdPalm->text(), QString());
}

// However the list closes, the focus is back in the code box with the code
// selected: the next digits typed replace it, instead of going to the
// lookup button, which takes none.
void TstPalmSelection::lookupEndsBackInTheCodeBox_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("codeAfter");
    QTest::newRow("Enter picks the next row") << "Enter" << "002";
    QTest::newRow("Esc") << "Esc" << "001";
    QTest::newRow("Cancelar") << "Cancelar" << "001";
    QTest::newRow("Tab to OK, Enter") << "OK" << "001";
    QTest::newRow("empty list") << "empty" << "001";
}

void TstPalmSelection::lookupEndsBackInTheCodeBox()
{
    QFETCH(QString, how);
    QFETCH(QString, codeAfter);
    if (how == QLatin1String("empty")) {
        ped::host::HostConfig config = ped::host::hostConfig();
        config.branch = QStringLiteral("09");
        ped::host::setHostConfig(config);
    }
    QVERIFY(QTest::qWaitForWindowActive(&m_site->window));
    QLineEdit *box = frmImDadosPalm->medCdPalm;
    box->setFocus();
    QTest::keyClicks(box, "001");
    // Tab to the lookup button and Space on it, as a keyboard user does.
    QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(frmImDadosPalm->btnPalm));
    lookup_test::ListDriver driver([&](ped::host::LookupDialog *dialog) {
        if (how == QLatin1String("Enter")) {
            QTest::keyClick(dialog->view(), Qt::Key_Down);
            QTest::keyClick(dialog->view(), Qt::Key_Return);
        } else if (how == QLatin1String("Esc")) {
            QTest::keyClick(dialog->view(), Qt::Key_Escape);
        } else if (how == QLatin1String("Cancelar")) {
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        } else {
            // The list's own focus: the window system may not have made the
            // list the active window yet.
            QTest::keyClick(dialog->view(), Qt::Key_Tab);
            QCOMPARE(dialog->focusWidget(),
                     static_cast<QWidget *>(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)));
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        }
    }, how == QLatin1String("empty") ? 3 : 200);
    QTest::keyClick(frmImDadosPalm->btnPalm, Qt::Key_Space);
    QCOMPARE(driver.acted(), how != QLatin1String("empty"));
    // The box is the window's focus, and has it once the window system
    // gives the window back its activation (which the offscreen platform
    // leaves to the test).
    QCOMPARE(m_site->window.focusWidget(), static_cast<QWidget *>(box));
    m_site->window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_site->window));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(box));
    QCOMPARE(box->text(), codeAfter);
    QCOMPARE(box->selectedText().trimmed(), codeAfter);
    QTest::keyClicks(box, "5");
    QCOMPARE(box->text(), QStringLiteral("5"));
}

QTEST_MAIN(TstPalmSelection)
#include "tst_palm_selection.moc"
