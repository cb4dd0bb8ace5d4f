/*
 * Turns a DayAccount into a table of rows and then into text or CSV. accountRows walks each
 * handheld in order, giving first a row for an unreadable journal, then one per batch, one for an
 * unfinished batch and one for a waiting HotSync, or a single "nada no dia" row when none of these
 * apply. accountText and accountCsv both put the headings above those rows. accountText aligns the
 * columns for a terminal and adds the title and the summary, while accountCsv quotes fields,
 * writes every time with its date and ends each line in CR LF.
 */
#include "account_text.h"

#include "import/order_file.h"

#include <algorithm>
#include <cstdio>

namespace ped::office {

namespace {

// Zero-pads to at least two digits: 7 gives "07", 42 stays "42".
std::string twoDigits(int n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// The bare hh:mm:ss is enough only when the time falls on the account's own day and fullTimes is
// off; any other day takes the dd/MM/yyyy date in front.
std::string timeText(const DateTime &t, const Date &day, bool fullTimes)
{
    const std::string hour = twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
    if (!fullTimes && t.date == day)
        return hour;
    return formatDate(t.date, "dd/MM/yyyy") + " " + hour;
}

// Only exactly one takes the singular: 0 and 2 both read as plural, as in "0 pedidos".
std::string count(std::size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A day file's name as the clerk reads it: the handheld's part of it is
// Windows-1252.
std::string fileText(const std::string &dayFile) { return handheldNameForMessage(dayFile); }

// An empty dayFile marks a batch that wrote no orders. Only a recorded history shows its entry
// number; a pending one also gets a note naming the palm code, or "este palm" when the code is
// empty.
AccountRow batchRow(const std::string &palm, const BatchAccount &b, const Date &day, bool fullTimes)
{
    AccountRow row;
    row[kPalmColumn] = palm;
    row[kSituationColumn] = b.dayFile.empty() ? "sem pedidos" : "gravado";
    if (b.importedAt)
        row[kTimeColumn] = timeText(*b.importedAt, day, fullTimes);
    row[kOrdersColumn] = std::to_string(b.orders);
    row[kItemsColumn] = std::to_string(b.items);
    row[kDayFileColumn] = fileText(b.dayFile);
    switch (b.history) {
    case HistoryState::Recorded:
        row[kHistoryColumn] = std::to_string(b.entry);
        break;
    case HistoryState::Pending:
        row[kHistoryColumn] = "pendente";
        row[kNoteColumn] = "Importe " + (b.palmCode.empty() ? std::string("este palm") : "o palm " + b.palmCode)
                           + " de novo com o servidor de aplicação no ar.";
        break;
    case HistoryState::NotKept:
        row[kNoteColumn] = "Gravado por uma versão anterior, que não guardava a hora nem o histórico.";
        break;
    }
    return row;
}

AccountRow unfinishedRow(const std::string &palm, const UnfinishedAccount &u, const Date &day, bool fullTimes)
{
    AccountRow row;
    row[kPalmColumn] = palm;
    row[kSituationColumn] = "inacabado";
    if (u.importedAt)
        row[kTimeColumn] = timeText(*u.importedAt, day, fullTimes);
    // Without a known shape the order and item cells stay empty rather than showing zero.
    if (u.shape) {
        row[kOrdersColumn] = std::to_string(u.shape->orders);
        row[kItemsColumn] = std::to_string(u.shape->items);
    }
    row[kDayFileColumn] = fileText(u.dayFile);
    row[kNoteColumn] = "Interrompido ao gravar: importe este palm de novo para terminá-lo.";
    return row;
}

// A waiting HotSync has no time or counts; it shows its day file only when already written, and
// its note comes from w.note when incomplete or undecidable.
AccountRow waitingRow(const std::string &palm, const WaitingHotSync &w)
{
    AccountRow row;
    row[kPalmColumn] = palm;
    row[kSituationColumn] = "HotSync à espera";
    switch (w.state) {
    case WaitingHotSync::State::NotImported:
        row[kNoteColumn] = "Ainda não importado.";
        break;
    case WaitingHotSync::State::AlreadyWritten:
        row[kDayFileColumn] = fileText(w.dayFile);
        row[kNoteColumn] = "Já gravado: a próxima importação só limpa a pasta Backup.";
        break;
    case WaitingHotSync::State::Incomplete:
    case WaitingHotSync::State::CannotTell:
        row[kNoteColumn] = w.note;
        break;
    }
    return row;
}

// Columns whose numbers line up on the right.
bool isNumberColumn(int column) { return column == kOrdersColumn || column == kItemsColumn; }

// Characters, not bytes: each UTF-8 sequence takes one column.
std::size_t width(const std::string &text)
{
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "ção" has width 3
    // though it holds 5 bytes.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string csvField(const std::string &text)
{
    // Fields are quoted only when needed; inside quotes each quote is doubled, so a"b becomes
    // "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

const AccountRow &accountHeadings()
{
    static const AccountRow headings = {"palm",  "situação",       "hora",      "pedidos",
                                        "itens", "arquivo do dia", "histórico", "observação"};
    return headings;
}

std::vector<AccountRow> accountRows(const DayAccount &account, bool fullTimes)
{
    std::vector<AccountRow> rows;
    for (const HandheldAccount &h : account.handhelds) {
        const std::string palm = handheldNameForMessage(h.name);
        // Comparing against this count tells whether the handheld added any row, so the "nada no
        // dia" row appears only for a handheld with nothing else.
        const std::size_t before = rows.size();
        if (!h.journalProblem.empty()) {
            AccountRow row;
            row[kPalmColumn] = palm;
            row[kSituationColumn] = "diário ilegível";
            row[kNoteColumn] = h.journalProblem;
            rows.push_back(row);
        }
        for (const BatchAccount &b : h.batches)
            rows.push_back(batchRow(palm, b, account.day, fullTimes));
        if (h.unfinished)
            rows.push_back(unfinishedRow(palm, *h.unfinished, account.day, fullTimes));
        if (h.waiting)
            rows.push_back(waitingRow(palm, *h.waiting));
        if (rows.size() == before) {
            AccountRow row;
            row[kPalmColumn] = palm;
            row[kSituationColumn] = "nada no dia";
            rows.push_back(row);
        }
    }
    return rows;
}

std::string accountTitle(const DayAccount &account)
{
    return "Conta do dia " + formatDate(account.day, "dd/MM/yyyy") + ", pasta de importação " + account.importFolder
           + ".";
}

std::string accountSummary(const DayAccount &account)
{
    std::size_t imports = 0, orders = 0, items = 0, pending = 0, unfinished = 0, unreadable = 0, waiting = 0;
    for (const HandheldAccount &h : account.handhelds) {
        for (const BatchAccount &b : h.batches) {
            // The day's totals count only batches on the day, while the pending, unfinished,
            // unreadable and waiting counts take each handheld as a whole.
            if (b.onTheDay) {
                ++imports;
                orders += b.orders;
                items += b.items;
            }
        }
        pending += h.pendingHistories();
        unfinished += h.unfinished ? 1 : 0;
        unreadable += h.journalProblem.empty() ? 0 : 1;
        waiting += h.waiting ? 1 : 0;
    }
    std::string text = "No dia: " + count(imports, "importação", "importações") + ", "
                       + count(orders, "pedido", "pedidos") + " e " + count(items, "item", "itens") + "; "
                       + count(waiting, "HotSync à espera", "HotSyncs à espera") + ".";
    std::vector<std::string> owed;
    if (pending)
        owed.push_back(count(pending, "histórico não registrado no servidor", "históricos não registrados no servidor"));
    if (unfinished)
        owed.push_back(count(unfinished, "importação inacabada", "importações inacabadas"));
    if (unreadable)
        owed.push_back(count(unreadable, "diário ilegível", "diários ilegíveis"));
    // A folder problem replaces the pending list and its closing advice entirely.
    if (!account.folderProblem.empty())
        return text + " " + account.folderProblem;
    if (owed.empty())
        return text + " Nada pendente.";
    text += " Pendente: ";
    // Joins with commas and " e " before the last item: three items read "A, B e C", two read "A e
    // B".
    for (std::size_t i = 0; i < owed.size(); ++i)
        text += (i == 0 ? "" : i + 1 == owed.size() ? " e " : ", ") + owed[i];
    return text + "; importe de novo os palms indicados, com o servidor de aplicação no ar.";
}

std::string accountText(const DayAccount &account)
{
    std::vector<AccountRow> table = accountRows(account);
    table.insert(table.begin(), accountHeadings());
    // The headings are measured too, so a column is never narrower than its heading and the
    // padding below never goes negative.
    std::array<std::size_t, kAccountColumns> widths{};
    for (const AccountRow &row : table)
        for (int c = 0; c < kAccountColumns; ++c)
            widths[c] = std::max(widths[c], width(row[c]));

    std::string text = accountTitle(account) + "\n\n";
    for (const AccountRow &row : table) {
        std::string line;
        for (int c = 0; c < kAccountColumns; ++c) {
            const std::string padding(widths[c] - width(row[c]), ' ');
            // Order and item counts are padded on the left so they align on the right; every other
            // column is padded on the right.
            line += (c == 0 ? "" : "  ") + (isNumberColumn(c) ? padding + row[c] : row[c] + padding);
        }
        // Drops the padding of trailing empty cells, such as a row without a note.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text + "\n" + accountSummary(account) + "\n";
}

std::string accountCsv(const DayAccount &account)
{
    // Full times, since a CSV row may be read away from the title that names the day.
    std::vector<AccountRow> table = accountRows(account, true);
    table.insert(table.begin(), accountHeadings());
    std::string csv;
    for (const AccountRow &row : table) {
        for (int c = 0; c < kAccountColumns; ++c)
            csv += (c == 0 ? "" : ",") + csvField(row[c]);
        csv += "\r\n";
    }
    return csv;
}

} // namespace ped::office
