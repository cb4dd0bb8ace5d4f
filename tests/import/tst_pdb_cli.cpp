// `ped06300 build` and `ped06300 dump` run as the operator runs them: the
// real program in a QProcess, on real files in a temporary folder.
#include "../support/cli_run.h"
#include "import/order_components.h"
#include "import/pdb_dataset.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace ped;

namespace {

using cli_test::Run;

// Runs the program built at PED06300_PATH with `workDir` as its working folder, so the relative
// names in `args` (in.tsv, out.pdb, PEDIDO.pdb) resolve inside the temporary folder.
Run ped06300(const QStringList &args, const QString &workDir)
{
    return cli_test::run(QStringLiteral(PED06300_PATH), args, workDir);
}

// QVERIFY and QCOMPARE return from this helper on failure, not from the calling test. The failure
// is still recorded, but the caller goes on and runs the program against a missing or partial
// in.tsv.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Two orders: Windows-1252 bytes in the company name (ã = \xe3), a text
// longer than its declared width, and a second order without delivery date.
const QByteArray kPedidoTsv =
    "1\t0000000123\t4567\t12345678000190\t12.345.678/0001-90\tPADARIA S\xe3O JO\xc3O\t09/12/2025\t15/12/2025\t"
    "PC-8812\tENTREGAR PELA MANHA\t\t0012\tJOAO\t00030\t30 DIAS\tP\t01\tTABELA VAREJO\r\n"
    "1\t0000000124\t8901\t\t\t\t09/12/2025\t\t\t\t\t0012\tJOAO\t00001\tA VISTA\tP\t02\t"
    "TABELA ATACADO COM NOME BEM MAIS LONGO QUE TRINTA\n";
// One item in the ten tab-separated fields ITEMPEDIDO takes, which is the count the "wrong number
// of fields" message states. The \xc3 byte must reach the dump unchanged.
const QByteArray kItemTsv =
    "1\t0000000123\t0000000001\t0000000789\tARV-01\t2.000\t15.90\t0.00\tCX\tP\xc3O DE FORMA\n";

} // namespace

class TstPdbCli : public QObject {
    Q_OBJECT
private slots:
    void buildThenDump_showsEveryValue_data();
    void buildThenDump_showsEveryValue();
    void badInput_endsWithOneLineAndNoFile_data();
    void badInput_endsWithOneLineAndNoFile();
};

// Each expected line only has to appear somewhere in the dump; the list is not the whole output.
// "DTENTPED: (sem data)" is the second order's empty date, and "DSPEDVEN: " with its trailing
// space is an empty text.
void TstPdbCli::buildThenDump_showsEveryValue_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QByteArray>("tsv");
    QTest::addColumn<int>("records");
    QTest::addColumn<QList<QByteArray>>("dumpLines");
    QTest::newRow("orders") << "PEDIDO" << kPedidoTsv << 2
                            << QList<QByteArray>{"nome: PEDIDO", "tipo: DBCS", "criador: PALM",
                                                 "registros: 2", "registro 2",
                                                 "  NMRAZSOCCLIE: PADARIA S\xe3O JO\xc3O",
                                                 "  DTENTPED: 15/12/2025", "  DTENTPED: (sem data)",
                                                 "  DSPRECOBASE: TABELA ATACADO COM NOME BEM MAIS LONGO QUE TRINTA",
                                                 "  DSPEDVEN: "};
    QTest::newRow("items") << "ITEMPEDIDO" << kItemTsv << 1
                           << QList<QByteArray>{"nome: ITEMPEDIDO", "registros: 1", "  QTITEMPED: 2.000",
                                                "  NMPRODUTO: P\xc3O DE FORMA"};
}

void TstPdbCli::buildThenDump_showsEveryValue()
{
    QFETCH(QString, database);
    QFETCH(QByteArray, tsv);
    QFETCH(int, records);
    QFETCH(QList<QByteArray>, dumpLines);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    writeFile(tmp.filePath("in.tsv"), tsv);
    // Builds from in.tsv into e.g. "PEDIDO.pdb" inside the folder; on failure the program's stderr
    // is the failure message.
    const Run built = ped06300({"build", "--database", database, "in.tsv", database + ".pdb"}, tmp.path());
    QVERIFY2(built.exitCode == 0, built.err.constData());

    // The reader the import uses sees the same values.
    TPDBDataSet ds(database.toStdString() + ".PDB", database.toStdString(),
                   database == "PEDIDO" ? pedidoPdbFields() : itemPedidoPdbFields());
    // The built file is "PEDIDO.pdb" but the data set names it "PEDIDO.PDB", so this read also
    // depends on the reader finding the file regardless of case.
    ds.Directory = tmp.path().toStdString();
    ds.Open();
    QCOMPARE(ds.RecordCount(), records);
    // The first input line, trimmed so the "\r\n" ending of the order file leaves no '\r' on its
    // last field, then split on tabs. For orders, field 7 is "15/12/2025" and must come back as
    // the same text; field 10 is empty and must come back empty.
    const QList<QByteArray> firstRow = tsv.left(tsv.indexOf('\n')).trimmed().split('\t');
    QCOMPARE(firstRow.size(), ds.FieldCount());
    for (int i = 0; i < ds.FieldCount(); ++i)
        QCOMPARE(QByteArray(ds.AsString(i).data(), qsizetype(ds.AsString(i).size())), firstRow[i]);

    const Run dumped = ped06300({"dump", database + ".pdb"}, tmp.path());
    QVERIFY2(dumped.exitCode == 0, dumped.err.constData());
    // contains() needs an exact whole-line match, so the two leading spaces and any trailing space
    // in the expected lines count.
    const QList<QByteArray> lines = dumped.out.split('\n');
    for (const QByteArray &expected : dumpLines)
        QVERIFY2(lines.contains(expected), expected.constData());
    // Each record header starts a new line after at least the header lines, so counting
    // "\nregistro " gives one per record: 2 for orders, 1 for items.
    QCOMPARE(dumped.out.count("\nregistro "), records);
}

// Exit code 1 marks input the program rejects while reading; 2 marks a wrong command line. The
// "another database" input is "CLIENTE" padded with NULs to 80 bytes, longer than the 78-byte
// header, so the size check passes and the name check is what fails. The "short file" input is the
// 6 bytes of "PEDIDO".
void TstPdbCli::badInput_endsWithOneLineAndNoFile_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QByteArray goodItem = kItemTsv;
    QTest::newRow("wrong number of fields")
        << QStringList{"build", "--database", "ITEMPEDIDO", "in.tsv", "out.pdb"}
        << goodItem + "1\t0000000123\t0000000002\n" << 1 << "in.tsv: linha 2: 3 campos, ITEMPEDIDO tem 10";
    QByteArray badDate = kPedidoTsv;
    badDate.replace("15/12/2025", "31/02/2025");
    QTest::newRow("no such day") << QStringList{"build", "--database", "PEDIDO", "in.tsv", "out.pdb"} << badDate
                                 << 1 << "in.tsv: linha 1: campo DTENTPED: data \"31/02/2025\" inválida";
    QByteArray isoDate = kPedidoTsv;
    isoDate.replace("15/12/2025", "2025-12-15");
    QTest::newRow("date format") << QStringList{"build", "--database", "PEDIDO", "in.tsv", "out.pdb"} << isoDate
                                 << 1 << "linha 1: campo DTENTPED: data \"2025-12-15\" fora do formato dd/mm/aaaa";
    QTest::newRow("unknown database") << QStringList{"build", "--database", "CLIENTE", "in.tsv", "out.pdb"}
                                      << goodItem << 2 << "--database deve ser PEDIDO ou ITEMPEDIDO";
    QTest::newRow("output missing") << QStringList{"build", "--database", "ITEMPEDIDO", "in.tsv"} << goodItem
                                    << 2 << "informe o arquivo de entrada e o de saída";
    QTest::newRow("dump of another database")
        << QStringList{"dump", "in.tsv"} << QByteArray("CLIENTE").leftJustified(78 + 2, '\0') << 1
        << "banco \"CLIENTE\" desconhecido";
    QTest::newRow("dump of a short file") << QStringList{"dump", "in.tsv"} << QByteArray("PEDIDO") << 1
                                          << "in.tsv: arquivo com 6 bytes, menor que o cabeçalho de 78 bytes";
    QTest::newRow("dump without file") << QStringList{"dump"} << QByteArray() << 2 << "uso: ped06300 dump";
}

void TstPdbCli::badInput_endsWithOneLineAndNoFile()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    writeFile(tmp.filePath("in.tsv"), input);
    const Run run = ped06300(args, tmp.path());
    QCOMPARE(run.exitCode, exitCode);
    // The messages hold non-ASCII text (inválida, saída, cabeçalho), so stderr is decoded as UTF-8
    // before the substring match. On failure, stderr itself is printed.
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    // Exactly one newline means the program reports a single line and nothing more.
    QCOMPARE(run.err.count('\n'), 1);
    // For the build rows, which name out.pdb, a refused input must leave no output file behind,
    // not even a partial one.
    QVERIFY(!QFile::exists(tmp.filePath("out.pdb")));
}

QTEST_GUILESS_MAIN(TstPdbCli)
#include "tst_pdb_cli.moc"
