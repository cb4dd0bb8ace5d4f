// Calendar helpers of the data path: the short-date formatting the order
// file writes delivery dates with.
#include "import/date_time.h"

#include <QTest>

#include <string>

using ped::Date;

// Lets std::string travel through the QTest data columns below.
Q_DECLARE_METATYPE(std::string)

class TstDateTime : public QObject {
    Q_OBJECT
private slots:
    void formatDateFollowsThePattern_data();
    void formatDateFollowsThePattern();
};

// Each row formats one date with one pattern. Runs such as ddd or yyy are copied as they stand,
// while the other letter runs become padded or unpadded numbers.
void TstDateTime::formatDateFollowsThePattern_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<std::string>("pattern");
    QTest::addColumn<std::string>("expected");
    QTest::newRow("pt_BR short date") << 2025 << 12 << 15 << std::string("dd/MM/yyyy") << std::string("15/12/2025");
    QTest::newRow("padded to two") << 2025 << 1 << 5 << std::string("dd/MM/yyyy") << std::string("05/01/2025");
    QTest::newRow("single letters pad nothing") << 2025 << 1 << 5 << std::string("d/M/yyyy") << std::string("5/1/2025");
    // A single letter sets no width, so two-digit values still print in full.
    QTest::newRow("single letter, two digits") << 2025 << 11 << 23 << std::string("d/M") << std::string("23/11");
    QTest::newRow("two-digit year") << 2007 << 3 << 9 << std::string("dd-MM-yy") << std::string("09-03-07");
    // Two y keep only the last two digits, so 2007 gives 07 and 2000 gives 00.
    QTest::newRow("year 2000 in two digits") << 2000 << 3 << 9 << std::string("yy") << std::string("00");
    QTest::newRow("early year in four") << 987 << 6 << 30 << std::string("yyyy") << std::string("0987");
    QTest::newRow("file name date") << 2025 << 12 << 9 << std::string("ddMMyyyy") << std::string("09122025");
    QTest::newRow("other letters copied") << 2025 << 12 << 9 << std::string("yyyy.MM.dd ddd") << std::string("2025.12.09 ddd");
    QTest::newRow("three y copied") << 2025 << 12 << 9 << std::string("yyy") << std::string("yyy");
    QTest::newRow("empty pattern") << 2025 << 12 << 9 << std::string() << std::string();
    // A zero date is not refused: each field is padded with zeros to its width.
    QTest::newRow("unset date") << 0 << 0 << 0 << std::string("dd/MM/yyyy") << std::string("00/00/0000");
    // A width of four counts the sign, so -5 becomes -005, while day 1 becomes 01.
    QTest::newRow("negative kept as printf does") << -5 << 1 << 1 << std::string("yyyy|dd") << std::string("-005|01");
}

void TstDateTime::formatDateFollowsThePattern()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(std::string, pattern);
    QFETCH(std::string, expected);
    // Builds the Date from the three columns and compares the whole formatted string.
    QCOMPARE(ped::formatDate(Date{year, month, day}, pattern), expected);
}

QTEST_APPLESS_MAIN(TstDateTime)
#include "tst_date_time.moc"
