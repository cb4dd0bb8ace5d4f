#pragma once
// The day's account (day_account.h) as people read it: one table with a row
// for each batch written, each unfinished batch, each HotSync waiting in a
// Backup folder and each journal that cannot be read, and a row for a
// handheld with none of these. As text aligned for a terminal (the report,
// the account window's copy) or as CSV with a header row (RFC 4180) for a
// spreadsheet or a script. Texts are UTF-8; a handheld's name is shown as
// handheldNameForMessage gives it. Standard C++ only.
#include "day_account.h"

#include <array>
#include <string>
#include <vector>

namespace ped::office {

enum AccountColumn { kPalmColumn, kSituationColumn, kTimeColumn, kOrdersColumn, kItemsColumn, kDayFileColumn,
                     kHistoryColumn, kNoteColumn, kAccountColumns };

using AccountRow = std::array<std::string, kAccountColumns>;

const AccountRow &accountHeadings();

// The rows, handheld by handheld. The time of a batch is its hour on the
// account's day, and its date and hour on another day (or always, with
// `fullTimes`); a cell with nothing to say is empty.
std::vector<AccountRow> accountRows(const DayAccount &account, bool fullTimes = false);

// "Conta do dia 15/12/2025, pasta de importação /srv/palm/PED/Imp."
std::string accountTitle(const DayAccount &account);
// The day's totals, what waits and what is owed, in one or two sentences.
std::string accountSummary(const DayAccount &account);

// The title, the table in columns (numbers to the right) and the summary.
std::string accountText(const DayAccount &account);
// The headings and the rows, every time with its date; lines end in CR LF
// and a field is quoted when it holds a comma, a quote or a line break.
std::string accountCsv(const DayAccount &account);

} // namespace ped::office
