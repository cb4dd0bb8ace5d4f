// The screen's Windows-1252 conversion, checked against the code page's
// published table: each of the 256 bytes is reached from exactly one
// character, and no other character reaches any byte.
#include "screen/cp1252.h"

#include <QTest>

#include <map>

namespace {

// Windows-1252 where it departs from Latin-1: 0x80..0x9F. The five bytes
// the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) are absent
// here; Windows maps them to the control characters of the same number.
const std::map<unsigned, char32_t> kDeparting = {
    {0x80, U'\u20AC'}, {0x82, U'\u201A'}, {0x83, U'\u0192'}, {0x84, U'\u201E'}, {0x85, U'\u2026'},
    {0x86, U'\u2020'}, {0x87, U'\u2021'}, {0x88, U'\u02C6'}, {0x89, U'\u2030'}, {0x8A, U'\u0160'},
    {0x8B, U'\u2039'}, {0x8C, U'\u0152'}, {0x8E, U'\u017D'}, {0x91, U'\u2018'}, {0x92, U'\u2019'},
    {0x93, U'\u201C'}, {0x94, U'\u201D'}, {0x95, U'\u2022'}, {0x96, U'\u2013'}, {0x97, U'\u2014'},
    {0x98, U'\u02DC'}, {0x99, U'\u2122'}, {0x9A, U'\u0161'}, {0x9B, U'\u203A'}, {0x9C, U'\u0153'},
    {0x9E, U'\u017E'}, {0x9F, U'\u0178'},
};

char32_t characterOf(unsigned byte)
{
    const auto found = kDeparting.find(byte);
    return found != kDeparting.end() ? found->second : char32_t(byte);
}

// One character (QString::fromUcs4 would take U+FEFF for a byte-order mark and drop it).
QString textOf(char32_t cp)
{
    const auto character = QChar::fromUcs4(cp);
    return QStringView(character).toString();
}

} // namespace

class TstCp1252 : public QObject {
    Q_OBJECT
private slots:
    void eachByteFromItsCharacter_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<uint>("character");
        for (unsigned byte = 0; byte < 256; ++byte) {
            const bool undefined = byte >= 0x80 && byte < 0xA0 && !kDeparting.count(byte);
            const QByteArray tag = QByteArray("0x") + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper()
                                   + (undefined ? " undefined" : "");
            QTest::newRow(tag.constData()) << int(byte) << uint(characterOf(byte));
        }
    }
    void eachByteFromItsCharacter()
    {
        QFETCH(int, byte);
        QFETCH(uint, character);
        const auto bytes = ped::toCp1252(textOf(character));
        QVERIFY(bytes.has_value());
        QCOMPARE(QByteArray::fromStdString(*bytes), QByteArray(1, char(byte)));
        // And back: the byte stands for that character.
        QCOMPARE(ped::fromCp1252(std::string(1, char(byte))), textOf(character));
    }

    // The other way round: every character that is not in the table has no
    // byte, so no byte stands for two characters.
    void noOtherCharacterHasAByte()
    {
        std::map<char32_t, unsigned> table;
        for (unsigned byte = 0; byte < 256; ++byte)
            table[characterOf(byte)] = byte;
        int accepted = 0;
        for (char32_t cp = 0; cp <= 0x10FFFF; cp = cp == 0x1FFFF ? 0x10FFF0 : cp + 1) {
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue; // surrogates are no characters of their own
            const auto bytes = ped::toCp1252(textOf(cp));
            const auto expected = table.find(cp);
            if (expected == table.end()) {
                QVERIFY2(!bytes, qPrintable(QStringLiteral("U+%1 was given a byte").arg(uint(cp), 4, 16, QLatin1Char('0'))));
            } else {
                QVERIFY(bytes && bytes->size() == 1);
                QCOMPARE(static_cast<unsigned char>((*bytes)[0]), expected->second);
                ++accepted;
            }
        }
        QCOMPARE(accepted, 256);
    }

    // Whole texts: all or nothing.
    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << true << QByteArray();
        QTest::newRow("accented name") << QStringLiteral("JOÃO") << true << QByteArray("JO\xC3O");
        QTest::newRow("euro and quotes") << QStringLiteral("“5 €”") << true << QByteArray("\x93" "5 \x80\x94");
        QTest::newRow("one character outside") << QStringLiteral("JOÃO ✓") << false << QByteArray();
        QTest::newRow("Latin-1 look-alike of the euro") << QString(QChar(0x80)) + QStringLiteral("5") << false
                                                        << QByteArray();
        QTest::newRow("character beyond 16 bits") << QStringLiteral("A\U0001F600") << false << QByteArray();
        QTest::newRow("lone surrogate") << QStringLiteral("A") + QChar(0xD800) << false << QByteArray();
    }
    void texts()
    {
        QFETCH(QString, text);
        QFETCH(bool, fits);
        QFETCH(QByteArray, bytes);
        const auto converted = ped::toCp1252(text);
        QCOMPARE(converted.has_value(), fits);
        if (fits)
            QCOMPARE(QByteArray::fromStdString(*converted), bytes);
    }
};

QTEST_APPLESS_MAIN(TstCp1252)
#include "tst_cp1252.moc"
