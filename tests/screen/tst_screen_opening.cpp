// The import screen as the host opens it: through the module's IniProc, with
// the real host library, the real application server on loopback, real
// folders, and messages recorded instead of shown.
#include "screen_site.h"
#include "../host/lookup_list_driver.h"

#include "host/busy_indicator.h"
#include "host/button_flat.h"
#include "host/lookup_button.h"
#include "host/messages.h"
#include "host/qt_translations.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScopeGuard>
#include <QTranslator>
#include <QProgressBar>
#include <QStyleOptionGroupBox>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>

using namespace screen_test;
using ped::host::MessageKind;

namespace {

// The exact information text that each opening which gets past its checks records; tests compare
// recorded message lists against it, so a change to the catalogue entry must be made here too.
const QString kHotSync =
    QStringLiteral("Antes de realizar a importação, acione o botão de transferência do palm (HotSync).");

// WCAG's contrast ratio of two colours.
double contrastRatio(const QColor &a, const QColor &b)
{
    // Relative luminance: each channel, taken in the range 0 to 1, is linearised and then weighted
    // 0.2126, 0.7152 and 0.0722, so white gives 1.0 and black gives 0.
    const auto luminance = [](const QColor &c) {
        // Values up to 0.04045 lie on the straight segment; above it the 2.4 power applies, e.g.
        // 0.5 becomes (0.555 / 1.055)^2.4 ≈ 0.214.
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // Taking max over min makes the result independent of argument order and never below 1; white
    // on black gives 1.05 / 0.05 = 21, and a 0.5 grey on white gives 1.05 / 0.264 ≈ 3.98.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What the offscreen platform drew of a widget.
QImage shotOf(QWidget *widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The colour most pixels of `area` have: the background behind a text.
QColor commonestColour(const QImage &image, const QRect &area)
{
    // Counts each distinct pixel value in the area; only the counts matter, not the map's key
    // order.
    std::map<QRgb, int> count;
    // Clipping to the image keeps pixel() inside it; an area wholly outside leaves an empty
    // rectangle and no counts.
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++count[image.pixel(x, y)];
    // With no pixels counted there is no commonest colour, so an invalid QColor is returned.
    if (count.empty())
        return {};
    // max_element keeps the first of equal counts, so on a tie the colour with the lowest QRgb
    // value wins.
    return QColor(std::max_element(count.begin(), count.end(), [](auto a, auto b) { return a.second < b.second; })->first);
}

// The contrast of the pixel of `area` that stands out most from
// `background`: a text's full colour where its strokes cover a pixel whole.
double strongestContrast(const QImage &image, const QRect &area, const QColor &background)
{
    // Starts at 1, the ratio of a colour against itself, so an empty area yields 1 and fails any
    // minimum above it.
    double strongest = 1;
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            strongest = std::max(strongest, contrastRatio(QColor(image.pixel(x, y)), background));
    return strongest;
}

// Screens that still exist, closed ones not yet freed included.
int screensAlive()
{
    // Counted after settle(), a number above the expected one shows that a closed screen was left
    // alive.
    int n = 0;
    for (QWidget *w : QApplication::allWidgets())
        n += qobject_cast<TfrmImDadosPalm *>(w) != nullptr;
    return n;
}

} // namespace

// Qt Test runs each private slot as a test, calling init before and cleanup after every test
// function and every data row, so each row starts with a fresh site.
class TstScreenOpening : public QObject {
    Q_OBJECT
private slots:
    // Builds the whole fixture anew for every row; tests reach it only through m_site.
    void init() { m_site = ScreenSite::create(); }
    // Destroying the site after each row keeps folders, settings and recorded messages from
    // leaking into the next row.
    void cleanup() { m_site.reset(); }

    void catalogueHoldsTheNineEntriesInOrder();
    void catalogueKeysIgnoreCase_data();
    void catalogueKeysIgnoreCase();
    void layout_data();
    void layout();
    void codeBoxTakesThreeDigitsOnly_data();
    void codeBoxTakesThreeDigitsOnly();
    void clickAnywhereInTheCodeBoxThenType_data();
    void clickAnywhereInTheCodeBoxThenType();
    void displayBoxesTakeNoTypingNorFocus();
    void displayBoxesAreReadable();
    void displayBoxesReadAsDrawn_data();
    void displayBoxesReadAsDrawn();
    void focusIsInTheCodeBoxAtEachOpening();
    void tabGoesCodeLookupImport();
    void enterOrSpacePressesTheFocusedButton_data();
    void enterOrSpacePressesTheFocusedButton();
    void caretKeysStopAtTheEnteredDigits_data();
    void caretKeysStopAtTheEnteredDigits();
    void closeKeysCloseTheScreen_data();
    void closeKeysCloseTheScreen();
    void screenCannotBeMadeSmallerThanItsLayout();
    void windowShowsTheApplicationsIcon();
    void qtsOwnTextsInPortuguese();
    void textsAndFocusStandOut_data();
    void textsAndFocusStandOut();

    // These tests cover what repeated IniProc calls do: reuse, rebuilding after a close, the
    // folder checks, and failures that stop the opening.
    void secondCallBringsBackTheSameScreenInNormalState();
    void closedScreenIsBuiltAnewWithItsOpening();
    void rootFolder_data();
    void rootFolder();
    void missingFolderClosesTheScreen_data();
    void missingFolderClosesTheScreen();
    void laterCallRetriesAfterAMissingFolder();
    void connectionFailureStopsTheOpeningFirst();
    void staleOrderFilesAreGoneWhenHotSyncShows();
    void palmDesktopFolderIsTakenAtEachOpening();
    void folderInTwoSpellingsClosesTheScreen_data();
    void folderInTwoSpellingsClosesTheScreen();

private:
    // Owns the fixture of the running test; it is null between cleanup and the next init.
    std::unique_ptr<ScreenSite> m_site;
};

// QCOMPARE on the whole list checks the nine key|text pairs and their order, so inserting or
// reordering an entry fails here.
void TstScreenOpening::catalogueHoldsTheNineEntriesInOrder()
{
    IniProc();
    QVERIFY(frmImDadosPalm);
    QCOMPARE(frmImDadosPalm->msgPadrao->Messages,
             QStringList({
                 "HOTSYNC|Antes de realizar a importação, acione o botão de transferência do palm (HotSync).",
                 "DIR_PED_INF|Diretório %s não encontrado.",
                 "Palm_Inf|Palm deve ser informado.",
                 "Palm_NCad|Palm não cadastrado.",
                 "Palm_NCadUser|Palm não cadastrado como usuário do HotSync.",
                 "DIR_N_UTIL|Diretório não pôde ser utilizado.",
                 "NOT_FILE|Antes de efetuar a importação acione o HotSync.",
                 "END|Importação concluída com sucesso.",
                 "Import_Ok|Importação de pedido(s) realizada com sucesso.",
             }));
    // Format puts the argument in place of %s, so "Diretório %s não encontrado." with "/x/PED"
    // reads "Diretório /x/PED não encontrado.".
    QCOMPARE(ped::host::Format(frmImDadosPalm->msgPadrao->Msg("DIR_PED_INF"), {"/x/PED"}),
             QStringLiteral("Diretório /x/PED não encontrado."));
}

void TstScreenOpening::catalogueKeysIgnoreCase_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    // Four casings of one key must all give the same text; each row is named after the key it
    // looks up.
    for (const char *key : {"Not_File", "NOT_FILE", "not_file", "nOt_FiLe"})
        QTest::newRow(key) << key << "Antes de efetuar a importação acione o HotSync.";
    // The entry is stored as "Import_Ok" and is looked up here in upper case.
    QTest::newRow("Import_Ok") << "IMPORT_OK" << "Importação de pedido(s) realizada com sucesso.";
}

void TstScreenOpening::catalogueKeysIgnoreCase()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    // Built directly rather than through IniProc: a catalogue lookup needs no opening, folders or
    // server.
    TfrmImDadosPalm screen;
    QCOMPARE(screen.msgPadrao->Msg(key), text);
}

// geometry() is relative to each control's own parent widget, so these rectangles are positions
// inside the parent, not in the window.
void TstScreenOpening::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("grbDadosRel") << "grbDadosRel" << QRect(0, 0, 374, 110);
    QTest::newRow("grbPalm") << "grbPalm" << QRect(4, 8, 364, 49);
    QTest::newRow("lblPalm") << "lblPalm" << QRect(6, 21, 36, 13);
    QTest::newRow("medCdPalm") << "medCdPalm" << QRect(47, 18, 40, 21);
    QTest::newRow("btnPalm") << "btnPalm" << QRect(93, 18, 21, 21);
    QTest::newRow("edtNmPalm") << "edtNmPalm" << QRect(119, 18, 233, 21);
    QTest::newRow("grbArquivo") << "grbArquivo" << QRect(4, 57, 365, 45);
    QTest::newRow("edtDiretorio") << "edtDiretorio" << QRect(6, 18, 345, 21);
}

// Every row also runs the screen-wide checks after the first QCOMPARE, so a failure in them
// repeats across all eight rows.
void TstScreenOpening::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    IniProc();
    QVERIFY(frmImDadosPalm);
    auto *control = frmImDadosPalm->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);

    // The window and the frame around the screen's own controls.
    TfrmImDadosPalm &s = *frmImDadosPalm;
    // Width 429 is grbDadosRel's 374 plus the menu panel starting at x 374; height 142 is the
    // 110-tall top part plus the progress panel starting at y 110.
    QCOMPARE(s.size(), QSize(429, 142));
    QCOMPARE(s.subWindow()->pos(), QPoint(295, 239));
    QCOMPARE(s.subWindow()->windowTitle(), QStringLiteral("Importação de Dados - PALM"));
    QCOMPARE(s.lblCodTela->text(), QStringLiteral("PED06300"));
    QCOMPARE(s.lblCodTela->width(), 52);
    QCOMPARE(s.panMenu->x(), 374);
    QCOMPARE(s.panMenu->height(), 110);
    QCOMPARE(s.panProgresso->y(), 110);
    QCOMPARE(s.panProgresso->width(), 429);
    // The progress bar is two pixels narrower than its 429-wide panel.
    QCOMPARE(s.pgbProgresso->width(), 427);
    QCOMPARE(s.sbtImportExport->hint(), QStringLiteral("Realizar a importação de dados do Palm."));
    QVERIFY(!s.sbtImportExport->icon().isNull());
    QCOMPARE(s.grbArquivo->title(), QStringLiteral("Diretório de Exportação"));
    QVERIFY(s.grbArquivo->font().bold());
    QVERIFY(s.lblPalm->font().bold());
    QVERIFY(!s.edtDiretorio->font().bold());
    QCOMPARE(s.btnPalm->toolTip(), QStringLiteral("Pesquisar"));
    QCOMPARE(s.btnPalm->Title, QStringLiteral("Palm"));
    QCOMPARE(s.btnPalm->EmptyError, QStringLiteral("Não há palm cadastrado."));
    // Associate ties the lookup button to the code box; data() gives the raw pointer so it
    // compares with medCdPalm.
    QCOMPARE(s.btnPalm->Associate.data(), s.medCdPalm);
    // The code box is painted with the screen's ToolTipBase colour rather than its usual Base.
    QCOMPARE(s.medCdPalm->palette().color(QPalette::Base), s.palette().color(QPalette::ToolTipBase));
}

void TstScreenOpening::codeBoxTakesThreeDigitsOnly_data()
{
    // Each row pairs the keys typed with the text the box must end with: non-digits are dropped
    // and a fourth digit is refused.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::newRow("digits") << "123" << "123";
    QTest::newRow("letters between") << "1a2b3" << "123";
    QTest::newRow("letters only") << "abc" << "";
    QTest::newRow("fourth digit") << "1234" << "123";
    QTest::newRow("short") << "12" << "12";
}

void TstScreenOpening::codeBoxTakesThreeDigitsOnly()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);
    IniProc();
    QVERIFY(frmImDadosPalm);
    QLineEdit *box = frmImDadosPalm->medCdPalm;
    // Focus and a caret at position 0 first, so the typed keys land at the start whatever the box
    // held before.
    box->setFocus();
    box->home(false);
    QTest::keyClicks(box, typed);
    QCOMPARE(box->text(), text);
    // Every position may stay empty: a short code is a whole entry too.
    QVERIFY(box->hasAcceptableInput());
}

void TstScreenOpening::clickAnywhereInTheCodeBoxThenType_data()
{
    // Rows cover an empty box, one digit and a full box; "full" shows a fourth digit is still
    // refused after a click.
    QTest::addColumn<QString>("before"); // what the box holds when clicked
    QTest::addColumn<int>("x");          // where the click lands, from the box's left edge
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty, clicked on the right") << "" << 35 << "001" << "001";
    QTest::newRow("empty, clicked in the middle") << "" << 20 << "001" << "001";
    QTest::newRow("one digit, clicked on the right") << "4" << 35 << "2" << "42";
    QTest::newRow("full, clicked on the right") << "123" << 35 << "4" << "123";
}

// A user clicks into the code box wherever the pointer is and types: the
// digits go after what the box already holds, not past the empty places.
void TstScreenOpening::clickAnywhereInTheCodeBoxThenType()
{
    QFETCH(QString, before);
    QFETCH(int, x);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    IniProc();
    QVERIFY(frmImDadosPalm);
    QLineEdit *box = frmImDadosPalm->medCdPalm;
    box->setText(before);
    // Focus is moved away first so that the click is what brings the focus into the box, as when a
    // user comes from another control.
    frmImDadosPalm->btnPalm->setFocus();
    // x 35 is near the right edge of the 40-wide box and x 20 its middle; the y is the box's
    // vertical centre.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(x, box->height() / 2));
    QTest::keyClicks(box, typed);
    QCOMPARE(box->text(), text);
}

void TstScreenOpening::displayBoxesTakeNoTypingNorFocus()
{
    IniProc();
    QVERIFY(frmImDadosPalm);
    // The folder text is kept so that it can be shown unchanged after the typing below.
    const QString folder = frmImDadosPalm->edtDiretorio->text();
    for (QLineEdit *box : {frmImDadosPalm->edtNmPalm, frmImDadosPalm->edtDiretorio}) {
        // Each box must be disabled and refuse focus: setFocus must leave hasFocus false, and keys
        // sent straight to the box must change nothing.
        QVERIFY(!box->isEnabled());
        QCOMPARE(box->focusPolicy(), Qt::NoFocus);
        box->setFocus();
        QVERIFY(!box->hasFocus());
        QTest::keyClicks(box, "abc");
    }
    // The name box stays empty and the folder box keeps the folder the opening put there.
    QCOMPARE(frmImDadosPalm->edtNmPalm->text(), QString());
    QCOMPARE(frmImDadosPalm->edtDiretorio->text(), folder);
}

// The name and folder boxes stay disabled, but their text is read as well
// as any (WCAG AA: 4.5 : 1 against the box), and the folder box is the
// light 3-D grey, not white.
void TstScreenOpening::displayBoxesAreReadable()
{
    IniProc();
    QVERIFY(frmImDadosPalm);
    for (QLineEdit *box : {frmImDadosPalm->edtNmPalm, frmImDadosPalm->edtDiretorio}) {
        // The Disabled group is read because both boxes are disabled, so that is the colour pair
        // they are drawn with.
        const QColor text = box->palette().color(QPalette::Disabled, QPalette::Text);
        const QColor base = box->palette().color(QPalette::Disabled, QPalette::Base);
        // On failure the message names the box, both colours and the ratio, e.g. "edtNmPalm: #...
        // on #... is 3.20 : 1".
        QVERIFY2(contrastRatio(text, base) >= 4.5,
                 qPrintable(QStringLiteral("%1: %2 on %3 is %4 : 1")
                                .arg(box->objectName(), text.name(), base.name())
                                .arg(contrastRatio(text, base), 0, 'f', 2)));
    }
    const QPalette screen = frmImDadosPalm->palette();
    // The name box's background must equal the screen's active Button colour.
    QCOMPARE(frmImDadosPalm->edtNmPalm->palette().color(QPalette::Disabled, QPalette::Base),
             screen.color(QPalette::Active, QPalette::Button));
    const QColor folder = frmImDadosPalm->edtDiretorio->palette().color(QPalette::Disabled, QPalette::Base);
    // The folder box's background must be a grey (saturation 0) with lightness of at least 160 out
    // of 255, and not white.
    QVERIFY2(folder != QColor(Qt::white) && folder.saturation() == 0 && folder.lightness() >= 160, qPrintable(folder.name()));
}

// What the eye reads of a small text is the colour most of its pixels
// have, not the one darkest pixel: that commonest text colour reaches
// 4.5 : 1 against the box, whichever window is in front.
void TstScreenOpening::displayBoxesReadAsDrawn_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("state");
    // Six rows, two boxes by three window states, named like "edtDiretorio, screen in front".
    for (const char *box : {"edtDiretorio", "edtNmPalm"})
        for (const char *state : {"screen in front", "another window in front", "host window inactive"})
            QTest::addRow("%s, %s", box, state) << box << state;
}

void TstScreenOpening::displayBoxesReadAsDrawn()
{
    QFETCH(QString, box);
    QFETCH(QString, state);
    IniProc();
    QVERIFY(frmImDadosPalm);
    // The name box gets text so it has strokes to measure; the folder box already holds the
    // folder.
    frmImDadosPalm->edtNmPalm->setText(QStringLiteral("VENDEDOR01 ATACADO"));
    // Each state starts from an active host window, so the two inactive states are real changes
    // away from it.
    QVERIFY(QTest::qWaitForWindowActive(&m_site->window));
    // Declared outside the branch so that, in the inactive-host row, it stays shown and active
    // until the shot is taken at the end.
    QWidget other;
    if (state == QLatin1String("another window in front")) {
        // A second child window in the same area takes the activation, leaving the screen's own
        // window inactive while the host window stays active.
        QMdiSubWindow *sub = m_site->area->addSubWindow(new QWidget);
        sub->show();
        m_site->area->setActiveSubWindow(sub);
        QVERIFY(m_site->area->activeSubWindow() != frmImDadosPalm->subWindow());
    } else if (state == QLatin1String("host window inactive")) {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }

    auto *w = frmImDadosPalm->findChild<QLineEdit *>(box);
    // Inset 3 pixels so that the box's frame is not counted as text or background.
    const QRect area = w->rect().adjusted(3, 3, -3, -3);
    const QImage shot = shotOf(w);
    // The commonest colour is taken as the background; every other pixel, anti-aliased edges
    // included, is counted as text, and the commonest of those is the text colour compared below.
    const QColor background = commonestColour(shot, area);
    std::map<QRgb, int> textPixels;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (shot.pixel(x, y) != background.rgb())
                ++textPixels[shot.pixel(x, y)];
    // Fails when the box drew nothing that differs from its background.
    QVERIFY(!textPixels.empty());
    const QColor text(std::max_element(textPixels.begin(), textPixels.end(), [](auto a, auto b) {
                          return a.second < b.second;
                      })->first);
    QVERIFY2(contrastRatio(text, background) >= 4.5,
             qPrintable(QStringLiteral("%1 on %2: %3 : 1")
                            .arg(text.name(), background.name())
                            .arg(contrastRatio(text, background), 0, 'f', 2)));
}

// The clerk types the code at once, at the first opening and at a later
// one, once the HotSync message is closed.
void TstScreenOpening::focusIsInTheCodeBoxAtEachOpening()
{
    // Two rounds: the first opening builds the screen, and the second builds it again after Close
    // and settle().
    for (int opening = 1; opening <= 2; ++opening) {
        IniProc();
        QVERIFY(frmImDadosPalm);
        // One message is recorded per opening, so after round n there are n texts; recording means
        // no dialog is left waiting to be closed.
        QCOMPARE(m_site->presenter->texts().size(), opening); // the HotSync message was shown and closed
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(frmImDadosPalm->medCdPalm));
        // Typing into whatever holds the focus shows that keyboard input really reaches the code
        // box.
        QTest::keyClicks(QApplication::focusWidget(), "7");
        QCOMPARE(frmImDadosPalm->medCdPalm->text(), QStringLiteral("7"));
        // Close must succeed, and settle() lets the deferred deletion run before the next round
        // opens again.
        QVERIFY(frmImDadosPalm->Close());
        settle();
    }
}

// Tab: code box, lookup button, import button, and round again; Shift+Tab
// the other way. The display-only boxes are never reached.
void TstScreenOpening::tabGoesCodeLookupImport()
{
    // The opening leaves the focus in the code box, so the first Tab goes to the lookup button.
    IniProc();
    QVERIFY(frmImDadosPalm);
    TfrmImDadosPalm &s = *frmImDadosPalm;
    // Four steps: the last two show the round wrapping from the import button back to the code box
    // and then to the lookup button.
    const QList<QWidget *> forward = {s.btnPalm, s.sbtImportExport, s.medCdPalm, s.btnPalm};
    for (QWidget *expected : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
    // Starting from the lookup button, Shift+Tab goes to the code box, wraps to the import button,
    // then back to the lookup button.
    const QList<QWidget *> backward = {s.medCdPalm, s.sbtImportExport, s.btnPalm};
    for (QWidget *expected : backward) {
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so both are sent.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
}

void TstScreenOpening::enterOrSpacePressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    // Key and modifiers are stored as int and cast back to Qt::Key and Qt::KeyboardModifiers in
    // the test.
    QTest::addColumn<int>("modifiers");
    for (const char *button : {"sbtImportExport", "btnPalm"}) {
        QTest::addRow("%s Return", button) << button << int(Qt::Key_Return) << int(Qt::NoModifier);
        // The keypad's Enter arrives with KeypadModifier, so the row sends it that way.
        QTest::addRow("%s keypad Enter", button) << button << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::addRow("%s Space", button) << button << int(Qt::Key_Space) << int(Qt::NoModifier);
    }
}

// The import button starts the import (with no code: the code is asked
// for, the focus goes back to the code box); the lookup button opens the
// list.
void TstScreenOpening::enterOrSpacePressesTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    IniProc();
    QVERIFY(frmImDadosPalm);
    // One registered entry gives the lookup something to list; clear() then drops the opening's
    // message so only the key's effect is checked.
    m_site->addPalm(QStringLiteral("001"), QStringLiteral("VENDEDOR01"));
    m_site->presenter->clear();
    auto *target = frmImDadosPalm->findChild<QAbstractButton *>(button);
    QVERIFY(target);
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);

    // The callback rejects any lookup dialog that opens, so the key press leaves no modal dialog
    // running; acted() is checked for the lookup button.
    lookup_test::ListDriver list([](ped::host::LookupDialog *dialog) { dialog->reject(); });
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // With the code box empty, the import records the Palm_Inf error from the catalogue and puts
    // the focus back in the code box.
    if (button == QLatin1String("sbtImportExport")) {
        QCOMPARE(m_site->presenter->messages(),
                 QList<ped::host::RecordedMessage>({{MessageKind::Error, QStringLiteral("Palm deve ser informado.")}}));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(frmImDadosPalm->medCdPalm));
    } else {
        // The lookup button must open the list and record no message at all.
        QVERIFY(list.acted());
        QVERIFY(m_site->presenter->messages().isEmpty());
    }
}

void TstScreenOpening::caretKeysStopAtTheEnteredDigits_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("key");
    // Number of times the key is pressed; the Home row types nothing and expects the text
    // unchanged.
    QTest::addColumn<int>("presses");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    // An empty box keeps the caret at 0 after End, so "12" fills it from the left.
    QTest::newRow("empty, End") << "" << int(Qt::Key_End) << 1 << "12" << "12";
    // Three Rights in an empty box still leave the caret at 0, so "7" ends up as "7" and not after
    // empty places.
    QTest::newRow("empty, Right three times") << "" << int(Qt::Key_Right) << 3 << "7" << "7";
    // With "4", End puts the caret at 1, so typing "21" gives "421".
    QTest::newRow("one digit, End") << "4" << int(Qt::Key_End) << 1 << "21" << "421";
    QTest::newRow("one digit, Home then End") << "4" << int(Qt::Key_Home) << 1 << "" << "4";
}

// End or an arrow in a box that is not full leaves the caret after the
// digits entered, so typing fills the box from the left.
void TstScreenOpening::caretKeysStopAtTheEnteredDigits()
{
    QFETCH(QString, before);
    QFETCH(int, key);
    QFETCH(int, presses);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    IniProc();
    QVERIFY(frmImDadosPalm);
    QLineEdit *box = frmImDadosPalm->medCdPalm;
    box->setText(before);
    box->setFocus();
    box->home(false);
    for (int i = 0; i < presses; ++i)
        QTest::keyClick(box, Qt::Key(key));
    // Home must reach position 0; the following End must return the caret to just after the digit,
    // which the general check below confirms.
    if (key == Qt::Key_Home) {
        QCOMPARE(box->cursorPosition(), 0);
        QTest::keyClick(box, Qt::Key_End);
    }
    // For every row the caret ends right after the digits entered: 0 for an empty box, 1 for "4".
    QCOMPARE(box->cursorPosition(), before.size());
    QTest::keyClicks(box, typed);
    QCOMPARE(box->text(), text);
}

void TstScreenOpening::closeKeysCloseTheScreen_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Ctrl+F4") << int(Qt::Key_F4);
    QTest::newRow("Ctrl+W") << int(Qt::Key_W);
}

// The MDI convention, on whatever desktop: one screen action answers both
// keys (two actions on one key would leave both dead).
void TstScreenOpening::closeKeysCloseTheScreen()
{
    QFETCH(int, key);
    IniProc();
    QVERIFY(frmImDadosPalm);
    // A QPointer turns null when the child window is deleted, which is how the check below proves
    // the window was freed.
    QPointer<QMdiSubWindow> sub = frmImDadosPalm->subWindow();
    // Sent to the code box, which holds the focus, so the shortcut must work from inside a child
    // control.
    QTest::keyClick(frmImDadosPalm->medCdPalm, Qt::Key(key), Qt::ControlModifier);
    // Lets the deferred deletions run before the pointers are checked.
    settle();
    QVERIFY(!frmImDadosPalm);
    // The module's created flag must be cleared along with the screen pointer.
    QVERIFY(!boIdCriado);
    QVERIFY(!sub);
}

// No drag makes the window smaller than its layout; maximising and
// restoring still work.
void TstScreenOpening::screenCannotBeMadeSmallerThanItsLayout()
{
    IniProc();
    QVERIFY(frmImDadosPalm);
    TfrmImDadosPalm &s = *frmImDadosPalm;
    QMdiSubWindow *sub = s.subWindow();
    // The size before any drag, compared again after the refused shrink and after restoring.
    const QSize normal = sub->size();
    // A request of 120 by 60 is far below the layout; the window must keep its former size.
    sub->resize(120, 60);
    QCOMPARE(sub->size(), normal);
    QCOMPARE(s.size(), QSize(429, 142));
    // Each direct child must lie wholly inside the screen, so nothing is cut off; a failure names
    // the child.
    for (QWidget *part : s.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        QVERIFY2(s.rect().contains(part->geometry()), qPrintable(part->objectName()));

    sub->showMaximized();
    QVERIFY(sub->isMaximized());
    // Maximising may make the screen larger, never smaller than its layout.
    QVERIFY(s.width() >= 429 && s.height() >= 142);
    sub->showNormal();
    QVERIFY(!sub->isMaximized());
    // Restoring must give back exactly the size from before maximising.
    QCOMPARE(sub->size(), normal);
    QCOMPARE(s.size(), QSize(429, 142));
}

void TstScreenOpening::windowShowsTheApplicationsIcon()
{
    IniProc();
    QVERIFY(frmImDadosPalm);
    const QIcon icon = frmImDadosPalm->subWindow()->windowIcon();
    for (int size : {16, 32, 48}) {
        // Reference images are read below PED_SOURCE_DIR, e.g. ".../host/icons/ped06300-16.png"
        // for size 16; with the variable unset the path starts at "/host" and the image is null.
        const QImage drawn(QStringLiteral("%1/host/icons/ped06300-%2.png").arg(qEnvironmentVariable("PED_SOURCE_DIR")).arg(size));
        QVERIFY(!drawn.isNull());
        // The reference is converted to the pixmap's format, since QImage equality also compares
        // format, and then compared pixel for pixel at each size.
        const QImage shown = icon.pixmap(QSize(size, size)).toImage();
        QCOMPARE(shown, drawn.convertToFormat(shown.format()));
    }
}

// Qt's own texts, as the host and the headless import load them: the code
// box's context menu and the child window's system menu.
void TstScreenOpening::qtsOwnTextsInPortuguese()
{
    QTranslator *translator = ped::host::loadQtTranslations();
    // A null translator means the Qt base translations for Brazilian Portuguese could not be
    // loaded, and the test stops here.
    QVERIFY2(translator, "qtbase_pt_BR is not installed (qt6-translations-l10n)");
    // Removes and deletes the translator on every way out, a failing QCOMPARE included, so later
    // tests run without it.
    const auto unload = qScopeGuard([translator] {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    });
    IniProc();
    QVERIFY(frmImDadosPalm);
    // Collects action texts without separators, cutting each at the tab that precedes its
    // shortcut, e.g. "&Desfazer\tCtrl+Z" becomes "&Desfazer".
    const auto textsOf = [](const QMenu *menu) {
        QStringList texts;
        for (const QAction *action : menu->actions())
            if (!action->isSeparator())
                texts << action->text().section(QLatin1Char('\t'), 0, 0);
        return texts;
    };
    // The caller owns the menu that createStandardContextMenu returns, so unique_ptr deletes it.
    const std::unique_ptr<QMenu> context(frmImDadosPalm->medCdPalm->createStandardContextMenu());
    QCOMPARE(textsOf(context.get()), (QStringList{"&Desfazer", "&Refazer", "Recor&tar", "&Copiar", "C&olar", "Excluir",
                                                   "Selecionar tudo"}));
    QCOMPARE(textsOf(frmImDadosPalm->subWindow()->systemMenu()),
             (QStringList{"&Restaurar", "&Mover", "&Tamanho", "Mi&nimizar", "Ma&ximizar", "Sempre &visível", "Fe&char"}));
}


void TstScreenOpening::textsAndFocusStandOut_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("part");
    QTest::addColumn<double>("minimum");
    for (const char *text : {"lblPalm", "lblCodTela", "lblProgresso", "grbArquivo", "medCdPalm", "edtNmPalm", "edtDiretorio"})
        QTest::addRow("%s", text) << text << "text" << 4.5;
    QTest::newRow("code box's selected code") << "medCdPalm" << "selected text" << 4.5;
    QTest::newRow("import button's focus frame") << "sbtImportExport" << "focus frame" << 3.0;
    // This row is measured in the lookup dialog that the lookup button opens, not in the screen.
    QTest::newRow("lookup list's picked row") << "grdPesquisa" << "selected row" << 4.5;
}

// Contrast (WCAG) measured on what the screen draws: every text against
// the background around it, the selected row of the lookup list, and the
// import button's focus frame against the window.
void TstScreenOpening::textsAndFocusStandOut()
{
    QFETCH(QString, widget);
    QFETCH(QString, part);
    QFETCH(double, minimum);
    // Two entries, so the list has a second row for the measurement below.
    m_site->addPalm(QStringLiteral("001"), QStringLiteral("VENDEDOR01"));
    m_site->addPalm(QStringLiteral("002"), QStringLiteral("VENDEDOR02"));
    IniProc();
    QVERIFY(frmImDadosPalm);
    TfrmImDadosPalm &s = *frmImDadosPalm;
    // Each text widget gets content to measure: three digits, a name and a progress text.
    QTest::keyClicks(s.medCdPalm, "123");
    s.edtNmPalm->setText(QStringLiteral("VENDEDOR01"));
    s.lblProgresso->setText(QStringLiteral("Importando..."));

    double measured = 0;
    if (part == QLatin1String("text")) {
        auto *w = s.findChild<QWidget *>(widget);
        QVERIFY(w);
        QRect area = w->rect();
        if (qobject_cast<QLineEdit *>(w))
            area.adjust(3, 3, -3, -3); // inside the box's frame
        // For a group box only its title's rectangle is measured, as the style places it for an
        // option holding the box's title.
        if (auto *box = qobject_cast<QGroupBox *>(w)) {
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.subControls = QStyle::SC_GroupBoxLabel;
            area = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        }
        const QImage shot = shotOf(w);
        // The strongest pixel is compared with the commonest colour, so a text passes where its
        // strokes reach full colour.
        measured = strongestContrast(shot, area, commonestColour(shot, area));
    } else if (part == QLatin1String("selected text")) {
        // The code as it stands after a run: all of it selected. The
        // selection is where the selection colour is drawn.
        s.medCdPalm->setFocus();
        s.medCdPalm->selectAll();
        const QImage shot = shotOf(s.medCdPalm);
        // The selection is located by pixels exactly matching the palette's active Highlight
        // colour; their bounding box is the area, and that colour is its background.
        const QRgb selection = s.medCdPalm->palette().color(QPalette::Active, QPalette::Highlight).rgb();
        QRect area;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) == selection)
                    area |= QRect(x, y, 1, 1);
        // An empty area means the selection was not drawn in the palette's Highlight colour.
        QVERIFY(!area.isEmpty());
        measured = strongestContrast(shot, area, QColor(selection));
    } else if (part == QLatin1String("focus frame")) {
        // Reached by keyboard, as the frame shows; the pixels that the
        // focus changed, against the window around the button.
        s.medCdPalm->setFocus();
        // Two Tabs from the code box reach the import button through the lookup button, so the
        // focus arrives by keyboard.
        QTest::keyClick(s.medCdPalm, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(s.sbtImportExport));
        const QImage focused = shotOf(s.sbtImportExport);
        // One more Tab takes the focus away; the same button is shot again, and the pixels that
        // differ between the shots are the focus frame.
        QTest::keyClick(s.sbtImportExport, Qt::Key_Tab);
        const QImage unfocused = shotOf(s.sbtImportExport);
        // The commonest colour of the unfocused shot stands for the window around the button.
        const QColor window = commonestColour(unfocused, unfocused.rect());
        measured = 1;
        for (int y = 0; y < focused.height(); ++y)
            for (int x = 0; x < focused.width(); ++x)
                if (focused.pixel(x, y) != unfocused.pixel(x, y))
                    measured = std::max(measured, contrastRatio(QColor(focused.pixel(x, y)), window));
    } else {
        // Runs while the lookup dialog is open and writes the result into measured by reference.
        lookup_test::ListDriver list([&](ped::host::LookupDialog *dialog) {
            QTableView *view = dialog->view();
            QTest::keyClick(view, Qt::Key_Down);
            // Row 1's first and last cells; the union of their rectangles spans the whole row.
            const QModelIndex first = view->model()->index(1, 0);
            const QModelIndex last = view->model()->index(1, view->model()->columnCount() - 1);
            // Inside the row, clear of the grid's lines.
            const QRect row = view->visualRect(first).united(view->visualRect(last)).adjusted(1, 1, -2, -2);
            const QImage shot = shotOf(view->viewport());
            measured = strongestContrast(shot, row, commonestColour(shot, row));
            dialog->reject();
        });
        s.btnPalm->click();
        // If the callback never ran, measured stays 0 and the check below fails anyway.
        QVERIFY(list.acted());
    }
    // The failure message gives the measured ratio, e.g. "3.20 : 1".
    QVERIFY2(measured >= minimum, qPrintable(QStringLiteral("%1 : 1").arg(measured, 0, 'f', 2)));
}

void TstScreenOpening::secondCallBringsBackTheSameScreenInNormalState()
{
    IniProc();
    // A QPointer, so it would turn null if the first screen were freed rather than reused.
    QPointer<TfrmImDadosPalm> first = frmImDadosPalm;
    QVERIFY(first);
    QVERIFY(boIdCriado);
    QVERIFY(first->isVisible());
    // No wait cursor may be left behind by the opening.
    QVERIFY(!QApplication::overrideCursor());
    QTest::keyClicks(first->medCdPalm, "7");

    // Minimised first, so the second call has to bring the window back to its normal state.
    first->subWindow()->showMinimized();
    QVERIFY(first->subWindow()->isMinimized());
    IniProc();
    QCOMPARE(frmImDadosPalm.data(), first.data());
    // A single child window shows that no second screen was built.
    QCOMPARE(m_site->area->subWindowList().size(), 1);
    QVERIFY(!first->subWindow()->isMinimized());
    QVERIFY(first->subWindow()->isVisible());
    QCOMPARE(first->medCdPalm->text(), QStringLiteral("7")); // kept its contents
    // The opening ran once: one HotSync message only.
    QCOMPARE(m_site->presenter->texts(), QStringList{kHotSync});
    QVERIFY(!QApplication::overrideCursor());
}

void TstScreenOpening::closedScreenIsBuiltAnewWithItsOpening()
{
    IniProc();
    QPointer<TfrmImDadosPalm> first = frmImDadosPalm;
    QVERIFY(first);
    QTest::keyClicks(first->medCdPalm, "12");
    first->edtNmPalm->setText("VENDEDOR");
    // The opening sets the import folder with a trailing slash: root + "/PED/Imp/".
    const QString importFolder = stPathImp;
    QCOMPARE(importFolder, QString::fromStdString(m_site->palmRoot.string()) + "/PED/Imp/");

    QVERIFY(first->Close());
    settle();
    QVERIFY(!first); // freed
    QVERIFY(!frmImDadosPalm);
    QVERIFY(!boIdCriado);
    QCOMPARE(stPathImp, importFolder); // the module keeps it

    // A stale order file shows that the new opening cleans again.
    m_site->writeUsers({{"VENDEDOR01", "v1"}});
    writeBytes(m_site->backup("v1") / "PEDIDO.pdb", "x");
    IniProc();
    QVERIFY(frmImDadosPalm);
    QVERIFY(frmImDadosPalm.data() != nullptr && boIdCriado);
    // The rebuilt screen starts empty, unlike the reused one above.
    QCOMPARE(frmImDadosPalm->medCdPalm->text(), QString());
    QCOMPARE(frmImDadosPalm->edtNmPalm->text(), QString());
    // Two messages, one per opening: the second call ran the whole opening again.
    QCOMPARE(m_site->presenter->texts(), QStringList({kHotSync, kHotSync}));
    QVERIFY(!fs::exists(m_site->backup("v1") / "PEDIDO.pdb"));
    // The first screen is freed and only the new one lives.
    QCOMPARE(screensAlive(), 1);
}

void TstScreenOpening::rootFolder_data()
{
    QTest::addColumn<QString>("suffix"); // what follows the root folder in PALMDir
    QTest::newRow("with separator") << "/";
    QTest::newRow("without separator") << "";
}

void TstScreenOpening::rootFolder()
{
    QFETCH(QString, suffix);
    const QString root = QString::fromStdString(m_site->palmRoot.string());
    // With or without a trailing separator in the value, the paths below must come out the same,
    // with no doubled slash.
    m_site->setPalmDir(root + suffix);
    // PED/New is never asked for.
    QVERIFY(!fs::exists(m_site->palmRoot / "PED" / "New"));
    IniProc();
    QVERIFY(frmImDadosPalm);
    // The folder box shows the import folder without its trailing slash, while stPathImp keeps it.
    QCOMPARE(frmImDadosPalm->edtDiretorio->text(), root + "/PED/Imp");
    QCOMPARE(stPathImp, root + "/PED/Imp/");
    // The New folder's path is still set, though the folder does not exist and is never checked.
    QCOMPARE(stPathNew, root + "/PED/New/");
    QCOMPARE(m_site->presenter->texts(), QStringList{kHotSync});
}

void TstScreenOpening::missingFolderClosesTheScreen_data()
{
    QTest::addColumn<QString>("palmDir");     // "<root>" stands for the Palm root
    QTest::addColumn<QString>("removeFolder"); // below the root, before the opening
    QTest::addColumn<QString>("named");        // the folder the error names
    QTest::addColumn<QString>("importFolder"); // stPathImp all the same
    QTest::newRow("no PED") << "<root>/" << "PED" << "<root>/PED" << "<root>/PED/Imp/";
    // PED/Imp is removed; the error names it in upper case, "PED/IMP", while stPathImp keeps
    // "Imp".
    QTest::newRow("no PED/Imp") << "<root>" << "PED/Imp" << "<root>/PED/IMP" << "<root>/PED/Imp/";
    // An empty value puts the paths at the filesystem's own root, "/PED".
    QTest::newRow("empty value: the root alone") << "" << "" << "/PED" << "/PED/Imp/";
}

void TstScreenOpening::missingFolderClosesTheScreen()
{
    QFETCH(QString, palmDir);
    QFETCH(QString, removeFolder);
    QFETCH(QString, named);
    QFETCH(QString, importFolder);
    // The empty-value row would find a real PED folder at the machine's root, in either case, and
    // so cannot run there.
    if (fs::exists("/PED") || fs::exists("/ped"))
        QSKIP("this machine has a folder PED at its root");
    const QString root = QString::fromStdString(m_site->palmRoot.string());
    // "<root>" in the row's value is replaced by the real root before it is written to the
    // settings.
    m_site->setPalmDir(QString(palmDir).replace("<root>", root));
    if (!removeFolder.isEmpty())
        fs::remove_all(m_site->palmRoot / removeFolder.toStdString());
    m_site->writeUsers({{"VENDEDOR01", "v1"}});
    // A stale order file, used below to show that a stopped opening cleans nothing.
    writeBytes(m_site->backup("v1") / "PEDIDO.pdb", "x");
    // The folder box already holds the new folder when the error shows.
    QString folderBoxWhenShown;
    // Runs when a message is recorded and keeps what the folder box held at that moment, or "(no
    // screen)" when there is no screen.
    m_site->presenter->onMessage = [&](const QString &) {
        folderBoxWhenShown = frmImDadosPalm ? frmImDadosPalm->edtDiretorio->text() : QStringLiteral("(no screen)");
    };

    IniProc();
    QCOMPARE(m_site->presenter->messages(),
             QList<ped::host::RecordedMessage>(
                 {{MessageKind::Error, "Diretório " + QString(named).replace("<root>", root) + " não encontrado."}}));
    // The folder box held the import folder without its trailing slash, e.g. "<root>/PED/Imp".
    QCOMPARE(folderBoxWhenShown, QString(importFolder).replace("<root>", root).chopped(1));
    // The New folder is derived from the import folder by replacing "PED/Imp/" with "PED/New/".
    QCOMPARE(stPathNew, QString(importFolder).replace("<root>", root).replace("PED/Imp/", "PED/New/"));
    QVERIFY(!frmImDadosPalm);
    QVERIFY(!boIdCriado);
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(stPathImp, QString(importFolder).replace("<root>", root));
    // After the deferred deletions no screen and no child window may remain.
    settle();
    QCOMPARE(screensAlive(), 0);
    QVERIFY(m_site->area->subWindowList().isEmpty());
    QVERIFY(fs::exists(m_site->backup("v1") / "PEDIDO.pdb")); // no clean-up
}

void TstScreenOpening::laterCallRetriesAfterAMissingFolder()
{
    // Renaming Imp away makes the first opening stop on a missing folder.
    fs::rename(m_site->palmRoot / "PED" / "Imp", m_site->palmRoot / "PED" / "kept");
    IniProc();
    QVERIFY(!frmImDadosPalm);
    settle();

    // The folder comes back spelt otherwise: it is found without regard to case.
    fs::rename(m_site->palmRoot / "PED" / "kept", m_site->palmRoot / "PED" / "imp");
    IniProc();
    QVERIFY(frmImDadosPalm);
    QVERIFY(boIdCriado);
    // Only the first call's error, and only the second call's information message: the retry
    // opened normally.
    QCOMPARE(m_site->presenter->textsOf(MessageKind::Error).size(), 1);
    QCOMPARE(m_site->presenter->textsOf(MessageKind::Information), QStringList{kHotSync});
}

void TstScreenOpening::connectionFailureStopsTheOpeningFirst()
{
    // The module's folders are preset so that any overwrite by the opening would show.
    stPathImp = QStringLiteral("/earlier/PED/Imp/");
    stPathNew = QStringLiteral("/earlier/PED/New/");
    // The site is switched to a port where nothing answers; save and load make the setting take
    // effect.
    m_site->config().serverPort = ScreenSite::deadPort();
    m_site->config().save();
    m_site->load();
    m_site->writeUsers({{"VENDEDOR01", "v1"}});
    writeBytes(m_site->backup("v1") / "PEDIDO.pdb", "x");

    IniProc();
    // One error, the connection's; nothing of the opening after it.
    QCOMPARE(m_site->presenter->messages().size(), 1);
    QCOMPARE(m_site->presenter->messages().first().kind, MessageKind::Error);
    // The error must name the port it failed to reach; a failure prints the text.
    QVERIFY2(m_site->presenter->messages().first().text.contains(QString::number(m_site->config().serverPort)),
             qPrintable(m_site->presenter->messages().first().text));
    QVERIFY(!frmImDadosPalm);
    QVERIFY(!boIdCriado);
    QVERIFY(!QApplication::overrideCursor());
    // The busy indicator either was never made or is hidden again.
    QVERIFY(!ped::host::busyIndicator() || !ped::host::busyIndicator()->isVisible());
    // The settings were never read: the module's folders are the earlier ones.
    QCOMPARE(stPathImp, QStringLiteral("/earlier/PED/Imp/"));
    QCOMPARE(stPathNew, QStringLiteral("/earlier/PED/New/"));
    QVERIFY(fs::exists(m_site->backup("v1") / "PEDIDO.pdb"));
    settle();
    QCOMPARE(screensAlive(), 0);
}

void TstScreenOpening::staleOrderFilesAreGoneWhenHotSyncShows()
{
    // Three users: v1 gets four files, v2 none, and v3 one stale item file.
    m_site->writeUsers({{"VENDEDOR01", "v1"}, {"VENDEDOR02", "v2"}, {"VENDEDOR03", "v3"}});
    for (const char *f : {"PED.prc", "PEDIDO.pdb", "ITEMPEDIDO.pdb", "OUTRO.pdb"})
        writeBytes(m_site->backup("v1") / f, "x");
    writeBytes(m_site->backup("v3") / "ITEMPEDIDO.pdb", "x");

    QStringList leftWhenShown;
    QString folderBoxWhenShown;
    // At the moment the kHotSync message is recorded, lists what is left in each user's Backup
    // folder; other messages are ignored.
    m_site->presenter->onMessage = [&](const QString &text) {
        if (text != kHotSync)
            return;
        for (const char *user : {"v1", "v2", "v3"})
            for (const auto &e : fs::directory_iterator(m_site->backup(user)))
                leftWhenShown << QString::fromStdString(user + ("/" + e.path().filename().string()));
        folderBoxWhenShown = frmImDadosPalm ? frmImDadosPalm->edtDiretorio->text() : QString();
    };
    IniProc();
    QCOMPARE(m_site->presenter->messages(),
             QList<ped::host::RecordedMessage>({{MessageKind::Information, kHotSync}}));
    // Only OUTRO.pdb may remain: the other three order files in v1 and the item file in v3 are
    // already gone.
    QCOMPARE(leftWhenShown, QStringList{"v1/OUTRO.pdb"});
    // The folder box is filled before the message shows.
    QCOMPARE(folderBoxWhenShown, QString::fromStdString(m_site->palmRoot.string()) + "/PED/Imp");
}

// The host library does not know the HotSync layer: the opening itself
// hands the Palm Desktop folder of the settings to it, anew each time.
void TstScreenOpening::palmDesktopFolderIsTakenAtEachOpening()
{
    m_site->writeUsers({{"VENDEDOR01", "v1"}});
    writeBytes(m_site->backup("v1") / "PEDIDO.pdb", "x");
    // Clears the folder the layer holds, so only the opening can have supplied the one used below.
    PltSetDesktopFolder(nullptr); // nobody told the HotSync layer anything yet
    IniProc();
    QVERIFY(frmImDadosPalm);
    // The first opening cleaned the Backup folder of the default desktop.
    QVERIFY(!fs::exists(m_site->backup("v1") / "PEDIDO.pdb"));
    QVERIFY(frmImDadosPalm->Close());
    settle();

    // Another Palm Desktop, named in the settings between two openings.
    const fs::path other = m_site->desktop.parent_path() / "other-desktop";
    // The other desktop's users file maps VENDEDOR09 to v9, whose Backup folder gets a stale item
    // file.
    writeBytes(other / ped::hotsync::kUsersFileName, "VENDEDOR09\tv9\n");
    writeBytes(other / "v9" / "Backup" / "ITEMPEDIDO.pdb", "x");
    writeBytes(m_site->backup("v1") / "PEDIDO.pdb", "x");
    // The settings now name the other desktop as the folder to use.
    ped::host::writeSettingsValue(m_site->config(), QLatin1String(ped::host::kPalmDesktopKey),
                                  QLatin1String(ped::host::kPalmDesktopPathValue), QString::fromStdString(other.string()));
    IniProc();
    QVERIFY(frmImDadosPalm);
    // The second opening cleaned the other desktop and left the default one's file alone, so the
    // settings were read again.
    QVERIFY(!fs::exists(other / "v9" / "Backup" / "ITEMPEDIDO.pdb"));
    QVERIFY(fs::exists(m_site->backup("v1") / "PEDIDO.pdb"));
}

// "PED/Imp" beside "PED/imp": the import would copy into, write and read
// from one of them, and which one cannot be told. The opening stops as for a
// missing folder, naming both, and clears no Backup folder.
void TstScreenOpening::folderInTwoSpellingsClosesTheScreen_data()
{
    QTest::addColumn<QString>("twin");   // made beside the root's PED/Imp
    QTest::addColumn<QString>("parent"); // where the two spellings lie, below the root
    QTest::addColumn<QString>("names");
    // Here the error must name "<root>/PED" followed by both spellings, "Imp" and "imp".
    QTest::newRow("PED/Imp and PED/imp") << "PED/imp" << "/PED" << "\"Imp\", \"imp\"";
    // Here the two spellings lie directly in the root, so the error names the root and "PED",
    // "ped".
    QTest::newRow("PED and ped") << "ped" << "" << "\"PED\", \"ped\"";
}

void TstScreenOpening::folderInTwoSpellingsClosesTheScreen()
{
    QFETCH(QString, twin);
    QFETCH(QString, parent);
    QFETCH(QString, names);
    // The twin is made beside the spelling the site already created.
    fs::create_directories(m_site->palmRoot / twin.toStdString());
    m_site->writeUsers({{"VENDEDOR01", "v1"}});
    writeBytes(m_site->backup("v1") / "PEDIDO.pdb", "x");

    IniProc();
    const QString root = QString::fromStdString(m_site->palmRoot.string());
    QCOMPARE(m_site->presenter->texts().size(), 1);
    const ped::host::RecordedMessage shown = m_site->presenter->messages().first();
    QCOMPARE(shown.kind, MessageKind::Error);
    // The parent folder must be named followed by a space, e.g. "<root>/PED " in the first row,
    // and the message must hold both names.
    QVERIFY2(shown.text.contains(root + parent + " ") && shown.text.contains(names), qPrintable(shown.text));
    QVERIFY(!frmImDadosPalm);
    QVERIFY(!boIdCriado);
    QVERIFY(fs::exists(m_site->backup("v1") / "PEDIDO.pdb")); // no clean-up
}

// Creates the application object and runs every private slot; the .moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TstScreenOpening)
#include "tst_screen_opening.moc"
