// A user's name by index, folder by name and Backup folder, as the screen
// takes them, over a real users file and real folders.
#include "hotsync_fixture.h"

#include "hotsync/hotsync_users.h"

#include <QTest>

using namespace hotsync_test;
using namespace ped::hotsync;

class TstHotSyncUsers : public QObject {
    Q_OBJECT
private slots:
    void nameTakesAtMostCapacity_data();
    void nameTakesAtMostCapacity();
    void folderOfUser_data();
    void folderOfUser();
    void backupFolder_data();
    void backupFolder();
};

static std::string repeated(const std::string &piece, std::size_t length)
{
    std::string text;
    while (text.size() < length)
        text += piece;
    return text.substr(0, length);
}

void TstHotSyncUsers::nameTakesAtMostCapacity_data()
{
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("expectedLength"); // -1: empty name

    QTest::newRow("short name, validation") << 10 << 0 << 31 << 10;
    QTest::newRow("31 characters, validation") << 31 << 0 << 31 << 31;
    QTest::newRow("40 characters give 31") << 40 << 0 << 31 << 31;
    QTest::newRow("40 characters whole in the clean-up") << 40 << 0 << 201 << 40;
    QTest::newRow("250 characters give 201") << 250 << 0 << 201 << 201;
    QTest::newRow("index past the last user") << 10 << 2 << 201 << -1;
    QTest::newRow("negative index") << 10 << -1 << 201 << -1;
    QTest::newRow("capacity 0") << 10 << 0 << 0 << -1;
}

void TstHotSyncUsers::nameTakesAtMostCapacity()
{
    QFETCH(int, nameLength);
    QFETCH(int, index);
    QFETCH(int, capacity);
    QFETCH(int, expectedLength);

    const std::string name = repeated("Vendedor ", static_cast<std::size_t>(nameLength));
    Desktop desktop;
    desktop.writeUsers(QByteArray::fromStdString(name) + "\tv\nOutro\to\n");

    const std::string got = Nome_Usuario_HotSync(index, static_cast<std::int16_t>(capacity));
    if (expectedLength < 0)
        QCOMPARE(got, std::string());
    else
        QCOMPARE(got, name.substr(0, static_cast<std::size_t>(expectedLength)));
}

// A folder must come whole or not at all: cut at 201 characters it would
// name another folder, here one that really exists.
void TstHotSyncUsers::folderOfUser_data()
{
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<QString>("expected"); // "whole", "exact fit", "" (none)

    QTest::newRow("folder that fits") << QByteArray("Curto") << "whole";
    QTest::newRow("folder of exactly 201 characters") << QByteArray("Justo") << "exact fit";
    QTest::newRow("folder longer than 201 characters") << QByteArray("Longo") << "";
    QTest::newRow("unknown user") << QByteArray("Ninguem") << "";
    QTest::newRow("name cut to 31 of a longer user") << QByteArray(31, 'N') << "";
}

void TstHotSyncUsers::folderOfUser()
{
    QFETCH(QByteArray, asked);
    QFETCH(QString, expected);

    Desktop desktop;
    const std::string root = desktop.root.string() + "/";
    QVERIFY2(root.size() < 150, "the temporary folder leaves no room for the long folders");
    const std::string exactFit = root + repeated("j", 201 - root.size());
    const std::string cutPlace = root + repeated("k", 201 - root.size());
    const std::string tooLong = cutPlace + "-do-usuario";
    fs::create_directories(cutPlace);
    fs::create_directories(tooLong);
    desktop.writeUsers(QByteArray("Curto\tcurto\n") + "Justo\t" + QByteArray::fromStdString(exactFit) + "\n" +
                       "Longo\t" + QByteArray::fromStdString(tooLong) + "\n" + QByteArray(40, 'N') + "\tnn\n");

    const std::string got = Dir_Usuario_HotSync(asked.toStdString());
    if (expected == "whole")
        QCOMPARE(got, (desktop.root / "curto").string());
    else if (expected == "exact fit")
        QCOMPARE(got, exactFit);
    else
        QCOMPARE(got, std::string());
}

void TstHotSyncUsers::backupFolder_data()
{
    QTest::addColumn<QString>("entry"); // what the user folder holds
    QTest::addColumn<QString>("spelled"); // "" : NoUserFolder

    QTest::newRow("Backup") << "Backup" << "Backup";
    QTest::newRow("backup of a Linux sync tool") << "backup" << "backup";
    QTest::newRow("BACKUP") << "BACKUP" << "BACKUP";
    QTest::newRow("no Backup folder yet") << "" << "Backup";
    QTest::newRow("empty folder") << "-" << "";
}

void TstHotSyncUsers::backupFolder()
{
    QFETCH(QString, entry);
    QFETCH(QString, spelled);

    Desktop desktop;
    const fs::path user = desktop.root / "usuario";
    fs::create_directories(user);
    if (!entry.isEmpty() && entry != "-")
        fs::create_directory(user / entry.toStdString());

    if (spelled.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(NoUserFolder, Dir_Backup_HotSync(""));
        return;
    }
    QCOMPARE(Dir_Backup_HotSync(user.string()), user.string() + "/" + spelled.toStdString() + "/");
}

QTEST_APPLESS_MAIN(TstHotSyncUsers)
#include "tst_hotsync_users.moc"
