#pragma once
// The order text file: for every order of the order table one order line,
// each followed by the item lines of that order, appended to the day's file
// of the handheld in the import folder. Fixed-width fields side by side, no
// separators, CR LF after every line, bytes exactly as the tables hold them.
#include "client_dataset.h"
#include "date_time.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace ped {

class BatchJournal;

// A handheld name or folder that cannot make a file name, or a table that
// cannot be read. Nothing has been written when it is thrown.
class OrderFileError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// `count` blanks; a count of 0 or less gives empty text. The second form
// appends them to `line`, as the order file is written.
std::string Brancos(int count);
void Brancos(int count, std::string &line);

// Drops the first "." and puts "0" in front up to 15 characters; a longer
// result stays whole. "12.50" gives "000000000001250". The second form
// appends the result to `line`.
std::string Formata_Numero(std::string_view value);
void Formata_Numero(std::string_view value, std::string &line);

// The handheld's name, Windows-1252 bytes, for a message, which is UTF-8:
// letters from U+00A0 on are the same in both and are written as such; any
// other byte that is not printable ASCII is shown as \xNN.
std::string handheldNameForMessage(std::string_view name);

// Throws OrderFileError when `name` cannot be part of a file name in the
// import folder: empty, "." or "..", or holding a separator or a NUL. The
// import run asks before it copies anything; the writer asks again.
void checkHandheldName(const std::string &name);

// The day's file of a handheld: folder + "/" + name + "_PEDIDOS_" + ddmmyyyy + ".txt".
std::string orderFilePath(const std::string &folder, const std::string &handheldName, const Date &today);
// The journal of a handheld's order files (batch_journal.h): folder + "/" +
// name + "_PEDIDOS.journal".
std::string orderJournalPath(const std::string &folder, const std::string &handheldName);

// What writing one import's orders did to the day's file.
struct OrderFileOutcome {
    std::string orderFile;        // the file that holds the batch; empty when the order table held no row
    std::size_t orders = 0;       // order lines of the batch
    std::size_t items = 0;        // item lines of the batch
    bool alreadyWritten = false;  // the batch was in that file already: nothing written now
};

// Writes the batch `batch` (its identity: batch_id.h) from the two loaded
// tables to the day's file, once: says where and how much. Creates and
// touches nothing when the order table holds no row.
//
// `folder` is the import folder without a trailing separator (the text of
// the screen's folder box), `handheldName` the name as the handheld list
// gives it (taken whole, blanks kept), `today` the local date,
// `shortDatePattern` the application's short date pattern for DTENTPED
// (pt_BR: "dd/MM/yyyy").
//
// Through the handheld's journal (batch_journal.h), open and recovered by
// the caller: a batch the journal records as written, on this day or an
// earlier one, is not written again (the outcome then names the file that
// has it); otherwise the batch's lines are built in memory, recorded as
// begun (with their length, counts and hash), appended and synced, and
// recorded as written. Half a line at the end of a day's file is cut before
// new lines, also for a file without a journal.
//
// Each order line is followed by the item rows the item table's row filter
// selects for its NRPEDIDO, in the item table's order; the order table's
// cursor ends past its last row and the item table is left unfiltered. A CR
// or LF inside a value is written as a blank (the tables keep the bytes as
// read). Throws OrderFileError for a name that cannot be a file name (a
// separator, a NUL, "." or "..", empty), an empty folder text, a closed table
// or a table without the fields the lines need, before any file is opened;
// FileWriteError (line_file.h) when the journal or the file cannot be
// written: the day's file is then cut back to where the batch began, so it
// holds none of it, and the journal says so.
OrderFileOutcome Gera_Arquivo_Pedidos(const std::string &folder, const std::string &handheldName,
                                      const Date &today, std::string_view shortDatePattern,
                                      TClientDataSet &cdsPedido, TClientDataSet &cdsItemPedido,
                                      BatchJournal &journal, const std::string &batch);

// The same through the handheld's own journal, opened (and locked) for this
// call alone, after an unfinished batch of an earlier import is recovered:
// the command line's write-orders.
OrderFileOutcome Gera_Arquivo_Pedidos(const std::string &folder, const std::string &handheldName,
                                      const Date &today, std::string_view shortDatePattern,
                                      TClientDataSet &cdsPedido, TClientDataSet &cdsItemPedido,
                                      const std::string &batch);

} // namespace ped
