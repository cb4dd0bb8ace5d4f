// The case-insensitive lookup that every Palm Desktop name goes through.
#include "common/ascii_case.h"
#include "common/nocase_path.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>

namespace fs = std::filesystem;

// Each _data slot fills rows, and QtTest runs the slot of the same name once for every row.
class TstNoCasePath : public QObject {
    Q_OBJECT
private slots:
    void upperAZ_onlyTouchesAtoZ_data();
    void upperAZ_onlyTouchesAtoZ();
    void lookupNoCase_foundMissingOrAmbiguous_data();
    void lookupNoCase_foundMissingOrAmbiguous();
    void lookupNoCase_unreadableFolderFindsNothing();
    void lookupPathNoCase_walksEachPart_data();
    void lookupPathNoCase_walksEachPart();
};

void TstNoCasePath::upperAZ_onlyTouchesAtoZ_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("letters") << QByteArray("vendedor01") << QByteArray("VENDEDOR01") << true;
    // "\xe3" is ã and "\xc3" is Ã in Windows-1252: not the same name.
    QTest::newRow("accented") << QByteArray("jo\xe3o") << QByteArray("JO\xc3O") << false;
    QTest::newRow("trailing blank") << QByteArray("PALM") << QByteArray("PALM ") << false;
    // Two empty names count as equal.
    QTest::newRow("empty") << QByteArray() << QByteArray() << true;
}

void TstNoCasePath::upperAZ_onlyTouchesAtoZ()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, equal);
    QCOMPARE(ped::equalsIgnoringCaseAZ(a.toStdString(), b.toStdString()), equal);
    // Independent of the row: only a..z are raised, and the byte 0xE3, the dash and the braces
    // stay as they were.
    QCOMPARE(ped::upperAZ("m\xe3o-x{z}"), std::string("M\xe3O-X{Z}"));
}

// Writes one byte, so the entry exists as a regular file.
static void touch(const fs::path &p) { std::ofstream(p) << "x"; }

// Entries ending in "/" are made as folders. Two or more spellings of the
// asked name are all given back, the exact spelling no better than the rest:
// on the Palm Desktop's Windows folders they would be one file.
void TstNoCasePath::lookupNoCase_foundMissingOrAmbiguous_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<QStringList>("expected"); // candidates' names, in name order

    const QStringList others{"CLIENTE.pdb", "PEDIDO.pdb.bak", "XPEDIDO.pdb"};
    // The names in others are near misses: another extension, a prefix, another name. None of them
    // may be a candidate.
    QTest::newRow("one spelling, as asked") << (others + QStringList{"PEDIDO.pdb"}) << QByteArray("PEDIDO.pdb")
                                            << QStringList{"PEDIDO.pdb"};
    QTest::newRow("one spelling, another case") << (others + QStringList{"pedido.PDB"}) << QByteArray("PEDIDO.pdb")
                                                << QStringList{"pedido.PDB"};
    QTest::newRow("a folder is an entry too") << QStringList{"backup/"} << QByteArray("Backup")
                                              << QStringList{"backup"};
    QTest::newRow("none") << others << QByteArray("PEDIDO.pdb") << QStringList{};
    QTest::newRow("two spellings, the asked one among them")
        << (others + QStringList{"pedido.PDB", "PEDIDO.pdb"}) << QByteArray("PEDIDO.pdb")
        << QStringList{"PEDIDO.pdb", "pedido.PDB"};
    QTest::newRow("three spellings, none as asked")
        << QStringList{"ItemPedido.pdb", "ITEMPEDIDO.PDB", "itempedido.pdb"} << QByteArray("ITEMPEDIDO.pdb")
        << QStringList{"ITEMPEDIDO.PDB", "ItemPedido.pdb", "itempedido.pdb"};
    QTest::newRow("a file beside a folder of the same name") << QStringList{"PED.prc", "ped.prc/"}
                                                             << QByteArray("PED.prc")
                                                             << QStringList{"PED.prc", "ped.prc"};
    // Only a..z have a case: ã (E3) and Ã (C3) make two different names.
    QTest::newRow("accented letters are not twins") << QStringList{"jo\xc3\xa3o", "JO\xc3\x83O"}
                                                    << QByteArray("JO\xc3\xa3O") << QStringList{"jo\xc3\xa3o"};
    // Neither ".." nor an empty name yields the parent or the folder itself.
    QTest::newRow("dot dot") << QStringList{"PED/"} << QByteArray("..") << QStringList{};
    QTest::newRow("empty name") << QStringList{"PED/"} << QByteArray("") << QStringList{};
}

void TstNoCasePath::lookupNoCase_foundMissingOrAmbiguous()
{
    QFETCH(QStringList, entries);
    QFETCH(QByteArray, asked);
    QFETCH(QStringList, expected);

    // A fresh, empty folder for each row, removed when tmp goes out of scope.
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    for (const QString &e : entries) {
        if (e.endsWith('/'))
            fs::create_directory(root / e.chopped(1).toStdString());
        else
            touch(root / e.toStdString());
    }

    const ped::NoCaseMatch match = ped::lookupNoCase(root, asked.toStdString());
    QStringList got;
    for (const fs::path &c : match.candidates) {
        // Candidates are full paths directly inside the folder that was searched.
        QCOMPARE(c.parent_path(), root);
        got << QString::fromStdString(c.filename().string());
    }
    QCOMPARE(got, expected);
    // Exactly one of the three holds: one candidate is found, none is missing, more than one is
    // ambiguous.
    QCOMPARE(match.found(), expected.size() == 1);
    QCOMPARE(match.missing(), expected.isEmpty());
    QCOMPARE(match.ambiguous(), expected.size() > 1);

    // The same answer from one listing of the folder.
    QCOMPARE(ped::FolderListing(root).find(asked.toStdString()).candidates, match.candidates);
}

void TstNoCasePath::lookupNoCase_unreadableFolderFindsNothing()
{
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    touch(root / "PEDIDO.pdb");
    // A folder that does not exist gives an empty match, not an exception.
    QVERIFY(ped::lookupNoCase(root / "missing", "PEDIDO.pdb").missing());
    // A file is no folder to look in.
    QVERIFY(ped::lookupNoCase(root / "PEDIDO.pdb", "x").missing());
    // names() quotes each candidate's file name and joins them with ", " in the order they are
    // held.
    const ped::NoCaseMatch twins{{root / "PEDIDO.pdb", root / "pedido.PDB"}};
    QCOMPARE(twins.names(), std::string("\"PEDIDO.pdb\", \"pedido.PDB\""));
}

// The Palm root holds "PED/Imp" in some spelling; a twin at any level makes
// the whole path ambiguous, with that level's spellings as candidates.
void TstNoCasePath::lookupPathNoCase_walksEachPart_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QStringList>("expected"); // relative to the root

    QTest::newRow("as written") << QStringList{"PED/Imp"} << "PED/Imp" << QStringList{"PED/Imp"};
    QTest::newRow("each part in another case") << QStringList{"ped/imp"} << "PED/IMP" << QStringList{"ped/imp"};
    // The "." parts are dropped, and "IMP" still finds "Imp".
    QTest::newRow("dot parts are skipped") << QStringList{"PED/Imp"} << "./PED/./IMP" << QStringList{"PED/Imp"};
    QTest::newRow("last part missing") << QStringList{"PED/Imp"} << "PED/New" << QStringList{};
    QTest::newRow("first part missing") << QStringList{"PALM/Imp"} << "PED/Imp" << QStringList{};
    QTest::newRow("twin last part") << QStringList{"PED/Imp", "PED/IMP"} << "PED/Imp"
                                    << QStringList{"PED/IMP", "PED/Imp"};
    // A twin at the first level stops the walk: the candidates are the two first-level folders,
    // not full paths.
    QTest::newRow("twin first part") << QStringList{"PED/Imp", "ped/Imp"} << "PED/IMP"
                                     << QStringList{"PED", "ped"};
    // Only the parts on the asked path are looked up, so twins next to it change nothing.
    QTest::newRow("twin beside the path is no matter") << QStringList{"PED/Imp", "PED/New", "PED/NEW"}
                                                       << "PED/Imp" << QStringList{"PED/Imp"};
}

void TstNoCasePath::lookupPathNoCase_walksEachPart()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, asked);
    QFETCH(QStringList, expected);

    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    for (const QString &f : folders)
        fs::create_directories(root / f.toStdString());

    QStringList expectedPaths;
    for (const QString &e : expected)
        expectedPaths << QString::fromStdString((root / e.toStdString()).string());

    ped::ListingCache cache;
    // Three runs: without a cache, with a cache that is empty and fills, and with the filled
    // cache. All three must give the same candidates.
    for (ped::ListingCache *listings : {static_cast<ped::ListingCache *>(nullptr), &cache, &cache}) {
        QStringList got;
        for (const fs::path &c : ped::lookupPathNoCase(root, asked.toStdString(), listings).candidates)
            got << QString::fromStdString(c.string());
        QCOMPARE(got, expectedPaths);
    }
}

// QTEST_GUILESS_MAIN runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TstNoCasePath)
#include "tst_nocase_path.moc"
