// A user's name by index, folder by name and Backup folder, as the screen
// takes them, over a real users file and real folders.
#include "hotsync_fixture.h"

#include "hotsync/hotsync_users.h"

#include <QTest>

using namespace hotsync_test;
using namespace ped::hotsync;

// Each test builds a fresh Desktop fixture and writes its users file before calling the library,
// so no test sees users or folders left by another.
class TstHotSyncUsers : public QObject {
    Q_OBJECT
private slots:
    void nameTakesAtMostCapacity_data();
    void nameTakesAtMostCapacity();
    void handheldNameIsAUser_data();
    void handheldNameIsAUser();
    void validationReadsTheUsersFileOnce();
    void folderOfUser_data();
    void folderOfUser();
    void folderOfAmbiguousUser_data();
    void folderOfAmbiguousUser();
    void backupFolder_data();
    void backupFolder();
};

// Appends whole copies of piece until the text reaches length, then cuts to exactly length:
// "Vendedor " (9 characters) asked for 40 gives five copies, 45 characters, cut to 40. A length of
// 0 returns an empty string.
static std::string repeated(const std::string &piece, std::size_t length)
{
    std::string text;
    while (text.size() < length)
        text += piece;
    return text.substr(0, length);
}

// capacity is the caller's limit in characters, and the name comes back cut to it, with no room
// kept for a terminator: 40 characters in 31 give 31, and 250 in 201 give 201.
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
    // The users file holds two users, so index 2 is one past the last.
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

    // The name is built from repeated pieces, so a cut at 31 or 201 falls inside a word and a
    // wrong cut length shows in the comparison.
    const std::string name = repeated("Vendedor ", static_cast<std::size_t>(nameLength));
    Desktop desktop;
    // The second user, "Outro", makes index 1 valid and index 2 the first index past the end.
    desktop.writeUsers(QByteArray::fromStdString(name) + "\tv\nOutro\to\n");

    const std::string got = Nome_Usuario_HotSync(index, static_cast<std::int16_t>(capacity));
    if (expectedLength < 0)
        QCOMPARE(got, std::string());
    else
        QCOMPARE(got, name.substr(0, static_cast<std::size_t>(expectedLength)));
}

// The Palm validation: a..z in any case, nothing trimmed, at most 31
// characters of a user's name.
void TstHotSyncUsers::handheldNameIsAUser_data()
{
    QTest::addColumn<QByteArray>("users");
    QTest::addColumn<QByteArray>("handheld");
    QTest::addColumn<bool>("isUser");

    // Only ASCII letters fold case: in the last user's name the 8-bit byte must match byte for
    // byte, while the letters around it may change case.
    const QByteArray three = "Ana\ta\nVENDEDOR01\tv\nJo\xe3o\tj\n";
    QTest::newRow("same spelling") << three << QByteArray("VENDEDOR01") << true;
    QTest::newRow("a..z in another case") << three << QByteArray("vendedor01") << true;
    QTest::newRow("the last user") << three << QByteArray("JO\xe3O") << true;
    QTest::newRow("accented letter in another case") << three << QByteArray("JO\xc3O") << false;
    QTest::newRow("trailing blank") << three << QByteArray("Ana ") << false;
    QTest::newRow("no users") << QByteArray() << QByteArray("Ana") << false;
    // The user of 40 'N' is compared by its first 31 characters, so 31 'n' match after case
    // folding; a 40-character handheld name is never equal to that 31-character cut.
    const QByteArray longName(40, 'N');
    QTest::newRow("a 40-character user passes with its first 31")
        << "Curto\tc\n" + longName + "\tn\n" << QByteArray(31, 'n') << true;
    QTest::newRow("a 40-character handheld never passes")
        << "Curto\tc\n" + longName + "\tn\n" << longName << false;
}

void TstHotSyncUsers::handheldNameIsAUser()
{
    QFETCH(QByteArray, users);
    QFETCH(QByteArray, handheld);
    QFETCH(bool, isUser);

    Desktop desktop;
    desktop.writeUsers(users);
    QCOMPARE(isHotSyncUser(handheld.toStdString()), isUser);
}

// A handheld that is no user makes the validation ask for every name, three
// calls each: one reading of the users file serves them all.
void TstHotSyncUsers::validationReadsTheUsersFileOnce()
{
    // With 50 users and a handheld name that matches none, the validation asks for all 50 names,
    // which makes repeated readings of the file easy to count.
    Desktop desktop;
    QByteArray users;
    for (int u = 0; u < 50; ++u)
        users += "Vendedor " + QByteArray::number(u) + "\tu" + QByteArray::number(u) + "\n";
    desktop.writeUsers(users);
    OpenCounter counter(desktop.root / ped::hotsync::kUsersFileName);
    // If the counter cannot watch the file, the counts below would prove nothing, so the test
    // stops here.
    QVERIFY(counter.isWatching());

    QVERIFY(!isHotSyncUser("Ninguem"));
    // The count stays at 1 through the failed validation, a successful one and a folder lookup.
    QCOMPARE(counter.opens(), 1);
    QVERIFY(isHotSyncUser("VENDEDOR 49"));
    QCOMPARE(counter.opens(), 1);
    // The relative folder "u49" comes back joined below the desktop folder.
    QCOMPARE(Dir_Usuario_HotSync("VENDEDOR 49"), (desktop.root / "u49").string());
    QCOMPARE(counter.opens(), 1);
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
    // Asking with 31 'N' does not reach the user of 40 'N': a folder lookup needs the whole name,
    // unlike the 31-character validation.
    QTest::newRow("name cut to 31 of a longer user") << QByteArray(31, 'N') << "";
}

void TstHotSyncUsers::folderOfUser()
{
    QFETCH(QByteArray, asked);
    QFETCH(QString, expected);

    Desktop desktop;
    const std::string root = desktop.root.string() + "/";
    // At least 51 characters must stay free so that the 'j' and 'k' paths below can be padded out
    // to 201.
    QVERIFY2(root.size() < 150, "the temporary folder leaves no room for the long folders");
    // Padding fills the path to exactly 201 characters: a root of 40 characters takes 161 'j'.
    // tooLong adds 11 characters to cutPlace, so a cut at 201 would yield cutPlace, a folder
    // created on disk.
    const std::string exactFit = root + repeated("j", 201 - root.size());
    const std::string cutPlace = root + repeated("k", 201 - root.size());
    const std::string tooLong = cutPlace + "-do-usuario";
    fs::create_directories(cutPlace);
    fs::create_directories(tooLong);
    // Four users: a short relative folder, the exact-fit path, the too-long path, and a
    // 40-character name whose folder is "nn".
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

// Two users answer to one name, or the user's folder lies on disk in two
// spellings: no folder is given, and the error says what was found.
void TstHotSyncUsers::folderOfAmbiguousUser_data()
{
    QTest::addColumn<QByteArray>("users");
    QTest::addColumn<QByteArray>("asked");
    // An empty list means the ambiguity lies between users; otherwise it lists the spellings that
    // lie on disk.
    QTest::addColumn<QStringList>("candidates"); // below the desktop folder

    // Under a..z folding, "Ana" matches both "ana" and "ANA", and even the exact spelling "ANA" is
    // still ambiguous.
    QTest::newRow("two users, names differing in case")
        << QByteArray("ana\tf1\nANA\tf2\n") << QByteArray("Ana") << QStringList{};
    QTest::newRow("two users, one spelt as asked")
        << QByteArray("ana\tf1\nANA\tf2\n") << QByteArray("ANA") << QStringList{};
    QTest::newRow("the same name twice") << QByteArray("Ana\tf1\nAna\tf2\n") << QByteArray("Ana") << QStringList{};
    QTest::newRow("folder in two spellings") << QByteArray("Ana\tpalm/ana\n") << QByteArray("Ana")
                                             << QStringList{"palm/ANA", "palm/ana"};
    QTest::newRow("a parent folder in two spellings") << QByteArray("Ana\tpalm/ana\n") << QByteArray("Ana")
                                                      << QStringList{"PALM", "palm"};
}

void TstHotSyncUsers::folderOfAmbiguousUser()
{
    QFETCH(QByteArray, users);
    QFETCH(QByteArray, asked);
    QFETCH(QStringList, candidates);

    Desktop desktop;
    for (const QString &c : candidates)
        fs::create_directories(desktop.root / (c.contains('/') ? c : c + "/ana").toStdString());
    desktop.writeUsers(users);

    // Any folder returned fails the test; only AmbiguousName is expected.
    try {
        const std::string folder = Dir_Usuario_HotSync(asked.toStdString());
        QFAIL(("a folder was given: " + folder).c_str());
    } catch (const AmbiguousName &e) {
        std::vector<fs::path> expected;
        for (const QString &c : candidates)
            expected.push_back(desktop.root / c.toStdString());
        // The vector comparison checks order as well as content, and the data lists the candidates
        // in ascending byte order ("palm/ANA" before "palm/ana", "PALM" before "palm").
        QCOMPARE(e.candidates(), expected);
        const QString text = QString::fromUtf8(e.what());
        // The message carries the users phrase when there are no candidates and the spellings
        // phrase otherwise.
        QVERIFY2(text.contains(candidates.isEmpty() ? "mais de um usuário" : "mais de uma grafia"), e.what());
        for (const QString &c : candidates)
            QVERIFY2(text.contains("\"" + c.section('/', -1) + "\""), e.what());
    }
}

void TstHotSyncUsers::backupFolder_data()
{
    QTest::addColumn<QString>("entry"); // what the user folder holds ("|" between two)
    // An entry of "" or "-" creates nothing in the user folder.
    QTest::addColumn<QString>("spelled"); // "" : NoUserFolder; "?": AmbiguousName

    QTest::newRow("Backup") << "Backup" << "Backup";
    QTest::newRow("backup of a Linux sync tool") << "backup" << "backup";
    QTest::newRow("BACKUP") << "BACKUP" << "BACKUP";
    // With no Backup folder in the user folder, the spelling "Backup" is given.
    QTest::newRow("no Backup folder yet") << "" << "Backup";
    // An empty spelling makes the test pass an empty user-folder path, which must throw
    // NoUserFolder.
    QTest::newRow("empty folder") << "-" << "";
    QTest::newRow("Backup beside backup") << "Backup|backup" << "?";
}

void TstHotSyncUsers::backupFolder()
{
    QFETCH(QString, entry);
    QFETCH(QString, spelled);

    Desktop desktop;
    const fs::path user = desktop.root / "usuario";
    fs::create_directories(user);
    if (!entry.isEmpty() && entry != "-")
        for (const QString &e : entry.split('|'))
            fs::create_directory(user / e.toStdString());

    if (spelled.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(NoUserFolder, Dir_Backup_HotSync(""));
        return;
    }
    if (spelled == "?") {
        try {
            Dir_Backup_HotSync(user.string());
            QFAIL("a Backup folder was chosen");
        } catch (const AmbiguousName &e) {
            // Both spellings are expected, in byte order.
            QCOMPARE(e.candidates(), (std::vector<fs::path>{user / "Backup", user / "backup"}));
            QVERIFY2(QString::fromUtf8(e.what()).contains("\"Backup\", \"backup\""), e.what());
        }
        return;
    }
    // The result is the user folder, a slash, the spelling found on disk, and a trailing slash.
    QCOMPARE(Dir_Backup_HotSync(user.string()), user.string() + "/" + spelled.toStdString() + "/");
}

// No application object is created; these tests need no event loop.
QTEST_APPLESS_MAIN(TstHotSyncUsers)
#include "tst_hotsync_users.moc"
