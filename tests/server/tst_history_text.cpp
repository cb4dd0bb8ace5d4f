// The text a history entry may hold: well-formed Unicode without controls
// or direction overrides, its width counted in characters.
#include "history_text.h"

#include <QTest>

using ped::appserver::historyTextFault;

class TestHistoryText : public QObject {
    Q_OBJECT

private slots:
    void refusesWhatWouldNotReadBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxCharacters");
        QTest::addColumn<QString>("fault"); // part of the reason; empty: accepted

        const QString emoji = QString::fromUtf8("\xF0\x9F\x93\xB1"); // U+1F4F1, two UTF-16 units
        const QChar high(0xD83D), low(0xDCF1);
        QTest::newRow("plain") << QStringLiteral("Importação de pedido(s) realizada com sucesso.") << 200 << QString();
        QTest::newRow("empty") << QString() << 10 << QString();
        QTest::newRow("exactly the width") << QString(200, QLatin1Char('a')) << 200 << QString();
        QTest::newRow("one past the width") << QString(201, QLatin1Char('a')) << 200 << "passa de 200 caracteres (tem 201)";
        QTest::newRow("characters beyond the basic plane count once") << emoji.repeated(200) << 200 << QString();
        QTest::newRow("and one more is too many") << emoji.repeated(201) << 200 << "passa de 200 caracteres (tem 201)";
        QTest::newRow("no-break space") << QStringLiteral("a\u00A0b") << 10 << QString();
        QTest::newRow("right-to-left mark") << QStringLiteral("a\u200Fb") << 10 << QString();
        QTest::newRow("lone high surrogate at the end") << QStringLiteral("abc") + high << 10 << "par substituto (U+D83D)";
        QTest::newRow("lone low surrogate") << QString(low) + QStringLiteral("abc") << 10 << "par substituto (U+DCF1)";
        QTest::newRow("high surrogate before a letter") << QString(high) + QStringLiteral("a") << 10 << "par substituto (U+D83D)";
        QTest::newRow("two high surrogates") << QString(high) + high + low << 10 << "par substituto (U+D83D)";
        QTest::newRow("right-to-left override") << QStringLiteral("exe.\u202Etxt") << 10 << "direção do texto (U+202E)";
        QTest::newRow("left-to-right embedding") << QStringLiteral("\u202Aa") << 10 << "direção do texto (U+202A)";
        QTest::newRow("left-to-right isolate") << QStringLiteral("a\u2066") << 10 << "direção do texto (U+2066)";
        QTest::newRow("pop directional isolate") << QStringLiteral("a\u2069") << 10 << "direção do texto (U+2069)";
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
        const QString got = historyTextFault(text, maxCharacters);
        if (fault.isEmpty())
            QVERIFY2(got.isEmpty(), qPrintable(got));
        else
            QVERIFY2(got.contains(fault), qPrintable(got));
    }
};

QTEST_APPLESS_MAIN(TestHistoryText)
#include "tst_history_text.moc"
