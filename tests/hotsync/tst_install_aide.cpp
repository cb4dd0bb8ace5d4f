// The Install Aide calls over a real users file: which users they see, how
// texts reach the caller's buffer, and what an invalid request gets.
#include "hotsync_fixture.h"

#include "hotsync/install_aide.h"
#include "hotsync/users_file.h"

#include <QTest>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace hotsync_test;

// Lets std::vector<int> serve as a data column for the skipped line numbers.
Q_DECLARE_METATYPE(std::vector<int>)

class TstInstallAide : public QObject {
    Q_OBJECT
private slots:
    void usersFile_data();
    void usersFile();
    void relativeFolderFoundInAnyCase();
    void textReachesBufferWithinCapacity_data();
    void textReachesBufferWithinCapacity();
    void invalidRequestWritesNothing_data();
    void invalidRequestWritesNothing();
    void folderAskedByNameInAnyCaseOfAtoZ_data();
    void folderAskedByNameInAnyCaseOfAtoZ();
};

// Each user as "name|folder"; a folder given relative is expected below the
// desktop folder.
void TstInstallAide::usersFile_data()
{
    QTest::addColumn<QString>("layout"); // "file", "twin files", "no file", "no folder", "unset"
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArrayList>("expected");
    // These are 1-based numbers of the lines the reader left out; they are checked only in the
    // "file" layout.
    QTest::addColumn<std::vector<int>>("skippedLines");

    // The file is written, but the desktop folder is then cleared, so no users may be seen.
    QTest::newRow("no desktop folder set") << "unset" << QByteArray("A\tA\n") << QByteArrayList{} << std::vector<int>{};
    QTest::newRow("desktop folder missing") << "no folder" << QByteArray() << QByteArrayList{} << std::vector<int>{};
    QTest::newRow("users file missing") << "no file" << QByteArray() << QByteArrayList{} << std::vector<int>{};
    QTest::newRow("users file empty") << "file" << QByteArray() << QByteArrayList{} << std::vector<int>{};
    // Comment lines starting with '#', blank lines and a lone CR are neither users nor skipped
    // lines.
    QTest::newRow("comments and blank lines only")
        << "file" << QByteArray("# nome<TAB>pasta\n\n\r\n#\tx\n") << QByteArrayList{} << std::vector<int>{};
    // CR LF endings are stripped and a last line without a newline is still read. The absolute
    // folder stays as written, and the relative ones are expected below the desktop folder.
    QTest::newRow("three users in file order, CR LF, no final newline")
        << "file" << QByteArray("Vendedor 01\tV01\r\nana\t/srv/palm/ana\r\nZECA\tsub/zeca")
        << QByteArrayList{"Vendedor 01|V01", "ana|/srv/palm/ana", "ZECA|sub/zeca"} << std::vector<int>{};
    // Windows-1252 bytes, blanks at both ends: the name is kept as written.
    QTest::newRow("8-bit name byte for byte")
        << "file" << QByteArray(" Jo\xe3o  \xc7" "a\xe7" "a \tJoao\n")
        << QByteArrayList{QByteArray(" Jo\xe3o  \xc7" "a\xe7" "a |Joao")} << std::vector<int>{};
    static const char malformed[] = "sem tabulacao\n"
                                    "Um\tU1\n"
                                    "\tsem-nome\n"
                                    "sem pasta\t\n"
                                    "Dois\tD2\textra\n"
                                    "Tr\0es\tT3\n"
                                    "Tres\tT3\n";
    QTest::newRow("malformed lines left out, the rest move up")
        << "file"
        << QByteArray(malformed, sizeof malformed - 1)
        << QByteArrayList{"Um|U1", "Tres|T3"} << std::vector<int>{1, 3, 4, 5, 6};
    // "a" and "b" have no tab, and "\tc" has an empty name.
    QTest::newRow("every line malformed") << "file" << QByteArray("a\nb\n\tc\n") << QByteArrayList{}
                                          << std::vector<int>{1, 2, 3};
    // Which of two users files is the Palm Desktop's cannot be told.
    QTest::newRow("users file in two spellings") << "twin files" << QByteArray("A\tA\n") << QByteArrayList{}
                                                 << std::vector<int>{};
}

void TstInstallAide::usersFile()
{
    QFETCH(QString, layout);
    QFETCH(QByteArray, content);
    QFETCH(QByteArrayList, expected);
    QFETCH(std::vector<int>, skippedLines);

    Desktop desktop;
    if (layout == "file") {
        desktop.writeUsers(content);
    } else if (layout == "no file") {
        desktop.use();
    } else if (layout == "twin files") {
        writeFile(desktop.root / "HotSync-Users.txt", content);
        desktop.writeUsers(content);
    } else if (layout == "no folder") {
        // The folder named here is never created.
        PltSetDesktopFolder((desktop.root / "not-installed").c_str());
    } else {
        // The users file exists, yet with the folder cleared the library must not find it.
        writeFile(desktop.root / ped::hotsync::kUsersFileName, content);
        PltSetDesktopFolder(nullptr);
    }

    QCOMPARE(int(PltGetUserCount()), int(expected.size()));
    for (int i = 0; i < expected.size(); ++i) {
        // Each expected entry is split at its first '|' into name and folder; a relative folder is
        // joined to the desktop folder before comparison.
        const QByteArray wantedName = expected[i].left(expected[i].indexOf('|'));
        const std::string written = expected[i].mid(expected[i].indexOf('|') + 1).toStdString();
        const fs::path wantedFolder = fs::path(written).is_absolute() ? fs::path(written) : desktop.root / written;

        char name[201] = {};
        int16_t size = sizeof name;
        QCOMPARE(PltGetUser(i, name, &size), PLT_OK);
        QCOMPARE(QByteArray(name), wantedName);
        // On return, size holds the name length plus one for the NUL: "Ana" gives 4.
        QCOMPARE(int(size), int(wantedName.size()) + 1);

        char folder[201] = {};
        size = sizeof folder;
        // The folder is asked for by the very name just read back.
        QCOMPARE(PltGetUserDirectory(name, folder, &size), PLT_OK);
        QCOMPARE(std::string(folder), wantedFolder.string());
    }
    char name[8] = {};
    int16_t size = sizeof name;
    // An index equal to the user count is one past the end and returns PLT_ERR_NO_USER.
    QCOMPARE(PltGetUser(static_cast<int32_t>(expected.size()), name, &size), PLT_ERR_NO_USER);

    // The file is read directly to inspect twins and skipped lines, which the Plt calls do not
    // report; every skipped line must carry a reason.
    const auto file = ped::hotsync::readUsersFile(desktop.root);
    QCOMPARE(file.twins.size(), std::size_t(layout == "twin files" ? 2 : 0));
    std::vector<int> skipped;
    for (const auto &s : file.skipped) {
        QVERIFY(!s.reason.empty());
        skipped.push_back(static_cast<int>(s.lineNumber));
    }
    if (layout == "file")
        QCOMPARE(skipped, skippedLines);
}

void TstInstallAide::relativeFolderFoundInAnyCase()
{
    Desktop desktop;
    fs::create_directories(desktop.root / "Usuarios" / "VENDEDOR01");
    // "usuarios/vendedor01" exists on disk only as "Usuarios/VENDEDOR01", and the result takes the
    // spelling found on disk.
    desktop.writeUsers("v1\tusuarios/vendedor01\nv2\tusuarios/novo\n");

    char folder[201] = {};
    int16_t size = sizeof folder;
    PltGetUserDirectory("v1", folder, &size);
    QCOMPARE(std::string(folder), (desktop.root / "Usuarios" / "VENDEDOR01").string());

    // A folder not made yet keeps the spelling of the file.
    std::memset(folder, 0, sizeof folder);
    // Both buffer and size are reset, since the previous call changed size.
    size = sizeof folder;
    PltGetUserDirectory("v2", folder, &size);
    QCOMPARE(std::string(folder), (desktop.root / "usuarios" / "novo").string());
}

// Guard bytes after the buffer prove that nothing is written past the
// capacity; a non-NUL filling shows whether a NUL was written.
void TstInstallAide::textReachesBufferWithinCapacity_data()
{
    QTest::addColumn<bool>("askFolder");
    QTest::addColumn<int>("textLength");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("result");
    // sizeAfter is the length plus one when the text is shorter than the buffer (10 gives 11).
    // When the text fills the buffer exactly, the call still returns PLT_OK with size 31 and no
    // NUL; a longer text returns PLT_TEXT_CUT with size set to the capacity.
    QTest::addColumn<int>("sizeAfter");

    for (bool folder : {false, true}) {
        const char *what = folder ? "folder" : "name";
        QTest::addRow("%s shorter than buffer", what) << folder << 10 << 31 << int(PLT_OK) << 11;
        QTest::addRow("%s one short of buffer", what) << folder << 30 << 31 << int(PLT_OK) << 31;
        QTest::addRow("%s fills buffer exactly, no NUL", what) << folder << 31 << 31 << int(PLT_OK) << 31;
        QTest::addRow("%s of 40 in 31", what) << folder << 40 << 31 << int(PLT_TEXT_CUT) << 31;
        QTest::addRow("%s of 250 in 201", what) << folder << 250 << 201 << int(PLT_TEXT_CUT) << 201;
        // Only one byte of the three-character text fits, so the call reports a cut.
        QTest::addRow("%s in a one-byte buffer", what) << folder << 3 << 1 << int(PLT_TEXT_CUT) << 1;
    }
}

void TstInstallAide::textReachesBufferWithinCapacity()
{
    QFETCH(bool, askFolder);
    QFETCH(int, textLength);
    QFETCH(int, capacity);
    QFETCH(int, result);
    QFETCH(int, sizeAfter);

    Desktop desktop;
    // The text under test is the name or the (absolute) folder; the other
    // one is short.
    std::string text;
    // Cycling a..z makes a shifted or repeated byte show in the comparison.
    for (int i = 0; text.size() < static_cast<std::size_t>(textLength); ++i)
        text += static_cast<char>('a' + i % 26);
    if (askFolder)
        text[0] = '/'; // absolute, so the library gives it unchanged
    // The other field is short: user "U" when the folder is tested, folder "/f" when the name is
    // tested.
    const QByteArray line = askFolder ? QByteArray("U\t") + QByteArray::fromStdString(text)
                                      : QByteArray::fromStdString(text) + "\t/f";
    desktop.writeUsers(line + "\n");

    constexpr int guard = 16;
    std::vector<char> buffer(static_cast<std::size_t>(capacity + guard), '\x5a');
    // The buffer's own bytes and the guard bytes are filled with different values, so a write into
    // either region shows.
    std::memset(buffer.data() + capacity, '\xa5', guard);
    int16_t size = static_cast<int16_t>(capacity);
    const int32_t got = askFolder ? PltGetUserDirectory("U", buffer.data(), &size)
                                  : PltGetUser(0, buffer.data(), &size);

    QCOMPARE(got, result);
    QCOMPARE(int(size), sizeAfter);
    // Only min(textLength, capacity) bytes can arrive: 40 in 31 compares 31 bytes.
    const int delivered = std::min(textLength, capacity);
    QCOMPARE(std::string(buffer.data(), static_cast<std::size_t>(delivered)), text.substr(0, static_cast<std::size_t>(delivered)));
    // A NUL is checked only when there was room for one; at 31 in 31, index 31 is already the
    // first guard byte.
    if (textLength < capacity)
        QCOMPARE(buffer[static_cast<std::size_t>(textLength)], '\0');
    for (int i = capacity; i < capacity + guard; ++i)
        QCOMPARE(buffer[static_cast<std::size_t>(i)], '\xa5');
}

void TstInstallAide::invalidRequestWritesNothing_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("user");
    // -1 is reserved to send a null size pointer, so 0 and -5 still reach the call as values.
    QTest::addColumn<int>("capacity"); // -1: no size variable; 0 or less is sent as is
    QTest::addColumn<bool>("withBuffer");
    QTest::addColumn<int>("result");

    QTest::newRow("index -1") << "user" << -1 << QByteArray() << 31 << true << int(PLT_ERR_NO_USER);
    // The file holds two users, so 2 equals the count.
    QTest::newRow("index = count") << "user" << 2 << QByteArray() << 31 << true << int(PLT_ERR_NO_USER);
    QTest::newRow("index INT32_MAX") << "user" << INT32_MAX << QByteArray() << 31 << true << int(PLT_ERR_NO_USER);
    QTest::newRow("user: capacity 0") << "user" << 0 << QByteArray() << 0 << true << int(PLT_ERR_ARGUMENT);
    QTest::newRow("user: capacity negative") << "user" << 0 << QByteArray() << -5 << true << int(PLT_ERR_ARGUMENT);
    QTest::newRow("user: no buffer") << "user" << 0 << QByteArray() << 31 << false << int(PLT_ERR_ARGUMENT);
    QTest::newRow("user: no size variable") << "user" << 0 << QByteArray() << -1 << true << int(PLT_ERR_ARGUMENT);
    QTest::newRow("unknown user") << "folder" << 0 << QByteArray("Carla") << 201 << true << int(PLT_ERR_NO_USER);
    QTest::newRow("empty user name") << "folder" << 0 << QByteArray("") << 201 << true << int(PLT_ERR_NO_USER);
    // "Bet" is a prefix of "Beto" but not a whole name, so no user matches.
    QTest::newRow("prefix of a user name") << "folder" << 0 << QByteArray("Bet") << 201 << true << int(PLT_ERR_NO_USER);
    // A null name is an argument error, while an empty string is simply a name with no user.
    QTest::newRow("no user name") << "folder" << 0 << QByteArray() << 201 << true << int(PLT_ERR_ARGUMENT);
    QTest::newRow("folder: capacity 0") << "folder" << 0 << QByteArray("Ana") << 0 << true << int(PLT_ERR_ARGUMENT);
    QTest::newRow("folder: no buffer") << "folder" << 0 << QByteArray("Ana") << 201 << false << int(PLT_ERR_ARGUMENT);
    QTest::newRow("folder: no size variable") << "folder" << 0 << QByteArray("Ana") << -1 << true << int(PLT_ERR_ARGUMENT);
}

void TstInstallAide::invalidRequestWritesNothing()
{
    QFETCH(QString, call);
    QFETCH(int, index);
    QFETCH(QByteArray, user);
    QFETCH(int, capacity);
    QFETCH(bool, withBuffer);
    QFETCH(int, result);

    Desktop desktop;
    desktop.writeUsers("Ana\tana\nBeto\tbeto\n");

    std::vector<char> buffer(201, '\x5a');
    int16_t size = static_cast<int16_t>(capacity);
    int16_t *sizeArg = capacity == -1 ? nullptr : &size;
    char *bufferArg = withBuffer ? buffer.data() : nullptr;
    const int32_t got = call == "user" ? PltGetUser(index, bufferArg, sizeArg)
                                       : PltGetUserDirectory(user.isNull() ? nullptr : user.constData(),
                                                             bufferArg, sizeArg);
    QCOMPARE(got, result);
    // All 201 filler bytes must be unchanged, so a failing call wrote nothing, not even a NUL.
    QCOMPARE(int(std::count(buffer.begin(), buffer.end(), '\x5a')), 201);
    // size must also come back untouched on every error.
    QCOMPARE(int(size), capacity);
}

// The screen validates names comparing a..z without case and then asks for
// the folder by the handheld's own spelling, so that spelling must be found.
// Where two users answer to it, or the folder has two spellings on disk,
// there is no telling which folder is the handheld's: nothing is given.
void TstInstallAide::folderAskedByNameInAnyCaseOfAtoZ_data()
{
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("folder"); // when PLT_OK

    QTest::newRow("as written") << QByteArray("Beto") << int(PLT_OK) << QByteArray("f-beto");
    QTest::newRow("a..z in another case") << QByteArray("bETO") << int(PLT_OK) << QByteArray("f-beto");
    QTest::newRow("a..z only: accented letter differs") << QByteArray("JO\xc3O") << int(PLT_ERR_NO_USER)
                                                        << QByteArray();
    QTest::newRow("accented letter as written") << QByteArray("jo\xe3o") << int(PLT_OK) << QByteArray("f-joao");
    // The O's differ only in a..z case, and the 8-bit byte is given as written, so this matches
    // the accented user.
    QTest::newRow("a..z of an accented name") << QByteArray("Jo\xe3O") << int(PLT_OK) << QByteArray("f-joao");
    QTest::newRow("trailing blank differs") << QByteArray("beto ") << int(PLT_ERR_NO_USER) << QByteArray();
    QTest::newRow("two users in other cases") << QByteArray("Ana") << int(PLT_ERR_USER_AMBIGUOUS) << QByteArray();
    QTest::newRow("two users, one as written") << QByteArray("ANA") << int(PLT_ERR_USER_AMBIGUOUS) << QByteArray();
    QTest::newRow("folder in two spellings") << QByteArray("Carla") << int(PLT_ERR_FOLDER_AMBIGUOUS) << QByteArray();
}

void TstInstallAide::folderAskedByNameInAnyCaseOfAtoZ()
{
    QFETCH(QByteArray, asked);
    QFETCH(int, result);
    QFETCH(QByteArray, folder);

    Desktop desktop;
    fs::create_directories(desktop.root / "f-carla");
    fs::create_directories(desktop.root / "F-Carla");
    // "ana" and "ANA" both answer to any a..z spelling of that name, and Carla's folder exists on
    // disk as both "f-carla" and "F-Carla".
    desktop.writeUsers("ana\tf-ana-lower\nANA\tf-ANA\njo\xe3o\tf-joao\nBeto\tf-beto\nCarla\tf-carla\n");

    std::vector<char> buffer(201, '\0');
    int16_t size = 201;
    const int32_t got = PltGetUserDirectory(asked.constData(), buffer.data(), &size);
    QCOMPARE(int(got), result);
    // On any error the buffer stays empty and size keeps its 201.
    if (result != PLT_OK) {
        QCOMPARE(buffer[0], '\0');
        QCOMPARE(int(size), 201);
    } else {
        QCOMPARE(got, PLT_OK);
        QCOMPARE(std::string(buffer.data()), (desktop.root / folder.toStdString()).string());
    }
}

// No application object is created; these tests need no event loop.
QTEST_APPLESS_MAIN(TstInstallAide)
#include "tst_install_aide.moc"
