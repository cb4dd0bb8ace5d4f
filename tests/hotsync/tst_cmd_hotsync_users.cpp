// `ped06300 hotsync-users`, run as the operator runs it, over a real Palm
// Desktop folder.
#include "../support/cli_run.h"
#include "hotsync_fixture.h"

#include "import/import_folder_lock.h"

#include <QProcess>
#include <QTest>

#include <fstream>

using namespace hotsync_test;

namespace {

using cli_test::Run;

Run ped06300(const QStringList &args)
{
    return cli_test::run(QStringLiteral(PED06300_PATH), QStringList{"hotsync-users"} + args);
}

const QByteArray kHeader = "índice\tnome\tpasta\tarquivos de pedido no Backup\n";

// Ana: a "backup" folder holding two order files in other spellings, a
// folder named like the third and a database that is no order file.
// A malformed line. Beto: absolute folder, empty Backup. Carla: no Backup.
struct Layout {
    Desktop desktop;
    fs::path anaBackup = desktop.backupWith("ana", {"pedido.PDB", "PED.prc", "CLIENTE.pdb"}, "backup");
    fs::path betoBackup = desktop.backupWith("beto", {});
    Layout()
    {
        fs::create_directory(anaBackup / "ITEMPEDIDO.pdb");
        desktop.writeUsers("Ana\tana\nsem tabulacao\nBeto\t" + QByteArray::fromStdString((desktop.root / "beto").string()) +
                           "\nCarla\tcarla\n");
    }
    QByteArray path(const char *relative) const { return QByteArray::fromStdString((desktop.root / relative).string()); }
    fs::path imports = desktop.root / "PED" / "Imp";
    QStringList args() const { return {"--palm-desktop", QString::fromStdString(desktop.root.string())}; }
    // The clean-up, heeding the import folder's journals and lock.
    QStringList cleanArgs() const
    {
        fs::create_directories(imports);
        return args() << "--limpar" << "--importacao" << QString::fromStdString(imports.string());
    }
    QByteArray listing() const
    {
        return kHeader + "0\tAna\t" + path("ana") + "\tPED.prc,pedido.PDB\n" + "1\tBeto\t" + path("beto") + "\t-\n" +
               "2\tCarla\t" + path("carla") + "\t(sem pasta Backup)\n";
    }
};

} // namespace

class TstCmdHotSyncUsers : public QObject {
    Q_OBJECT
private slots:
    void usageErrors_data();
    void usageErrors();
    void listsUsersWithoutTouchingFiles();
    void missingDesktopFolderListsNoUser();
    void limparDeletesAndShowsEachFile();
    void limparExitsWithOneWhenAFileStays();
    void twinSpellingsAreShownAndKept();
    void limparKeepsAnUnfinishedImportsOrders();
    void limparWaitsForTheImportUnderWay();
    void listingReadsTheUsersFileOnce();
};

void TstCmdHotSyncUsers::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no arguments") << QStringList{};
    QTest::newRow("folder missing after option") << QStringList{"--palm-desktop"};
    QTest::newRow("empty folder") << QStringList{"--palm-desktop", ""};
    QTest::newRow("two folders") << QStringList{"--palm-desktop", "/a", "--palm-desktop=/b"};
    QTest::newRow("unknown option") << QStringList{"--palm-desktop", "/a", "--todos"};
    QTest::newRow("stray argument") << QStringList{"/a"};
    QTest::newRow("only --limpar") << QStringList{"--limpar"};
    QTest::newRow("--limpar without the import folder") << QStringList{"--palm-desktop", "/a", "--limpar"};
    QTest::newRow("empty import folder") << QStringList{"--palm-desktop", "/a", "--limpar", "--importacao", ""};
}

void TstCmdHotSyncUsers::usageErrors()
{
    QFETCH(QStringList, args);
    const Run r = ped06300(args);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY(r.err.endsWith('\n'));
    QVERIFY(r.err.startsWith("ped06300 hotsync-users: "));
}

void TstCmdHotSyncUsers::listsUsersWithoutTouchingFiles()
{
    Layout layout;
    const auto before = listTree(layout.desktop.root);
    const Run r = ped06300(layout.args());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, layout.listing());
    QCOMPARE(r.err, QByteArray("aviso: hotsync-users.txt, linha 2 ignorada: falta a tabulação entre o nome e a pasta\n"));
    QCOMPARE(listTree(layout.desktop.root), before);

    // The --palm-desktop=FOLDER spelling lists the same.
    QCOMPARE(ped06300({"--palm-desktop=" + layout.args().at(1)}).out, layout.listing());
}

void TstCmdHotSyncUsers::missingDesktopFolderListsNoUser()
{
    QTemporaryDir tmp;
    const QString missing = tmp.path() + "/palm-desktop";
    const Run r = ped06300({"--palm-desktop", missing});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, kHeader);
    QCOMPARE(r.err, "aviso: a pasta do Palm Desktop não existe: " + missing.toUtf8() + "\n");
}

void TstCmdHotSyncUsers::limparDeletesAndShowsEachFile()
{
    Layout layout;
    const Run r = ped06300(layout.cleanArgs());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, layout.listing() + "apagado\t" + layout.path("ana/backup/PED.prc") + "\n" + "apagado\t" +
                        layout.path("ana/backup/pedido.PDB") + "\n");
    QVERIFY(!fs::exists(layout.anaBackup / "PED.prc"));
    QVERIFY(!fs::exists(layout.anaBackup / "pedido.PDB"));
    QVERIFY(fs::is_directory(layout.anaBackup / "ITEMPEDIDO.pdb"));
    QVERIFY(fs::exists(layout.anaBackup / "CLIENTE.pdb"));
}

void TstCmdHotSyncUsers::limparExitsWithOneWhenAFileStays()
{
    Layout layout;
    ImmutableFile locked(layout.anaBackup / "pedido.PDB");
    if (!locked.isSet())
        QSKIP("this file system or user cannot make a file immutable, so no deletion can be made to fail");
    const Run r = ped06300(layout.cleanArgs());
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.contains("apagado\t" + layout.path("ana/backup/PED.prc") + "\n"));
    QVERIFY(r.out.contains("não apagado\t" + layout.path("ana/backup/pedido.PDB") + "\t"));
    QVERIFY(fs::exists(layout.anaBackup / "pedido.PDB"));
}

// Beto's Backup folder holds the orders twice, in two spellings; Carla has
// two Backup folders. The listing says so, and --limpar deletes none of them.
void TstCmdHotSyncUsers::twinSpellingsAreShownAndKept()
{
    Layout layout;
    writeFile(layout.betoBackup / "PEDIDO.pdb", "3 orders");
    writeFile(layout.betoBackup / "pedido.PDB", "1500 orders");
    writeFile(layout.betoBackup / "ITEMPEDIDO.pdb", "items");
    const fs::path carla = layout.desktop.root / "carla";
    writeFile(carla / "Backup" / "PEDIDO.pdb", "orders");
    writeFile(carla / "BACKUP" / "PEDIDO.pdb", "orders");
    const QByteArray betoColumn =
        "PEDIDO.pdb,pedido.PDB,ITEMPEDIDO.pdb (mais de uma grafia: a importação para e a limpeza não apaga nenhum deles)";
    const QByteArray listing = kHeader + "0\tAna\t" + layout.path("ana") + "\tPED.prc,pedido.PDB\n" + "1\tBeto\t"
                               + layout.path("beto") + "\t" + betoColumn + "\n" + "2\tCarla\t" + layout.path("carla")
                               + "\t(mais de uma pasta Backup: \"BACKUP\", \"Backup\")\n";

    const Run list = ped06300(layout.args());
    QCOMPARE(list.exitCode, 0);
    QCOMPARE(list.out, listing);

    const Run clean = ped06300(layout.cleanArgs());
    QCOMPARE(clean.exitCode, 1);
    const QList<QByteArray> lines = clean.out.mid(listing.size()).split('\n');
    QCOMPARE(lines.size(), 7); // six steps and the final newline
    QCOMPARE(lines[0], "apagado\t" + layout.path("ana/backup/PED.prc"));
    QCOMPARE(lines[1], "apagado\t" + layout.path("ana/backup/pedido.PDB"));
    QVERIFY2(lines[2].startsWith("mantido\t" + layout.path("beto/Backup/PEDIDO.pdb") + "\tmais de uma grafia"), lines[2]);
    QVERIFY2(lines[3].startsWith("mantido\t" + layout.path("beto/Backup/pedido.PDB") + "\t"), lines[3]);
    // The folder's other order file stays too: the import will need it.
    QVERIFY2(lines[4].startsWith("mantido\t" + layout.path("beto/Backup/ITEMPEDIDO.pdb") + "\tmais de uma grafia"),
             lines[4]);
    QVERIFY2(lines[5].startsWith("mantido\t" + layout.path("carla") + "\t"), lines[5]);
    QCOMPARE(readFile(layout.betoBackup / "PEDIDO.pdb"), QByteArray("3 orders"));
    QCOMPARE(readFile(layout.betoBackup / "pedido.PDB"), QByteArray("1500 orders"));
    QCOMPARE(readFile(layout.betoBackup / "ITEMPEDIDO.pdb"), QByteArray("items"));
    QVERIFY(fs::exists(carla / "Backup" / "PEDIDO.pdb"));
    QVERIFY(fs::exists(carla / "BACKUP" / "PEDIDO.pdb"));
}

// Each user's line takes three calls for the name and one for the folder;
// the listing, warnings included, reads the users file once.
void TstCmdHotSyncUsers::listingReadsTheUsersFileOnce()
{
    Layout layout;
    OpenCounter counter(layout.desktop.root / ped::hotsync::kUsersFileName);
    QVERIFY(counter.isWatching());
    const Run r = ped06300(layout.args());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, layout.listing());
    QCOMPARE(counter.opens(), 1);
}

// Ana's last import was cut off while it wrote the day's file: her orders
// stay for her next import to finish it, and the others' go as usual.
void TstCmdHotSyncUsers::limparKeepsAnUnfinishedImportsOrders()
{
    Layout layout;
    const fs::path beto = layout.betoBackup / "PEDIDO.pdb";
    std::ofstream(beto) << "orders";
    fs::create_directories(layout.imports);
    // Named as table PALM spells the handheld, in another case than the user.
    std::ofstream(layout.imports / "ANA_PEDIDOS.journal")
        << "begin " << std::string(32, 'b') << " 0 ANA_PEDIDOS_09122025.txt\n";
    const Run r = ped06300(layout.cleanArgs());
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.out.contains("mantido\t" + layout.path("ana/backup/pedido.PDB") + "\t"), r.out.constData());
    QVERIFY2(r.out.contains("interrompida"), r.out.constData());
    QVERIFY(fs::exists(layout.anaBackup / "pedido.PDB"));
    QVERIFY(fs::exists(layout.anaBackup / "PED.prc"));
    QVERIFY(!fs::exists(beto));
}

// An import under way holds the import folder: the clean-up waits a few
// seconds, then says who holds it and deletes nothing.
void TstCmdHotSyncUsers::limparWaitsForTheImportUnderWay()
{
    Layout layout;
    fs::create_directories(layout.imports);
    const ped::ImportFolderLock held(layout.imports.string(), "importação do palm Beto");
    const Run r = ped06300(layout.cleanArgs());
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("importação do palm Beto"), r.err.constData());
    QVERIFY(fs::exists(layout.anaBackup / "pedido.PDB"));
}

QTEST_GUILESS_MAIN(TstCmdHotSyncUsers)
#include "tst_cmd_hotsync_users.moc"
