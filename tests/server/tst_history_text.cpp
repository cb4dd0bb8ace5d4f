// The text a history entry may hold: well-formed Unicode without controls,
// direction marks or invisible characters, its width counted in characters;
// and how the log and the listing show a text that holds them.
#include "history_text.h"

#include <QTest>

using ped::appserver::historyTextFault;
using ped::appserver::Shown;
using ped::appserver::shownText;

namespace {

// Builds a one-character string from a code point. Above U+FFFF, fromUcs4 yields two UTF-16 units,
// so tag(0xE0041) adds a surrogate pair that the checks must read as one character.
QString tag(char32_t c) { return QString::fromUcs4(&c, 1); }

} // namespace

// Table-driven tests for two functions. historyTextFault decides whether a text is accepted and
// gives the reason when it is not. shownText renders any text in one printable line for the log
// (InLine) or for a listing cell (InCell).
class TestHistoryText : public QObject {
    Q_OBJECT

private slots:
    void refusesWhatWouldNotReadBack_data()
    {
        QTest::addColumn<QString>("text");
        // The width limit passed to historyTextFault, counted in characters.
        QTest::addColumn<int>("maxCharacters");
        QTest::addColumn<QString>("fault"); // part of the reason; empty: accepted

        const QString emoji = QString::fromUtf8("\xF0\x9F\x93\xB1"); // U+1F4F1, two UTF-16 units
        // These are the two UTF-16 halves of U+1F4F1: 0x1F4F1 minus 0x10000 is 0xF4F1, which
        // splits into 0x3D and 0xF1. Used apart, they make unpaired surrogates.
        const QChar high(0xD83D), low(0xDCF1);
        QTest::newRow("plain") << QStringLiteral("Importação de pedido(s) realizada com sucesso.") << 200 << QString();
        QTest::newRow("empty") << QString() << 10 << QString();
        QTest::newRow("exactly the width") << QString(200, QLatin1Char('a')) << 200 << QString();
        QTest::newRow("one past the width") << QString(201, QLatin1Char('a')) << 200 << "passa de 200 caracteres (tem 201)";
        // 200 of these are 400 UTF-16 units but 200 characters, so the width must count code
        // points, not QString::size().
        QTest::newRow("characters beyond the basic plane count once") << emoji.repeated(200) << 200 << QString();
        // The count reported is 201 characters, not 402 units.
        QTest::newRow("and one more is too many") << emoji.repeated(201) << 200 << "passa de 200 caracteres (tem 201)";
        QTest::newRow("no-break space") << QStringLiteral("a\u00A0b") << 10 << QString();
        // Unlike the invisible characters refused below, the zero-width joiner is accepted.
        QTest::newRow("zero-width joiner (emoji sequences)") << QStringLiteral("a\u200Db") << 10 << QString();
        QTest::newRow("left-to-right mark") << QStringLiteral("a\u200Eb") << 10 << "direção do texto (U+200E)";
        QTest::newRow("right-to-left mark") << QStringLiteral("a\u200Fb") << 10 << "direção do texto (U+200F)";
        QTest::newRow("Arabic letter mark") << QStringLiteral("a\u061Cb") << 10 << "direção do texto (U+061C)";
        QTest::newRow("byte order mark inside") << QStringLiteral("a\uFEFFb") << 10 << "invisível (U+FEFF)";
        QTest::newRow("byte order mark first") << QStringLiteral("\uFEFFab") << 10 << "invisível (U+FEFF)";
        // The rows through the cancel tag mark the refused tag range U+E0000..U+E007F. The "just
        // past the tags" row shows that U+E0080 passes.
        QTest::newRow("first tag character") << QStringLiteral("a") + tag(0xE0000) << 10 << "invisível (U+E0000)";
        QTest::newRow("tag letter") << QStringLiteral("a") + tag(0xE0041) + QStringLiteral("b") << 10 << "invisível (U+E0041)";
        QTest::newRow("cancel tag") << tag(0xE007F) << 10 << "invisível (U+E007F)";
        QTest::newRow("just past the tags") << QStringLiteral("a") + tag(0xE0080) << 10 << QString();
        QTest::newRow("lone high surrogate at the end") << QStringLiteral("abc") + high << 10 << "par substituto (U+D83D)";
        QTest::newRow("lone low surrogate") << QString(low) + QStringLiteral("abc") << 10 << "par substituto (U+DCF1)";
        QTest::newRow("high surrogate before a letter") << QString(high) + QStringLiteral("a") << 10 << "par substituto (U+D83D)";
        // The first high unit is followed by another high unit, not a low one, so it is unpaired.
        // The second forms a valid pair, so the reason names U+D83D.
        QTest::newRow("two high surrogates") << QString(high) + high + low << 10 << "par substituto (U+D83D)";
        QTest::newRow("right-to-left override") << QStringLiteral("exe.\u202Etxt") << 10 << "direção do texto (U+202E)";
        QTest::newRow("left-to-right embedding") << QStringLiteral("\u202Aa") << 10 << "direção do texto (U+202A)";
        QTest::newRow("left-to-right isolate") << QStringLiteral("a\u2066") << 10 << "direção do texto (U+2066)";
        QTest::newRow("pop directional isolate") << QStringLiteral("a\u2069") << 10 << "direção do texto (U+2069)";
        // The expected reasons for controls stop before the closing parenthesis, so only that
        // prefix is checked and whatever follows the code point is left free.
        QTest::newRow("tab") << QStringLiteral("a\tb") << 10 << "controle (U+0009";
        QTest::newRow("NUL") << QString(QChar(0)) << 10 << "controle (U+0000";
        QTest::newRow("escape") << QStringLiteral("\x1b[2J") << 10 << "controle (U+001B";
        QTest::newRow("delete") << QStringLiteral("a\x7f") << 10 << "controle (U+007F";
        QTest::newRow("next line (C1)") << QStringLiteral("a\u0085b") << 10 << "controle (U+0085";
        QTest::newRow("line separator") << QStringLiteral("a\u2028b") << 10 << "controle (U+2028";
        QTest::newRow("paragraph separator") << QStringLiteral("a\u2029b") << 10 << "controle (U+2029";
        // A refusal for what the text holds comes before its width.
        QTest::newRow("too long and with a tab") << QString(300, QLatin1Char('a')) + QLatin1Char('\t') << 200 << "controle (U+0009";
    }
    void refusesWhatWouldNotReadBack()
    {
        QFETCH(QString, text);
        QFETCH(int, maxCharacters);
        QFETCH(QString, fault);
        // An empty result means the text is accepted. Otherwise the expected fault must appear as
        // a substring of the reason.
        const QString got = historyTextFault(text, maxCharacters);
        if (fault.isEmpty())
            QVERIFY2(got.isEmpty(), qPrintable(got));
        else
            QVERIFY2(got.contains(fault), qPrintable(got));
    }

    // Whatever a value holds, what the log and the listing show of it is
    // printable, in one line (and one cell), and says what was there.
    void showsWhatItHoldsInOneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("inLine");
        QTest::addColumn<QString>("inCell");
        // Text without controls, marks or invisibles passes through unchanged in both forms.
        QTest::newRow("plain, accents and emoji") << QString::fromUtf8("Importação \xF0\x9F\x93\xB1")
                                                  << QString::fromUtf8("Importação \xF0\x9F\x93\xB1")
                                                  << QString::fromUtf8("Importação \xF0\x9F\x93\xB1");
        QTest::newRow("tab, line end, backslash") << QStringLiteral("a\tb\nc\r\\") << QStringLiteral("a\\u0009b\\u000ac\\u000d\\")
                                                  << QStringLiteral("a\\tb\\nc\\r\\\\");
        QTest::newRow("escape and C1") << QStringLiteral("\x1b[2J\u0085") << QStringLiteral("\\u001b[2J\\u0085")
                                       << QStringLiteral("\\u001b[2J\\u0085");
        QTest::newRow("direction marks and override") << QStringLiteral("a\u200F\u061C\u202Eb")
                                                      << QStringLiteral("a\\u200f\\u061c\\u202eb")
                                                      << QStringLiteral("a\\u200f\\u061c\\u202eb");
        QTest::newRow("byte order mark and tags") << QStringLiteral("\uFEFFa") + tag(0xE0041) + tag(0xE007F)
                                                  << QStringLiteral("\\ufeffa\\U000e0041\\U000e007f")
                                                  << QStringLiteral("\\ufeffa\\U000e0041\\U000e007f");
        // A lone surrogate, which has no character to show, is escaped by its own unit value.
        QTest::newRow("lone surrogate") << QStringLiteral("a") + QChar(0xD800) << QStringLiteral("a\\ud800")
                                        << QStringLiteral("a\\ud800");
    }
    void showsWhatItHoldsInOneLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, inLine);
        QFETCH(QString, inCell);
        // The same input is checked in both forms, so a change to one form cannot pass unnoticed
        // in the other.
        QCOMPARE(shownText(text, Shown::InLine), inLine);
        QCOMPARE(shownText(text, Shown::InCell), inCell);
    }
};

// Runs the tests without creating an application object. The functions under test are called
// directly and need no event loop.
QTEST_APPLESS_MAIN(TestHistoryText)
#include "tst_history_text.moc"
