// The clean-up of the Backup folders over real folders: what it deletes, in
// which order, and what it must leave alone.
#include "hotsync_fixture.h"

#include "hotsync/limpa_bkp.h"

#include <QTest>

#include <chrono>
#include <optional>

using namespace hotsync_test;
using namespace ped::hotsync;

namespace {

// "user:relative path" of every step, to compare order and content at once.
QStringList describe(const std::vector<CleanStep> &steps, const fs::path &root)
{
    QStringList out;
    for (const auto &s : steps)
        out << QString::number(s.userIndex) + ":" + QString::fromStdString(s.entry.lexically_relative(root).string());
    return out;
}

} // namespace

class TstLimpaBkp : public QObject {
    Q_OBJECT
private slots:
    void noUsersTouchesNoFile_data();
    void noUsersTouchesNoFile();
    void deletesOrderFilesInIndexOrder_data();
    void deletesOrderFilesInIndexOrder();
    void leavesWhatIsNotAnOrderFile_data();
    void leavesWhatIsNotAnOrderFile();
    void backupFolderThatIsALinkIsCleared();
    void undeletableFileStaysAndTheRestGoesOn_data();
    void undeletableFileStaysAndTheRestGoesOn();
    void twinsAreLeftAlone_data();
    void twinsAreLeftAlone();
    void copiedDatabaseGoesOnlyWhileUnchanged_data();
    void copiedDatabaseGoesOnlyWhileUnchanged();
    void readsTheUsersFileOnce();
    void usersFileRewrittenMidwayChangesNothingOfThisCleanUp();
};

// Each row leaves a Backup folder full of order files where a user would have
// it; with no valid user, nothing may change anywhere below the desktop.
void TstLimpaBkp::noUsersTouchesNoFile_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("desktop folder missing") << "no folder" << QByteArray();
    QTest::newRow("users file missing") << "no file" << QByteArray();
    QTest::newRow("users file empty") << "file" << QByteArray();
    QTest::newRow("users file malformed") << "file" << QByteArray("vendedor01 vendedor01\n\tvendedor01\n");
    QTest::newRow("user whose folder does not fit") << "file" << QByteArray("long");
}

void TstLimpaBkp::noUsersTouchesNoFile()
{
    QFETCH(QString, layout);
    QFETCH(QByteArray, content);

    Desktop desktop;
    desktop.backupWith("vendedor01", {"PED.prc", "PEDIDO.pdb", "ITEMPEDIDO.pdb"});
    if (content == "long") {
        // Cut at 201 characters this folder would be the one above, whose
        // Backup folder must not be cleared in its name.
        const std::string root = desktop.root.string() + "/";
        const std::string prefix(201 - root.size(), 'p');
        desktop.backupWith(prefix, {"PEDIDO.pdb"});
        desktop.backupWith(prefix + "-longo", {"PEDIDO.pdb"});
        content = "Longo\t" + QByteArray::fromStdString(root + prefix + "-longo") + "\n";
    }
    if (layout == "file")
        desktop.writeUsers(content);
    else if (layout == "no file")
        desktop.use();
    else
        PltSetDesktopFolder((desktop.root / "not-installed").c_str());

    const auto before = listTree(desktop.root);
    const auto steps = LimpaBKP();
    QCOMPARE(steps.size(), std::size_t(0));
    QCOMPARE(listTree(desktop.root), before);
}

// Three users; per user the files its Backup folder holds before the
// clean-up. Every order file goes, in index order and, within a folder, in
// the order PED.prc, PEDIDO.pdb, ITEMPEDIDO.pdb; other files stay.
void TstLimpaBkp::deletesOrderFilesInIndexOrder_data()
{
    QTest::addColumn<QStringList>("backupNames");     // per user
    QTest::addColumn<QList<QStringList>>("files");    // per user
    QTest::addColumn<QStringList>("expectedSteps");

    const QStringList plain{"Backup", "Backup", "Backup"};
    QTest::newRow("all, none, ITEMPEDIDO.pdb only")
        << plain
        << QList<QStringList>{{"PED.prc", "PEDIDO.pdb", "ITEMPEDIDO.pdb"}, {}, {"ITEMPEDIDO.pdb"}}
        << QStringList{"0:u0/Backup/PED.prc", "0:u0/Backup/PEDIDO.pdb", "0:u0/Backup/ITEMPEDIDO.pdb",
                       "2:u2/Backup/ITEMPEDIDO.pdb"};
    QTest::newRow("none, none, all")
        << plain << QList<QStringList>{{}, {}, {"ITEMPEDIDO.pdb", "PEDIDO.pdb", "PED.prc"}}
        << QStringList{"2:u2/Backup/PED.prc", "2:u2/Backup/PEDIDO.pdb", "2:u2/Backup/ITEMPEDIDO.pdb"};
    QTest::newRow("mixed case of files and Backup folders")
        << QStringList{"backup", "BACKUP", "Backup"}
        << QList<QStringList>{{"ped.PRC", "pedido.PDB"}, {"ItemPedido.Pdb"}, {"Ped.Prc"}}
        << QStringList{"0:u0/backup/ped.PRC", "0:u0/backup/pedido.PDB", "1:u1/BACKUP/ItemPedido.Pdb",
                       "2:u2/Backup/Ped.Prc"};
}

void TstLimpaBkp::deletesOrderFilesInIndexOrder()
{
    QFETCH(QStringList, backupNames);
    QFETCH(QList<QStringList>, files);
    QFETCH(QStringList, expectedSteps);

    Desktop desktop;
    // Other files a HotSync leaves, near-namesakes included, must survive.
    const QStringList others{"CLIENTE.pdb", "PEDIDO.pdb.bak", "PED.pdb", "XPEDIDO.pdb", "ITEMPEDIDO"};
    for (int u = 0; u < 3; ++u) {
        const fs::path backup = desktop.root / ("u" + std::to_string(u)) / backupNames[u].toStdString();
        fs::create_directories(backup);
        for (const auto &f : files[u])
            writeFile(backup / f.toStdString(), "x");
        for (const auto &f : others)
            writeFile(backup / f.toStdString(), "keep");
    }
    desktop.writeUsers("Ana\tu0\nBeto\tu1\nCarla\tu2\n");

    const auto steps = LimpaBKP();
    QCOMPARE(describe(steps, desktop.root), expectedSteps);
    for (const auto &s : steps) {
        QVERIFY2(!s.error, s.error.message().c_str());
        QVERIFY(!fs::exists(fs::symlink_status(s.entry)));
    }
    for (int u = 0; u < 3; ++u) {
        const fs::path backup = desktop.root / ("u" + std::to_string(u)) / backupNames[u].toStdString();
        QStringList left;
        for (const auto &e : fs::directory_iterator(backup))
            left << QString::fromStdString(e.path().filename().string());
        left.sort();
        QStringList expectedLeft = others;
        expectedLeft.sort();
        QCOMPARE(left, expectedLeft);
        for (const auto &f : others)
            QCOMPARE(readFile(backup / f.toStdString()), QByteArray("keep"));
    }
}

// An entry bearing an order file's name that is no file: it stays. A link to
// a file elsewhere: the link goes, the file it points to stays.
void TstLimpaBkp::leavesWhatIsNotAnOrderFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("entryStays");

    QTest::newRow("folder named PED.prc") << "folder" << "PED.prc" << true;
    QTest::newRow("folder named pedido.pdb") << "folder" << "pedido.pdb" << true;
    QTest::newRow("link to a folder") << "link to folder" << "PEDIDO.pdb" << true;
    QTest::newRow("dangling link") << "dangling link" << "ITEMPEDIDO.pdb" << true;
    QTest::newRow("link to a file elsewhere") << "link to file" << "PEDIDO.pdb" << false;
}

void TstLimpaBkp::leavesWhatIsNotAnOrderFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(bool, entryStays);

    Desktop desktop;
    const fs::path backup = desktop.backupWith("u0", {});
    const fs::path entry = backup / name.toStdString();
    const fs::path elsewhere = desktop.root / "elsewhere";
    fs::create_directories(elsewhere);
    writeFile(elsewhere / "PEDIDO.pdb", "orders of someone else");
    if (kind == "folder") {
        fs::create_directory(entry);
        writeFile(entry / "inside", "x");
    } else if (kind == "link to folder") {
        fs::create_directory_symlink(elsewhere, entry);
    } else if (kind == "dangling link") {
        fs::create_symlink(desktop.root / "gone", entry);
    } else {
        fs::create_symlink(elsewhere / "PEDIDO.pdb", entry);
    }
    desktop.writeUsers("Ana\tu0\n");

    const auto steps = LimpaBKP();
    QCOMPARE(fs::exists(fs::symlink_status(entry)), entryStays);
    QCOMPARE(steps.size(), std::size_t(entryStays ? 0 : 1));
    // Whatever the entry was, nothing outside the Backup folder changed.
    QCOMPARE(readFile(elsewhere / "PEDIDO.pdb"), QByteArray("orders of someone else"));
    if (kind == "folder")
        QVERIFY(fs::exists(entry / "inside"));
}

// A Backup folder that is a link (to another disk, say) is where the import
// reads the orders from, so it is where the clean-up clears them.
void TstLimpaBkp::backupFolderThatIsALinkIsCleared()
{
    Desktop desktop;
    const fs::path target = desktop.root / "outro-disco" / "ana";
    fs::create_directories(target);
    for (const char *f : {"PED.prc", "PEDIDO.pdb", "ITEMPEDIDO.pdb", "CLIENTE.pdb"})
        writeFile(target / f, "x");
    fs::create_directories(desktop.root / "u0");
    fs::create_directory_symlink(target, desktop.root / "u0" / "Backup");
    desktop.writeUsers("Ana\tu0\n");

    const auto steps = LimpaBKP();
    QCOMPARE(describe(steps, desktop.root),
             (QStringList{"0:u0/Backup/PED.prc", "0:u0/Backup/PEDIDO.pdb", "0:u0/Backup/ITEMPEDIDO.pdb"}));
    QVERIFY(fs::is_symlink(desktop.root / "u0" / "Backup"));
    QVERIFY(!fs::exists(target / "PEDIDO.pdb"));
    QVERIFY(fs::exists(target / "CLIENTE.pdb"));
}

void TstLimpaBkp::undeletableFileStaysAndTheRestGoesOn_data()
{
    QTest::addColumn<bool>("immutable"); // the file system refuses, or the deletion is refused
    QTest::newRow("immutable file") << true;
    QTest::newRow("deletion refused") << false;
}

// Refuses to delete the first user's PEDIDO.pdb, as a file in use would.
static void refusePedidoOfFirstUser(const fs::path &entry, std::error_code &error)
{
    if (entry.filename() == "PEDIDO.pdb" && entry.parent_path().parent_path().filename() == "u0")
        error = std::make_error_code(std::errc::operation_not_permitted);
    else
        ped::hotsync::removeEntry(entry, error);
}

void TstLimpaBkp::undeletableFileStaysAndTheRestGoesOn()
{
    QFETCH(bool, immutable);
    Desktop desktop;
    const fs::path first = desktop.backupWith("u0", {"PED.prc", "PEDIDO.pdb", "ITEMPEDIDO.pdb"});
    const fs::path second = desktop.backupWith("u1", {"PED.prc", "PEDIDO.pdb", "ITEMPEDIDO.pdb"});
    desktop.writeUsers("Ana\tu0\nBeto\tu1\n");

    std::optional<ImmutableFile> locked;
    if (immutable) {
        locked.emplace(first / "PEDIDO.pdb");
        if (!locked->isSet())
            QSKIP("this file system or user cannot make a file immutable; the refused deletion stands in");
    }

    const auto steps = immutable ? LimpaBKP() : LimpaBKP({}, {}, refusePedidoOfFirstUser);
    QCOMPARE(describe(steps, desktop.root),
             (QStringList{"0:u0/Backup/PED.prc", "0:u0/Backup/PEDIDO.pdb", "0:u0/Backup/ITEMPEDIDO.pdb",
                          "1:u1/Backup/PED.prc", "1:u1/Backup/PEDIDO.pdb", "1:u1/Backup/ITEMPEDIDO.pdb"}));
    QVERIFY(steps[1].error);
    QVERIFY(fs::exists(first / "PEDIDO.pdb"));
    for (std::size_t i : {0, 2, 3, 4, 5})
        QVERIFY2(!steps[i].error, steps[i].error.message().c_str());
    QVERIFY(!fs::exists(first / "PED.prc"));
    QVERIFY(!fs::exists(first / "ITEMPEDIDO.pdb"));
    for (const char *f : {"PED.prc", "PEDIDO.pdb", "ITEMPEDIDO.pdb"})
        QVERIFY(!fs::exists(second / f));
}

// Where a name has two spellings, neither is the one the import would take:
// every order file of that folder stays (the import will want the others
// once the clerk keeps one spelling), and so does every file of a user whose
// folder cannot be told. Carla's folder, always plain, shows that the
// clean-up goes on.
// Steps are "-" deleted or "=" kept, then "user:entry below the desktop".
void TstLimpaBkp::twinsAreLeftAlone_data()
{
    QTest::addColumn<QByteArray>("users");
    QTest::addColumn<QStringList>("entries"); // below the desktop; "/" at the end: a folder
    QTest::addColumn<QStringList>("expectedSteps");

    // Beto has no folder yet.
    const QByteArray anaAndCarla = "Ana\tu0\nBeto\tu1\nCarla\tu2\n";
    const QStringList carla{"u2/Backup/PED.prc", "u2/Backup/PEDIDO.pdb", "u2/Backup/ITEMPEDIDO.pdb"};
    const QStringList carlaGoes{"- 2:u2/Backup/PED.prc", "- 2:u2/Backup/PEDIDO.pdb", "- 2:u2/Backup/ITEMPEDIDO.pdb"};

    QTest::newRow("PEDIDO.pdb beside pedido.PDB")
        << anaAndCarla
        << (QStringList{"u0/Backup/PED.prc", "u0/Backup/PEDIDO.pdb", "u0/Backup/pedido.PDB",
                        "u0/Backup/ITEMPEDIDO.pdb"} + carla)
        << (QStringList{"= 0:u0/Backup/PED.prc", "= 0:u0/Backup/PEDIDO.pdb", "= 0:u0/Backup/pedido.PDB",
                        "= 0:u0/Backup/ITEMPEDIDO.pdb"} + carlaGoes);
    QTest::newRow("three spellings of ITEMPEDIDO.pdb, none as written")
        << anaAndCarla
        << (QStringList{"u0/Backup/ItemPedido.pdb", "u0/Backup/itempedido.pdb", "u0/Backup/ITEMPEDIDO.PDB"} + carla)
        << (QStringList{"= 0:u0/Backup/ITEMPEDIDO.PDB", "= 0:u0/Backup/ItemPedido.pdb",
                        "= 0:u0/Backup/itempedido.pdb"} + carlaGoes);
    QTest::newRow("PED.prc twins, the databases stay too")
        << anaAndCarla
        << (QStringList{"u0/Backup/PED.prc", "u0/Backup/ped.prc", "u0/Backup/PEDIDO.pdb"} + carla)
        << (QStringList{"= 0:u0/Backup/PED.prc", "= 0:u0/Backup/ped.prc", "= 0:u0/Backup/PEDIDO.pdb"} + carlaGoes);
    QTest::newRow("a file beside a folder of its name")
        << anaAndCarla << (QStringList{"u0/Backup/PEDIDO.pdb", "u0/Backup/pedido.pdb/"} + carla)
        << (QStringList{"= 0:u0/Backup/PEDIDO.pdb"} + carlaGoes);
    QTest::newRow("two Backup folders")
        << anaAndCarla << (QStringList{"u0/Backup/PEDIDO.pdb", "u0/backup/PEDIDO.pdb"} + carla)
        << (QStringList{"= 0:u0"} + carlaGoes);
    QTest::newRow("user folder in two spellings")
        << QByteArray("Ana\tusuarios/ana\nBeto\tu1\nCarla\tu2\n")
        << (QStringList{"usuarios/ana/Backup/PEDIDO.pdb", "usuarios/ANA/Backup/PEDIDO.pdb"} + carla)
        << (QStringList{"= 0:usuarios"} + carlaGoes);
    QTest::newRow("two users of one name")
        << QByteArray("Ana\tu0\nANA\tu1\nCarla\tu2\n")
        << (QStringList{"u0/Backup/PEDIDO.pdb", "u1/Backup/PEDIDO.pdb"} + carla)
        << (QStringList{"= 0:", "= 1:"} + carlaGoes);
}

void TstLimpaBkp::twinsAreLeftAlone()
{
    QFETCH(QByteArray, users);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, expectedSteps);

    Desktop desktop;
    for (const QString &e : entries) {
        if (e.endsWith('/'))
            fs::create_directories(desktop.root / e.chopped(1).toStdString());
        else
            writeFile(desktop.root / e.toStdString(), "orders of " + e.toUtf8());
    }
    desktop.writeUsers(users);
    const auto before = listTree(desktop.root);

    const auto steps = LimpaBKP();
    QStringList got;
    std::set<std::string> deleted;
    for (const auto &s : steps) {
        QVERIFY2(!s.error, s.error.message().c_str());
        QCOMPARE(s.deleted(), s.keptBecause.empty());
        got << QString(s.deleted() ? "- " : "= ") + QString::number(s.userIndex) + ":"
                   + QString::fromStdString(s.entry.empty() ? std::string() : s.entry.lexically_relative(desktop.root).string());
        if (s.deleted())
            deleted.insert(s.entry.lexically_relative(desktop.root).string());
    }
    QCOMPARE(got, expectedSteps);

    // What was not deleted is still there, byte for byte.
    std::set<std::string> expectedLeft;
    for (const auto &e : before)
        if (!deleted.count(e))
            expectedLeft.insert(e);
    QCOMPARE(listTree(desktop.root), expectedLeft);
    for (const QString &e : entries) {
        const fs::path file = desktop.root / e.toStdString();
        if (!e.endsWith('/') && fs::exists(file))
            QCOMPARE(readFile(file), "orders of " + e.toUtf8());
    }
}

// After an import, the two databases it copied from Ana's folder go only
// while they are the files it copied: a HotSync that landed since (a new
// file, a rewrite, another spelling) stays for the next import. Carla's
// databases, never copied, go as always.
void TstLimpaBkp::copiedDatabaseGoesOnlyWhileUnchanged_data()
{
    QTest::addColumn<QString>("hotSync");
    QTest::addColumn<QStringList>("left"); // Ana's Backup folder afterwards

    QTest::newRow("nothing since the copy") << "" << QStringList{};
    QTest::newRow("rewritten in place, same size, later") << "rewrite" << QStringList{"PEDIDO.pdb"};
    QTest::newRow("replaced by a new file") << "replace" << QStringList{"PEDIDO.pdb"};
    QTest::newRow("grown") << "append" << QStringList{"PEDIDO.pdb"};
    QTest::newRow("written again in another case") << "respell" << QStringList{"pedido.PDB"};
    QTest::newRow("deleted") << "delete" << QStringList{};
}

void TstLimpaBkp::copiedDatabaseGoesOnlyWhileUnchanged()
{
    QFETCH(QString, hotSync);
    QFETCH(QStringList, left);

    Desktop desktop;
    const fs::path ana = desktop.root / "u0/Backup";
    const fs::path carla = desktop.root / "u2/Backup";
    for (const fs::path &backup : {ana, carla})
        for (const char *f : {"PED.prc", "PEDIDO.pdb", "ITEMPEDIDO.pdb"})
            writeFile(backup / f, QByteArray("first HotSync of ") + f);
    desktop.writeUsers("Ana\tu0\nCarla\tu2\n");
    ped::CopiedFiles copied;
    for (const char *f : {"PEDIDO.pdb", "ITEMPEDIDO.pdb"})
        copied.push_back({ana / f, *ped::fileIdentity(ana / f)});

    const fs::path orders = ana / "PEDIDO.pdb";
    const QByteArray second = "next HotSync's PEDIDO";
    if (hotSync == "rewrite") {
        const auto when = fs::last_write_time(orders);
        writeFile(orders, QByteArray("FIRST HOTSYNC OF PEDIDO.pdb"));
        fs::last_write_time(orders, when + std::chrono::seconds(1));
    } else if (hotSync == "replace") {
        writeFile(ana / "new.tmp", "FIRST HOTSYNC OF PEDIDO.pdb");
        fs::rename(ana / "new.tmp", orders);
    } else if (hotSync == "append") {
        std::ofstream(orders, std::ios::app) << "more";
    } else if (hotSync == "respell") {
        fs::remove(orders);
        writeFile(ana / "pedido.PDB", second);
    } else if (hotSync == "delete") {
        fs::remove(orders);
    }

    for (const auto &step : LimpaBKP(copied))
        QVERIFY2(!step.error, step.error.message().c_str());
    QStringList anaLeft;
    for (const auto &entry : fs::directory_iterator(ana))
        anaLeft << QString::fromStdString(entry.path().filename().string());
    anaLeft.sort();
    QCOMPARE(anaLeft, left);
    QVERIFY(fs::is_empty(carla));
}

// The clean-up asks for each user's name three times and for its folder once;
// all of it comes from one reading of the users file.
void TstLimpaBkp::readsTheUsersFileOnce()
{
    Desktop desktop;
    QByteArray users;
    for (int u = 0; u < 20; ++u) {
        desktop.backupWith("u" + std::to_string(u), {"PED.prc", "PEDIDO.pdb", "ITEMPEDIDO.pdb"});
        users += "Vendedor " + QByteArray::number(u) + "\tu" + QByteArray::number(u) + "\n";
    }
    desktop.writeUsers(users);
    OpenCounter counter(desktop.root / kUsersFileName);
    QVERIFY(counter.isWatching());

    QCOMPARE(LimpaBKP().size(), std::size_t(60));
    QCOMPARE(counter.opens(), 1);
    // The next clean-up reads the file again: a HotSync may have added a user.
    QCOMPARE(LimpaBKP().size(), std::size_t(0));
    QCOMPARE(counter.opens(), 1);
}

namespace {

fs::path usersFileToRewrite;

// Deletes as the clean-up does, and at its first deletion rewrites the users
// file as a tool of the Palm Desktop might: the first user is gone.
void removeAndRewriteUsers(const fs::path &entry, std::error_code &error)
{
    if (!usersFileToRewrite.empty()) {
        writeFile(usersFileToRewrite, "Beto\tu1\n");
        usersFileToRewrite.clear();
    }
    removeEntry(entry, error);
}

} // namespace

// Indexes only mean something within one reading: a file rewritten during
// the clean-up must not shift the users under it (Beto, index 1 when the
// clean-up began, would have been asked for at an index that no longer is).
void TstLimpaBkp::usersFileRewrittenMidwayChangesNothingOfThisCleanUp()
{
    Desktop desktop;
    desktop.backupWith("u0", {"PEDIDO.pdb"});
    desktop.backupWith("u1", {"PEDIDO.pdb"});
    desktop.writeUsers("Ana\tu0\nBeto\tu1\n");
    usersFileToRewrite = desktop.root / kUsersFileName;

    const auto steps = LimpaBKP({}, {}, removeAndRewriteUsers);
    QCOMPARE(describe(steps, desktop.root), (QStringList{"0:u0/Backup/PEDIDO.pdb", "1:u1/Backup/PEDIDO.pdb"}));
    QVERIFY(usersFileToRewrite.empty());
    QCOMPARE(readFile(desktop.root / kUsersFileName), QByteArray("Beto\tu1\n"));

    // The next clean-up sees the rewritten file.
    desktop.backupWith("u0", {"PEDIDO.pdb"});
    desktop.backupWith("u1", {"PEDIDO.pdb"});
    QCOMPARE(describe(LimpaBKP(), desktop.root), QStringList{"0:u1/Backup/PEDIDO.pdb"});
}

QTEST_APPLESS_MAIN(TstLimpaBkp)
#include "tst_limpa_bkp.moc"
