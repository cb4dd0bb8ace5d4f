// The day's account over real journals and real Backup folders: which
// batches a day's account lists and how, what it owes, the handhelds it
// finds, and the table as text and as CSV.
#include "../hotsync/hotsync_fixture.h"

#include "import/batch_id.h"
#include "office/account_text.h"
#include "office/day_account.h"

#include <QTest>

using namespace hotsync_test;
using namespace ped::office;

namespace {

// The day every account here is asked for; batches of this day show only the time, those of other
// days the date too.
const ped::Date kDay{2025, 12, 15};

// Journal lines with short stand-ins for the batches' identities and keys;
// the last line `torn` when a crash cut it off before its line end.
QByteArray journalText(const QStringList &lines, bool torn = false)
{
    // B1 and B2 become 32-character identities ('1's and '2's) and K1, K2 readable keys. Without
    // `torn`, the text ends in a line end like a whole journal; with it, the last record has none.
    QString text = lines.join(QLatin1Char('\n'));
    text.replace(QStringLiteral("B1"), QString(32, QLatin1Char('1')));
    text.replace(QStringLiteral("B2"), QString(32, QLatin1Char('2')));
    text.replace(QStringLiteral("K1"), QStringLiteral("key1"));
    text.replace(QStringLiteral("K2"), QStringLiteral("key2"));
    return text.toUtf8() + (torn ? "" : "\n");
}

// A row without its handheld: "situação|hora|pedidos|itens|arquivo|histórico".
QString shortRow(const AccountRow &row)
{
    // The cells from situation through history, which assumes those columns lie next to each other
    // in AccountRow; the palm and note are left out. A row with only its situation gives "nada no
    // dia|||||": six cells, five bars.
    QStringList cells;
    for (int c = kSituationColumn; c <= kHistoryColumn; ++c)
        cells << QString::fromStdString(row[std::size_t(c)]);
    return cells.join(QLatin1Char('|'));
}

// Each row as "PALM: cells", in the order accountRows gives them.
QStringList shortRows(const DayAccount &account)
{
    QStringList out;
    for (const AccountRow &row : accountRows(account))
        out << QString::fromStdString(row[kPalmColumn]) + ": " + shortRow(row);
    return out;
}

// A day's file of VENDEDOR01.
const QString kFile15 = QStringLiteral("VENDEDOR01_PEDIDOS_15122025.txt");
// The previous day's file of the same handheld.
const QString kFile14 = QStringLiteral("VENDEDOR01_PEDIDOS_14122025.txt");

} // namespace

class TstDayAccount : public QObject {
    Q_OBJECT
private slots:
    void batchesOfTheDay_data();
    void batchesOfTheDay();
    void waitingHotSync_data();
    void waitingHotSync();
    void handheldsFromUsersAndJournals();
    void textAndCsv();
};

void TstDayAccount::batchesOfTheDay_data()
{
    QTest::addColumn<QStringList>("journal"); // empty: no journal at all
    QTest::addColumn<QStringList>("rows");    // VENDEDOR01's rows of 15/12/2025
    QTest::addColumn<bool>("owes");

    // The history record's fields: batch, key, "01", the palm code 001, the import time, the
    // message.
    const QString history1 = "history B1 K1 01 001 2025-12-15T09:12:03 Importação de pedido(s) realizada com sucesso.";
    // A begin that carries the batch's shape: length, orders=2, items=3 and a hash.
    const QString begin1 = "begin B1 0 length=100 orders=2 items=3 xxh3=00000000000000ab " + kFile15;
    // The done record repeats the counts, 2 orders and 3 items, that the written row shows.
    const QString done1 = "done B1 100 2 3 " + kFile15;
    // Time only, 09:12:03, because the history is dated on kDay.
    const QString written = "gravado|09:12:03|2|3|" + kFile15;

    // With no journal the user still gets one row, empty but for its situation, and owes nothing.
    QTest::newRow("no journal") << QStringList{} << QStringList{"VENDEDOR01: nada no dia|||||"} << false;
    // The recorded entry number, 12, fills the history column.
    QTest::newRow("written, history recorded")
        << QStringList{history1, begin1, done1, "recorded B1 K1 12"} << QStringList{"VENDEDOR01: " + written + "|12"}
        << false;
    QTest::newRow("written, history pending")
        << QStringList{history1, begin1, done1} << QStringList{"VENDEDOR01: " + written + "|pendente"} << true;
    // Time from the history, counts from the begin's shape, history column empty; a batch left
    // half written is owed.
    QTest::newRow("unfinished") << QStringList{history1, begin1}
                                << QStringList{"VENDEDOR01: inacabado|09:12:03|2|3|" + kFile15 + "|"} << true;
    // The cut is followed by a whole import of the same batch, so only one written row remains.
    QTest::newRow("cut, then written whole by the next import")
        << QStringList{history1, begin1, "cut B1 0 " + kFile15, begin1, done1, "recorded B1 K1 12"}
        << QStringList{"VENDEDOR01: " + written + "|12"} << false;
    // A cut with nothing after it lists nothing and owes nothing: the orders wait in the Backup
    // folder again.
    QTest::newRow("cut, the orders back in the Backup folder")
        << QStringList{history1, begin1, "cut B1 0 " + kFile15} << QStringList{"VENDEDOR01: nada no dia|||||"} << false;
    // Older journals kept neither the batch's shape nor its history.
    QTest::newRow("older format") << QStringList{"begin B1 0 " + kFile15, done1}
                                  << QStringList{"VENDEDOR01: gravado||2|3|" + kFile15 + "|"} << false;
    // A recorded batch of another day's file is left out of the 15th's account.
    QTest::newRow("another day's file")
        << QStringList{"history B1 K1 01 001 2025-12-14T18:03:00 Importação", "begin B1 0 " + kFile14,
                       "done B1 100 2 3 " + kFile14, "recorded B1 K1 7"}
        << QStringList{"VENDEDOR01: nada no dia|||||"} << false;
    // But one still owing its history is listed, with its full date, and owes.
    QTest::newRow("another day's file, history still owed")
        << QStringList{"history B1 K1 01 001 2025-12-14T18:03:00 Importação", "begin B1 0 " + kFile14,
                       "done B1 100 2 3 " + kFile14}
        << QStringList{"VENDEDOR01: gravado|14/12/2025 18:03:00|2|3|" + kFile14 + "|pendente"} << true;
    // History and recorded with no begin or done: 0 orders, 0 items, no file, entry 13.
    QTest::newRow("a HotSync without orders")
        << QStringList{"history B2 K2 01 001 2025-12-15T10:00:00 Importação", "recorded B2 K2 13"}
        << QStringList{"VENDEDOR01: sem pedidos|10:00:00|0|0||13"} << false;
    QTest::newRow("a HotSync without orders, history pending")
        << QStringList{"history B2 K2 01 001 2025-12-15T10:00:00 Importação"}
        << QStringList{"VENDEDOR01: sem pedidos|10:00:00|0|0||pendente"} << true;
    // Two batches of the same file give two rows in journal order, each with its own history
    // state.
    QTest::newRow("two imports, the second owing its history")
        << QStringList{history1, begin1, done1, "recorded B1 K1 12",
                       "history B2 K2 01 001 2025-12-15T11:30:00 Importação",
                       "begin B2 100 length=50 orders=1 items=1 xxh3=00000000000000cd " + kFile15,
                       "done B2 150 1 1 " + kFile15}
        << QStringList{"VENDEDOR01: " + written + "|12", "VENDEDOR01: gravado|11:30:00|1|1|" + kFile15 + "|pendente"}
        << true;
    // A batch of an older journal imported again: its history goes under
    // the batch's own identity, and the account finds its number.
    QTest::newRow("older batch recorded later")
        << QStringList{"begin B1 0 " + kFile15, done1,
                       "history B1 " + QString(32, QLatin1Char('1')) + " 01 001 2025-12-15T16:00:00 Importação",
                       "recorded B1 " + QString(32, QLatin1Char('1')) + " 20"}
        << QStringList{"VENDEDOR01: gravado|16:00:00|2|3|" + kFile15 + "|20"} << false;
    // The torn record is ignored: the account equals the journal without it.
    QTest::newRow("a last record torn by a crash")
        << QStringList{history1, begin1, done1, "recorded B1 K1 12", "torn:done B1 1"}
        << QStringList{"VENDEDOR01: " + written + "|12"} << false;
    // A bad second line makes the whole journal unreadable: one row, no cells, and it owes.
    QTest::newRow("damaged journal") << QStringList{history1, "not a record at all", done1}
                                     << QStringList{"VENDEDOR01: diário ilegível|||||"} << true;
}

void TstDayAccount::batchesOfTheDay()
{
    QFETCH(QStringList, journal);
    QFETCH(QStringList, rows);
    QFETCH(bool, owes);
    Desktop desktop;
    // One HotSync user, VENDEDOR01, with its folder v1.
    desktop.writeUsers("VENDEDOR01\tv1\n");
    const fs::path imports = desktop.root / "PED" / "Imp";
    fs::create_directories(imports);
    // An empty list means the case writes no journal file.
    if (!journal.isEmpty()) {
        // "torn:" is five characters; they are stripped before the text is written.
        const bool torn = journal.last().startsWith(QLatin1String("torn:"));
        if (torn)
            journal.last().remove(0, 5);
        writeFile(imports / "VENDEDOR01_PEDIDOS.journal", journalText(journal, torn));
    }

    const DayAccount account = dayAccount(imports.string(), kDay);
    QCOMPARE(shortRows(account), rows);
    QCOMPARE(account.owes(), owes);
    if (rows.first().contains(QStringLiteral("ilegível"))) {
        // The reader's own words: which file, which line.
        const std::string &problem = account.handhelds.front().journalProblem;
        QVERIFY2(problem.find("VENDEDOR01_PEDIDOS.journal") != std::string::npos
                     && problem.find("linha 2") != std::string::npos,
                 problem.c_str());
    }
    // The status line's view of the same journal agrees.
    QCOMPARE(journalAccount(imports.string(), "vendedor01", kDay).owes(), owes);
}

// What waits in the handheld's Backup folder, told written or not by the
// batch identity of its two databases, as the import takes it.
void TstDayAccount::waitingHotSync_data()
{
    // Example: "PEDIDO.pdb=orders" writes PEDIDO.pdb holding the bytes "orders".
    QTest::addColumn<QStringList>("files");  // in the Backup folder: "NAME=content"
    QTest::addColumn<bool>("doneBefore");    // the journal has the two databases' batch written
    QTest::addColumn<QString>("expected");   // the row: situation|file|note's start; empty for no row

    const QStringList both{"PEDIDO.pdb=orders", "ITEMPEDIDO.pdb=items"};
    QTest::newRow("nothing") << QStringList{} << false << "";
    // The program database alone does not make a waiting HotSync.
    QTest::newRow("only the program") << QStringList{"PED.prc=program"} << false << "";
    QTest::newRow("not imported yet") << both << false << "HotSync à espera||Ainda não importado.";
    // The journal's written batch is the one in the Backup folder, so the note says only the
    // cleaning remains.
    QTest::newRow("written already") << both << true
                                     << "HotSync à espera|" + kFile15 + "|Já gravado: a próxima importação só limpa a pasta Backup.";
    // File names match whatever their case, so the batch is still recognised.
    QTest::newRow("spelt in another case, written already")
        << QStringList{"pedido.PDB=orders", "ItemPedido.pdb=items"} << true
        << "HotSync à espera|" + kFile15 + "|Já gravado";
    // Different items bytes give a different batch identity than the journal's.
    QTest::newRow("another batch than the one written")
        << QStringList{"PEDIDO.pdb=orders", "ITEMPEDIDO.pdb=other items"} << true
        << "HotSync à espera||Ainda não importado";
    QTest::newRow("orders without items") << QStringList{"PEDIDO.pdb=orders"} << false
                                          << "HotSync à espera||A pasta Backup tem PEDIDO.pdb sem ITEMPEDIDO.pdb";
    // Two spellings of PEDIDO.pdb are reported, naming both, rather than one being picked.
    QTest::newRow("two spellings") << QStringList{"PEDIDO.pdb=orders", "pedido.PDB=more", "ITEMPEDIDO.pdb=items"}
                                   << false
                                   << "HotSync à espera||A pasta Backup tem o mesmo arquivo em mais de uma grafia "
                                      "(\"PEDIDO.pdb\", \"pedido.PDB\")";
}

void TstDayAccount::waitingHotSync()
{
    QFETCH(QStringList, files);
    QFETCH(bool, doneBefore);
    QFETCH(QString, expected);
    Desktop desktop;
    desktop.writeUsers("VENDEDOR01\tv1\n");
    desktop.backupWith("v1", {});
    for (const QString &file : files) {
        // Splits the name from the content; neither may contain '='.
        const QStringList parts = file.split(QLatin1Char('='));
        writeFile(desktop.root / "v1" / "Backup" / parts[0].toStdString(), parts[1].toUtf8());
    }
    const fs::path imports = desktop.root / "PED" / "Imp";
    fs::create_directories(imports);
    // The identity is built from the hashes of "orders" and "items", the very contents of the
    // "both" files, so the journal's batch matches those Backup folders and not the "other items"
    // one.
    if (doneBefore) {
        const std::string batch = ped::batchIdOf(ped::hashOf("orders"), ped::hashOf("items"));
        writeFile(imports / "VENDEDOR01_PEDIDOS.journal",
                  QByteArray::fromStdString("begin " + batch + " 0 " + kFile15.toStdString() + "\ndone " + batch
                                            + " 100 2 3 " + kFile15.toStdString() + "\n"));
    }

    const DayAccount account = dayAccount(imports.string(), kDay);
    // The single HotSync user is the only handheld.
    QCOMPARE(account.handhelds.size(), std::size_t(1));
    QStringList waiting;
    // Only waiting rows are kept, as situation|day's file|note.
    for (const AccountRow &row : accountRows(account)) {
        if (row[kSituationColumn] == "HotSync à espera")
            waiting << QString::fromStdString(row[kSituationColumn] + "|" + row[kDayFileColumn] + "|"
                                              + row[kNoteColumn]);
    }
    // No waiting row expected; otherwise exactly one, whose note need only begin with the expected
    // text.
    if (expected.isEmpty()) {
        QCOMPARE(waiting, QStringList());
    } else {
        QCOMPARE(waiting.size(), 1);
        QVERIFY2(waiting.first().startsWith(expected), qPrintable(waiting.first()));
    }
    // A HotSync that waits owes nothing yet.
    QVERIFY(!account.owes());
}

// Every HotSync user and every journal of the import folder is a handheld;
// a user and a journal whose names differ in a..z case only are one.
void TstDayAccount::handheldsFromUsersAndJournals()
{
    Desktop desktop;
    // Two users, one spelt in lower case.
    desktop.writeUsers("vendedor02\tv2\nVENDEDOR01\tv1\n");
    const fs::path imports = desktop.root / "PED" / "Imp";
    fs::create_directories(imports);
    const QByteArray recorded = journalText({"history B1 K1 01 001 2025-12-15T09:00:00 Importação",
                                             "begin B1 0 " + kFile15, "done B1 100 2 3 " + kFile15,
                                             "recorded B1 K1 3"});
    // Spelt differently from the user VENDEDOR01, yet the same handheld; the row takes the user's
    // spelling.
    writeFile(imports / "Vendedor01_PEDIDOS.journal", recorded);
    // A handheld that is no HotSync user any more, and one whose journal
    // lies there in two spellings.
    writeFile(imports / "ANTIGO_PEDIDOS.journal", recorded);
    // The same journal under two spellings, to be reported as unreadable.
    writeFile(imports / "DUPLO_PEDIDOS.journal", recorded);
    writeFile(imports / "duplo_PEDIDOS.journal", recorded);
    // A day's order file is not a journal and makes no handheld.
    writeFile(imports / "VENDEDOR01_PEDIDOS_15122025.txt", "not a journal");

    // Four handhelds: ANTIGO from its journal alone, DUPLO, VENDEDOR01 matched with its journal,
    // and vendedor02 with no journal.
    const DayAccount account = dayAccount(imports.string(), kDay);
    QCOMPARE(shortRows(account), (QStringList{"ANTIGO: gravado|09:00:00|2|3|" + kFile15 + "|3",
                                              "DUPLO: diário ilegível|||||",
                                              "VENDEDOR01: gravado|09:00:00|2|3|" + kFile15 + "|3",
                                              "vendedor02: nada no dia|||||"}));
    // Index 2 is VENDEDOR01, a HotSync user; index 0, ANTIGO, exists only through its journal.
    QVERIFY(account.handhelds[2].hotSyncUser);
    QVERIFY(!account.handhelds[0].hotSyncUser);
    // DUPLO's problem names both spellings of its journal.
    QVERIFY2(account.handhelds[1].journalProblem.find("\"DUPLO_PEDIDOS.journal\", \"duplo_PEDIDOS.journal\"")
                 != std::string::npos,
             account.handhelds[1].journalProblem.c_str());
    // Two spellings of a journal: nobody can tell what that handheld's
    // files hold.
    QVERIFY(account.owes());
}

// The same account as aligned text and as CSV.
void TstDayAccount::textAndCsv()
{
    // Built by hand, with no files, so only the formatting is under test.
    DayAccount account;
    account.day = kDay;
    account.importFolder = "/srv/palm/PED/Imp";
    HandheldAccount one;
    // "\xC3" is Ã in Windows-1252; both outputs show JOÃO in UTF-8.
    one.name = "JO\xC3O"; // Windows-1252
    one.hotSyncUser = true;
    BatchAccount b;
    b.batch = std::string(32, '1');
    // 09:05:07 on kDay.
    b.importedAt = ped::DateTime{kDay, 9, 5, 7};
    b.orders = 12;
    b.items = 140;
    b.dayFile = "JO\xC3O_PEDIDOS_15122025.txt";
    b.history = HistoryState::Recorded;
    b.entry = 4;
    b.onTheDay = true;
    one.batches.push_back(b);
    // b is reused: the second batch keeps the first's identity and day's file and changes date,
    // counts and history. Being off the day, it stays out of the day's totals, and its palm code
    // 004 shows in its note.
    b.importedAt = ped::DateTime{{2025, 12, 14}, 18, 0, 0};
    b.orders = 3;
    b.items = 7;
    b.history = HistoryState::Pending;
    b.palmCode = "004";
    b.onTheDay = false;
    one.batches.push_back(b);
    HandheldAccount two;
    two.name = "B";
    // A journal problem alone turns a handheld into an unreadable-journal row.
    two.journalProblem = "O diário \"B_PEDIDOS.journal\" está danificado, na linha 3";
    account.handhelds = {one, two};

    const QStringList text = QString::fromStdString(accountText(account)).split(QLatin1Char('\n'));
    QCOMPARE(text.value(0), QStringLiteral("Conta do dia 15/12/2025, pasta de importação /srv/palm/PED/Imp."));
    QCOMPARE(text.value(1), QString());
    // Headings and cells start in the same columns; numbers end in theirs.
    const QString heading = text.value(2);
    const QString first = text.value(3);
    const QString second = text.value(4);
    // The palm column is as wide as its widest cell plus two spaces: "palm" and "JOÃO" are both
    // four characters (JOÃO is five UTF-8 bytes), so two spaces follow each.
    QVERIFY2(heading.startsWith(QStringLiteral("palm  situação")), qPrintable(heading));
    QVERIFY2(first.startsWith(QStringLiteral("JOÃO  gravado")), qPrintable(first));
    // Left-aligned columns: in the first row each heading's column begins right after a space.
    for (const char *column : {"hora", "arquivo do dia", "histórico"}) {
        const int at = heading.indexOf(QString::fromUtf8(column));
        QVERIFY(at > 0);
        QVERIFY2(first.at(at - 1) == QLatin1Char(' ') && first.at(at) != QLatin1Char(' '), qPrintable(first));
    }
    // The items column is right-aligned to the end of "itens" (5 characters): "140" and "7" both
    // end there.
    const int itemsEnd = heading.indexOf(QLatin1String("itens")) + 5;
    QCOMPARE(first.mid(itemsEnd - 3, 3), QStringLiteral("140"));
    QCOMPARE(second.mid(itemsEnd - 1, 1), QStringLiteral("7"));
    QVERIFY2(second.contains(QLatin1String("14/12/2025 18:00:00")) && second.contains(QLatin1String("pendente"))
                 && second.contains(QLatin1String("Importe o palm 004 de novo")),
             qPrintable(second));
    QVERIFY2(text.value(5).startsWith(QStringLiteral("B     diário ilegível")), qPrintable(text.value(5)));
    // Totals come only from the batch on the day (1, 12, 140); the pending part counts the owed
    // history and the unreadable journal.
    QCOMPARE(text.value(7), QStringLiteral("No dia: 1 importação, 12 pedidos e 140 itens; 0 HotSyncs à espera. "
                                           "Pendente: 1 histórico não registrado no servidor e 1 diário ilegível; "
                                           "importe de novo os palms indicados, com o servidor de aplicação no ar."));
    // No line ends in padding spaces.
    QVERIFY(!text.join('\n').contains(QLatin1String(" \n")));

    // CSV: a header row, every time with its date, CR LF, quotes doubled.
    const QByteArray csv = QByteArray::fromStdString(accountCsv(account));
    const QList<QByteArray> lines = csv.split('\n');
    // The header, two JOÃO rows and B's row, each ending in CR LF, and an empty piece after the
    // last.
    QCOMPARE(lines.size(), 5); // four lines and what follows the last CR LF
    for (int i = 0; i < 4; ++i)
        QVERIFY2(lines[i].endsWith('\r'), lines[i].constData());
    QCOMPARE(lines[0], QByteArray("palm,situação,hora,pedidos,itens,arquivo do dia,histórico,observação\r"));
    // CSV always writes the full date, even on the day asked; the note cell is empty.
    QCOMPARE(lines[1], QByteArray("JOÃO,gravado,15/12/2025 09:05:07,12,140,JOÃO_PEDIDOS_15122025.txt,4,\r"));
    QCOMPARE(lines[2], QByteArray("JOÃO,gravado,14/12/2025 18:00:00,3,7,JOÃO_PEDIDOS_15122025.txt,pendente,"
                                  "Importe o palm 004 de novo com o servidor de aplicação no ar.\r"));
    // B's problem holds quotes and a comma, so the note cell is quoted and each inner quote
    // doubled.
    QCOMPARE(lines[3], QByteArray("B,diário ilegível,,,,,,\"O diário \"\"B_PEDIDOS.journal\"\" está danificado, "
                                  "na linha 3\"\r"));
    QVERIFY(lines[4].isEmpty());
}

// A QCoreApplication main; the tests need no widgets.
QTEST_GUILESS_MAIN(TstDayAccount)
#include "tst_day_account.moc"
