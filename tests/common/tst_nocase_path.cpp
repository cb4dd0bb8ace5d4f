// The case-insensitive lookup that every Palm Desktop name goes through.
#include "common/ascii_case.h"
#include "common/nocase_path.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>

namespace fs = std::filesystem;

class TstNoCasePath : public QObject {
    Q_OBJECT
private slots:
    void upperAZ_onlyTouchesAtoZ_data();
    void upperAZ_onlyTouchesAtoZ();
    void findNoCase_findsAnySpelling();
    void findNoCase_prefersExactSpelling();
    void resolveNoCase_walksEachComponent();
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
    QTest::newRow("empty") << QByteArray() << QByteArray() << true;
}

void TstNoCasePath::upperAZ_onlyTouchesAtoZ()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, equal);
    QCOMPARE(ped::equalsIgnoringCaseAZ(a.toStdString(), b.toStdString()), equal);
    QCOMPARE(ped::upperAZ("m\xe3o-x{z}"), std::string("M\xe3O-X{Z}"));
}

static void touch(const fs::path &p) { std::ofstream(p) << "x"; }

void TstNoCasePath::findNoCase_findsAnySpelling()
{
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    fs::create_directory(root / "backup");
    touch(root / "backup" / "pedido.PDB");

    auto backup = ped::findNoCase(root, "Backup");
    QVERIFY(backup);
    QCOMPARE(backup->filename().string(), std::string("backup"));
    auto file = ped::findNoCase(*backup, "PEDIDO.pdb");
    QVERIFY(file);
    QCOMPARE(file->filename().string(), std::string("pedido.PDB"));

    QVERIFY(!ped::findNoCase(root, "ITEMPEDIDO.pdb"));
    QVERIFY(!ped::findNoCase(root / "missing", "x"));
    QVERIFY(!ped::findNoCase(root, ".."));
    QCOMPARE(ped::pathNoCase(root, "New.txt"), root / "New.txt");
}

void TstNoCasePath::findNoCase_prefersExactSpelling()
{
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    touch(root / "pedido.pdb");
    touch(root / "PEDIDO.pdb");
    touch(root / "Pedido.PDB");
    QCOMPARE(ped::findNoCase(root, "Pedido.PDB")->filename().string(), std::string("Pedido.PDB"));
    // No exact spelling: the first in name order, so the choice never varies.
    QCOMPARE(ped::findNoCase(root, "pEDIDO.PDB")->filename().string(), std::string("PEDIDO.pdb"));
}

void TstNoCasePath::resolveNoCase_walksEachComponent()
{
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    fs::create_directories(root / "PED" / "Imp");
    auto imp = ped::resolveNoCase(root, "PED/IMP");
    QVERIFY(imp);
    QCOMPARE(*imp, root / "PED" / "Imp");
    QVERIFY(!ped::resolveNoCase(root, "PED/New"));
}

QTEST_GUILESS_MAIN(TstNoCasePath)
#include "tst_nocase_path.moc"
