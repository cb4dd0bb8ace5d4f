// The command line of `ped06300` as an operator meets it: the overview, each
// command's help, and the refusals of wrong options, which end with exit 2
// and one line in Portuguese that names what was wrong.
#include "../support/cli_run.h"

#include <QTest>

using cli_test::Run;

namespace {

// Runs the program built at PED06300_PATH with these arguments, and returns its exit code and the
// bytes it wrote on out and on err.
Run ped06300(const QStringList &args) { return cli_test::run(QStringLiteral(PED06300_PATH), args); }

} // namespace

class TstCliArguments : public QObject {
    Q_OBJECT
private slots:
    void overviewListsEveryCommand()
    {
        const Run r = ped06300({"--help"});
        QCOMPARE(r.exitCode, 0);
        // Each command must open its own line of the overview, indented two spaces and followed by
        // a space, so "import" is not found inside a longer word or inside a sentence.
        for (const char *name : {"hotsync-users", "build", "dump", "write-orders", "demo", "import"})
            QVERIFY2(r.out.contains(QByteArray("\n  ") + name + ' '), name);
        // The word help and the short -h must both print this same overview, byte for byte.
        QCOMPARE(ped06300({"help"}).out, r.out);
        QCOMPARE(ped06300({"-h"}).out, r.out);
    }

    // --help (or -h) anywhere among a command's arguments prints its own
    // help, even beside a mistake: the operator asked how.
    void commandHelp_data()
    {
        QTest::addColumn<QStringList>("args");
        // Only the start of each help is pinned, so its body can change without breaking these
        // rows.
        QTest::addColumn<QByteArray>("starts");
        QTest::newRow("dump --help") << QStringList{"dump", "--help"} << QByteArray("uso: ped06300 dump ARQUIVO.pdb\n");
        QTest::newRow("import -h") << QStringList{"import", "-h"} << QByteArray("uso: ped06300 import [--config PASTA] --palm CÓDIGO");
        // Help given after every positional argument still wins over running the command.
        QTest::newRow("after arguments") << QStringList{"build", "--database", "PEDIDO", "a.tsv", "--help"}
                                         << QByteArray("uso: ped06300 build --database");
        QTest::newRow("beside an unknown option") << QStringList{"demo", "--depressa", "--help"}
                                                  << QByteArray("uso: ped06300 demo PASTA");
    }
    // Help exits 0 and prints on out. Err may carry runtime notes, but nothing naming the program,
    // so no refusal was printed beside the help.
    void commandHelp()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, starts);
        const Run r = ped06300(args);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith(starts), r.out.constData());
        // (Qt may note something about its runtime folder on stderr.)
        QVERIFY2(!r.err.contains("ped06300"), r.err.constData());
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("line");
        // With no command, the usage line itself is the refusal.
        QTest::newRow("no command") << QStringList{} << QByteArray("uso: ped06300 COMANDO [ARGS...]");
        QTest::newRow("unknown command") << QStringList{"importar"}
                                         << QByteArray("ped06300: comando desconhecido \"importar\" (veja ped06300 --help)");
        // Options before the command are read at the top level, where --config is unknown, so the
        // message names only the program and not a command.
        QTest::newRow("option before the command") << QStringList{"--config", "x", "import"}
                                                   << QByteArray("ped06300: opção desconhecida --config (veja ped06300 --help)");
        QTest::newRow("unknown option") << QStringList{"dump", "--depressa", "a.pdb"}
                                        << QByteArray("ped06300 dump: opção desconhecida --depressa (veja ped06300 dump --help)");
        // The expected text ends at the option, so the hint that may follow it is left unchecked.
        QTest::newRow("unknown short option") << QStringList{"write-orders", "-x", "a", "b"}
                                              << QByteArray("ped06300 write-orders: opção desconhecida -x");
        QTest::newRow("value missing") << QStringList{"build", "a.tsv", "b.pdb", "--database"}
                                       << QByteArray("ped06300 build: falta o valor de --database (veja ped06300 build --help)");
        QTest::newRow("value to a switch") << QStringList{"hotsync-users", "--palm-desktop", "/x", "--limpar=sim"}
                                           << QByteArray("ped06300 hotsync-users: a opção --limpar não leva valor");
        // The value after = reaches the check of --database, so the refusal is about CLIENTE and
        // not about a missing value.
        QTest::newRow("value with = is taken") << QStringList{"build", "--database=CLIENTE", "a.tsv", "b.pdb"}
                                               << QByteArray("--database deve ser PEDIDO ou ITEMPEDIDO");
        QTest::newRow("stray argument") << QStringList{"import", "--config", "c", "--palm", "001", "mais"}
                                        << QByteArray("ped06300 import: argumento inesperado: mais");
        QTest::newRow("two folders") << QStringList{"demo", "a", "b"} << QByteArray("ped06300 demo: informe uma única pasta");
    }
    // A refusal exits 2, names the fault on err and writes nothing at all on out.
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, line);
        const Run r = ped06300(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(line), r.err.constData());
        QCOMPARE(r.out, QByteArray());
    }
};

// Runs the slots without creating a QApplication.
QTEST_APPLESS_MAIN(TstCliArguments)
#include "tst_cli_arguments.moc"
