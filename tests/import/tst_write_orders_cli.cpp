// `ped06300 write-orders` run as the operator runs it: the real program in a
// QProcess, on real database files in a temporary folder.
#include "../support/cli_run.h"
#include "import/order_components.h"
#include "import/pdb_dataset.h"
#include "import/pdb_writer.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace ped;

namespace {

using cli_test::Run;

Run ped06300(const QStringList &args) { return cli_test::run(QStringLiteral(PED06300_PATH), args); }

PdbRow order(const std::string &nr)
{
    return {std::string("1"), nr, std::string("4567"), std::string(), std::string(), std::string("MERCADO"),
            std::string("09/12/2025"), std::optional<Date>(Date{2025, 12, 15}), std::string(),
            std::string("ENTREGAR PELA MANHA"), std::string(), std::string("0012"), std::string(),
            std::string("00030"), std::string(), std::string("P"), std::string("01"), std::string()};
}

PdbRow item(const std::string &nr)
{
    return {std::string("1"), nr, std::string("0000000001"), std::string("0000000789"), std::string(),
            std::string("2.000"), std::string("15.90"), std::string("0.00"), std::string("CX"), std::string()};
}

// The folder as the import leaves it, the names spelt as a handheld may.
void writeDatabases(const QString &dir, const std::vector<PdbRow> &orders, const std::vector<PdbRow> &items)
{
    const std::filesystem::path d = dir.toStdString();
    writePdbFile(d / "pedido.PDB", buildPdb("PEDIDO", pedidoPdbFields(), orders));
    writePdbFile(d / "ItemPedido.pdb", buildPdb("ITEMPEDIDO", itemPedidoPdbFields(), items));
}

QStringList textFiles(const QString &dir) { return QDir(dir).entryList({"*.txt"}, QDir::Files); }

} // namespace

class TstWriteOrdersCli : public QObject {
    Q_OBJECT
private slots:
    void writesTheDaysFileAndPrintsItsPath();
    void noOrderWritesAndPrintsNothing();
    void windows1252NameReachesTheFileName();
    void unreadableDatabaseWritesNothing_data();
    void unreadableDatabaseWritesNothing();
    void usage();
    void clerksShareTheImportFolder();
};

void TstWriteOrdersCli::writesTheDaysFileAndPrintsItsPath()
{
    QTemporaryDir tmp;
    writeDatabases(tmp.path(), {order("0000000123")}, {item("0000000999"), item("0000000123")});
    const QDate before = QDate::currentDate();
    const Run r = ped06300({"write-orders", tmp.path(), "VENDEDOR 01"});
    const QDate after = QDate::currentDate();
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.isEmpty(), r.err.constData());

    const QStringList files = textFiles(tmp.path());
    QCOMPARE(files.size(), 1);
    // The name carries the day the program ran (midnight may fall in between).
    QVERIFY2(files[0] == "VENDEDOR 01_PEDIDOS_" + before.toString("ddMMyyyy") + ".txt"
                 || files[0] == "VENDEDOR 01_PEDIDOS_" + after.toString("ddMMyyyy") + ".txt",
             qPrintable(files[0]));
    QCOMPARE(r.out, (tmp.path() + "/" + files[0] + "\n").toUtf8());

    QFile f(tmp.path() + "/" + files[0]);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QCOMPARE(bytes.size(), 476 + 78);
    // The delivery date in pt_BR short form, then the ten blanks.
    QCOMPARE(bytes.mid(32, 30), QByteArray("09/12/202515/12/2025") + QByteArray(10, ' '));
    QCOMPARE(bytes.mid(476), QByteArray("1" "0000000123" "0000000001" "0000000789"
                                        "000000000002000" "000000000001590" "000000000000000\r\n"));

    // The same databases again are the same batch: not written again, on
    // this day or any other, and said so; other databases are appended.
    const auto again = ped06300({"write-orders", tmp.path(), "VENDEDOR 01"});
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, r.out);
    QVERIFY2(again.err.contains("já estavam"), again.err.constData());
    QCOMPARE(QFileInfo(f).size(), qint64(bytes.size()));
    writeDatabases(tmp.path(), {order("0000000124")}, {item("0000000124")});
    QCOMPARE(ped06300({"write-orders", tmp.path(), "VENDEDOR 01"}).exitCode, 0);
    if (QDate::currentDate() == after)
        QCOMPARE(QFileInfo(f).size(), qint64(2 * bytes.size()));
}

// A handheld's name in Windows-1252 is no valid UTF-8; given as those bytes
// on the command line, it names the file with the same bytes, and the
// printed path is that file's.
void TstWriteOrdersCli::windows1252NameReachesTheFileName()
{
    QTemporaryDir tmp;
    writeDatabases(tmp.path(), {order("0000000123")}, {item("0000000123")});
    // QProcess passes its arguments as UTF-8; the shell passes any bytes.
    const Run r = cli_test::run(QStringLiteral("/bin/sh"),
                                {"-c", "exec \"$0\" write-orders \"$1\" \"$(printf 'JO\\303O')\"",
                                 QStringLiteral(PED06300_PATH), tmp.path()});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    QVERIFY2(r.out.startsWith(QFile::encodeName(tmp.path()) + "/JO\xC3O_PEDIDOS_") && r.out.endsWith(".txt\n"),
             r.out.toHex().constData());
    QVERIFY(std::filesystem::is_regular_file(r.out.chopped(1).toStdString()));
}

void TstWriteOrdersCli::noOrderWritesAndPrintsNothing()
{
    QTemporaryDir tmp;
    writeDatabases(tmp.path(), {}, {item("0000000123")});
    const Run r = ped06300({"write-orders", tmp.path(), "VENDEDOR01"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray());
    QVERIFY(textFiles(tmp.path()).isEmpty());
}

void TstWriteOrdersCli::unreadableDatabaseWritesNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("errorHas");
    QTest::newRow("items cut short") << "cutItems" << QByteArray("ItemPedido.pdb: registro 2");
    QTest::newRow("orders missing") << "noOrders" << QByteArray("PEDIDO.pdb");
    QTest::newRow("items not a database") << "garbageItems" << QByteArray("ItemPedido.pdb");
    QTest::newRow("items larger than any handheld's")
        << "hugeItems" << QByteArray("ItemPedido.pdb: arquivo de 268435457 bytes, maior que o limite de 268435456 bytes");
}

void TstWriteOrdersCli::unreadableDatabaseWritesNothing()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, errorHas);
    QTemporaryDir tmp;
    writeDatabases(tmp.path(), {order("0000000123")}, {item("0000000123"), item("0000000123")});
    const QString items = tmp.path() + "/ItemPedido.pdb";
    if (fault == "cutItems")
        QVERIFY(QFile::resize(items, QFileInfo(items).size() - 2));
    if (fault == "noOrders")
        QVERIFY(QFile::remove(tmp.path() + "/pedido.PDB"));
    if (fault == "garbageItems") {
        QFile f(items);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("garbage");
    }
    if (fault == "hugeItems") // sparse: nothing of it is written
        QVERIFY(QFile::resize(items, 268435457));
    const Run r = ped06300({"write-orders", tmp.path(), "VENDEDOR01"});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(r.err.startsWith("ped06300 write-orders: "), r.err.constData());
    QVERIFY2(r.err.contains(errorHas), r.err.constData());
    QVERIFY(textFiles(tmp.path()).isEmpty());
    // The dump of the same file refuses it in the same words.
    if (fault == "hugeItems") {
        const Run dump = ped06300({"dump", items});
        QCOMPARE(dump.exitCode, 1);
        QVERIFY2(dump.err.contains(errorHas.mid(errorHas.indexOf(':'))), dump.err.constData());
    }
}

void TstWriteOrdersCli::usage()
{
    const Run help = ped06300({"write-orders", "--help"});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.startsWith("uso: ped06300 write-orders PASTA NOME_DO_PALM"));
    const Run overview = ped06300({"--help"});
    QVERIFY(overview.out.contains("write-orders"));
    const Run wrong = ped06300({"write-orders", "only-a-folder"});
    QCOMPARE(wrong.exitCode, 2);
    QVERIFY(wrong.err.contains("uso:"));
}

// Two clerks' accounts of one group share the import folder (setgid, group
// write), each under the usual umask 022: what the first one's import
// creates there (the day's file, its journal, the folder's lock) the
// second one's import can write too.
void TstWriteOrdersCli::clerksShareTheImportFolder()
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("running the import as two other accounts takes root and setpriv");
    const gid_t clerks = 4321;
    QTemporaryDir tmp;
    QVERIFY(QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                  | QFile::ExeOther));
    const QString share = tmp.path() + "/Imp";
    QVERIFY(QDir().mkdir(share));
    QCOMPARE(::chown(share.toLocal8Bit().constData(), 0, clerks), 0);
    QCOMPARE(::chmod(share.toLocal8Bit().constData(), 02775), 0);

    // The clerks run a copy of the program and of the build's own libraries
    // from a folder they can reach: a build tree in root's home (0700, as a
    // clone in /root on a fresh system) is out of their reach.
    const QString bin = tmp.path() + "/bin";
    QVERIFY(QDir().mkdir(bin));
    QVERIFY(QFile::copy(QStringLiteral(PED06300_PATH), bin + "/ped06300"));
    const Run libraries = cli_test::run(QStringLiteral("ldd"), {QStringLiteral(PED06300_PATH)});
    QCOMPARE(libraries.exitCode, 0);
    for (const QByteArray &line : libraries.out.split('\n')) {
        const int arrow = line.indexOf("=> ");
        const QString path = QString::fromLocal8Bit(line.mid(arrow + 3, line.indexOf(" (") - arrow - 3));
        if (arrow >= 0 && path.startsWith(QStringLiteral(PED_BUILD_DIR "/")))
            QVERIFY2(QFile::copy(path, bin + "/" + QFileInfo(path).fileName()), qPrintable(path));
    }
    const ::mode_t umaskBefore = ::umask(022);

    const auto asClerk = [&](uid_t uid) {
        return cli_test::run(QStringLiteral("setpriv"),
                             {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(clerks),
                              QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("env"),
                              "LD_LIBRARY_PATH=" + bin, bin + "/ped06300", QStringLiteral("write-orders"), share,
                              QStringLiteral("VENDEDOR01")});
    };
    writeDatabases(share, {order("0000000123")}, {item("0000000123")});
    const Run first = asClerk(4001);
    QVERIFY2(first.exitCode == 0, first.err.constData());
    const QStringList made = QDir(share).entryList({"VENDEDOR01_*", "importacao.lock"}, QDir::Files);
    QCOMPARE(made.size(), 3);
    for (const QString &name : made) {
        struct stat st {};
        QCOMPARE(::stat((share + "/" + name).toLocal8Bit().constData(), &st), 0);
        QVERIFY2((st.st_mode & S_IWGRP) != 0, qPrintable(name));
        QCOMPARE(st.st_gid, clerks);
    }

    writeDatabases(share, {order("0000000124")}, {item("0000000124")});
    const Run second = asClerk(4002);
    ::umask(umaskBefore);
    QVERIFY2(second.exitCode == 0, second.err.constData());
    const QStringList files = textFiles(share);
    QCOMPARE(files.size(), 1);
    QFile day(share + "/" + files.first());
    QVERIFY(day.open(QIODevice::ReadOnly));
    const QByteArray lines = day.readAll();
    QVERIFY(lines.contains("0000000123") && lines.contains("0000000124"));
}

QTEST_APPLESS_MAIN(TstWriteOrdersCli)
#include "tst_write_orders_cli.moc"
