#include "day_account.h"

#include "common/ascii_case.h"
#include "common/nocase_path.h"
#include "common/order_file_names.h"
#include "common/os_error_text.h"
#include "hotsync/hotsync_users.h"
#include "hotsync/install_aide.h"
#include "hotsync/users_reading.h"
#include "import/batch_id.h"
#include "import/order_file.h"
#include "import/pdb_format.h"
#include "import/read_file.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

namespace fs = std::filesystem;

namespace ped::office {

namespace {

std::string journalFileName(const std::string &name)
{
    return fs::path(orderJournalPath(".", name)).filename().string();
}

// What follows the handheld's name in its journal's name, and in the name
// of its file of `day`, as the import names them.
const std::string kJournalSuffix = journalFileName("");
std::string dayFileSuffix(const Date &day) { return fs::path(orderFilePath(".", "", day)).filename().string(); }

// The batches of the journal's records that the day's account lists: those
// written into the day's file (or, without orders, imported on the day), and
// those of any day whose history entry the server has not acknowledged.
void tellBatches(HandheldAccount &account, const std::vector<JournalRecord> &records, const Date &day)
{
    // A day's file is named after the handheld and the day; only the day
    // matters here, and the journal may spell the name in another case.
    const std::string daySuffix = dayFileSuffix(day);

    std::set<std::string> owed;
    for (const HistoryCall &call : owedHistories(records))
        owed.insert(call.key);
    std::unordered_map<std::string, std::vector<const HistoryCall *>> historiesOf;
    std::set<std::string> begun;
    for (const JournalRecord &r : records) {
        if (r.kind == RecordKind::History)
            historiesOf[r.batch].push_back(&r.history);
        else if (r.kind == RecordKind::Begin)
            begun.insert(r.batch);
    }

    // The history of a batch: owed when any of its entries is, else the
    // server's number of the one it acknowledged.
    const auto withHistory = [&](BatchAccount &b) {
        const auto found = historiesOf.find(b.batch);
        if (found == historiesOf.end())
            return;
        b.importedAt = found->second.front()->dateTime;
        b.palmCode = found->second.front()->palmCode;
        b.history = HistoryState::Pending;
        for (const HistoryCall *call : found->second) {
            if (owed.count(call->key)) {
                b.history = HistoryState::Pending;
                return;
            }
            if (const std::optional<long long> entry = recordedEntry(records, call->key)) {
                b.history = HistoryState::Recorded;
                b.entry = *entry;
            }
        }
    };

    std::set<std::string> listed;
    for (const JournalRecord &r : records) {
        BatchAccount b;
        if (r.kind == RecordKind::Done && listed.insert(r.batch).second) {
            b.batch = r.batch;
            b.orders = r.orders;
            b.items = r.items;
            b.dayFile = r.dayFile;
            withHistory(b);
            b.onTheDay = r.dayFile.ends_with(daySuffix);
        } else if (r.kind == RecordKind::History && !begun.count(r.batch) && listed.insert(r.batch).second) {
            // A HotSync without orders: no file, a history entry all the same.
            b.batch = r.batch;
            withHistory(b);
            b.onTheDay = b.importedAt && b.importedAt->date == day;
        } else {
            continue;
        }
        if (b.onTheDay || b.history == HistoryState::Pending)
            account.batches.push_back(std::move(b));
    }

    if (const std::optional<JournalRecord> unfinished = unfinishedBatch(records)) {
        UnfinishedAccount u{unfinished->batch, unfinished->dayFile, std::nullopt, unfinished->shape};
        if (const auto found = historiesOf.find(u.batch); found != historiesOf.end())
            u.importedAt = found->second.front()->dateTime;
        account.unfinished = std::move(u);
    }
}

// Reads the journal into the account; gives its records, none when it
// cannot be read (the account says why).
std::vector<JournalRecord> readJournal(HandheldAccount &account, const fs::path &journal, const Date &day)
{
    account.journal = journal.string();
    try {
        std::vector<JournalRecord> records = readJournalFile(account.journal).records;
        tellBatches(account, records, day);
        return records;
    } catch (const std::exception &e) {
        // Damaged, far too large, unreadable: the import refuses it too.
        account.journalProblem = e.what();
        account.batches.clear();
        account.unfinished.reset();
        return {};
    }
}

void twinJournals(HandheldAccount &account, const std::vector<fs::path> &journals)
{
    account.journalProblem = "A pasta de importação tem mais de um diário deste palm (" + NoCaseMatch{journals}.names()
                             + "): não se sabe qual vale, e a importação deste palm para até que fique um só.";
}

// The handheld `name`'s journal in `importFolder`, looked up as the import
// looks it up (in any case of a..z); gives its records.
std::vector<JournalRecord> readJournalOf(HandheldAccount &account, const std::string &importFolder, const Date &day)
{
    try {
        checkHandheldName(account.name);
    } catch (const OrderFileError &) {
        return {}; // a name that cannot be a file's has no journal
    }
    const NoCaseMatch journal = lookupNoCase(importFolder, journalFileName(account.name));
    if (journal.ambiguous())
        twinJournals(account, journal.candidates);
    else if (journal.found())
        return readJournal(account, journal.path(), day);
    return {};
}

// What the Backup folder `backup` holds for the next import, told against
// the handheld's journal `records`; none when it holds neither database.
std::optional<WaitingHotSync> waitingIn(const std::string &backup, const std::vector<JournalRecord> &records)
{
    WaitingHotSync w;
    const FolderListing listing{fs::path(backup)};
    const NoCaseMatch orders = listing.find(kOrderDatabase);
    const NoCaseMatch items = listing.find(kItemDatabase);
    if (orders.missing() && items.missing())
        return std::nullopt;
    if (orders.ambiguous() || items.ambiguous()) {
        w.state = WaitingHotSync::State::CannotTell;
        w.note = "A pasta Backup tem o mesmo arquivo em mais de uma grafia ("
                 + (orders.ambiguous() ? orders : items).names()
                 + "): a importação não o toma até que fique uma só grafia de cada arquivo.";
        return w;
    }
    if (orders.missing() || items.missing()) {
        w.state = WaitingHotSync::State::Incomplete;
        w.note = "A pasta Backup tem " + std::string(orders.missing() ? kItemDatabase : kOrderDatabase) + " sem "
                 + std::string(orders.missing() ? kOrderDatabase : kItemDatabase)
                 + ": acione o HotSync deste palm de novo.";
        return w;
    }
    // The batch's identity as the import takes it: the two files' bytes.
    ContentHash hashes[2];
    const fs::path files[2] = {orders.path(), items.path()};
    for (int i = 0; i < 2; ++i) {
        std::string error;
        const std::optional<FileBytes> bytes = readFileBytes(files[i], error, pdb::kMaxFileBytes);
        if (!bytes) {
            w.state = WaitingHotSync::State::CannotTell;
            w.note = "Não foi possível ler " + files[i].string() + ": " + error + ".";
            return w;
        }
        hashes[i] = hashOf(bytes->view());
    }
    if (const std::optional<JournalRecord> done = doneRecord(records, batchIdOf(hashes[0], hashes[1]))) {
        w.state = WaitingHotSync::State::AlreadyWritten;
        w.dayFile = done->dayFile;
    }
    return w;
}

// The HotSync waiting for the user `name`.
std::optional<WaitingHotSync> waitingHotSync(const std::string &name, const std::vector<JournalRecord> &records)
{
    try {
        const std::string folder = hotsync::Dir_Usuario_HotSync(name);
        if (folder.empty())
            return std::nullopt;
        return waitingIn(hotsync::Dir_Backup_HotSync(folder), records);
    } catch (const hotsync::AmbiguousName &e) {
        WaitingHotSync w;
        w.state = WaitingHotSync::State::CannotTell;
        w.note = e.what();
        return w;
    } catch (const hotsync::NoUserFolder &) {
        return std::nullopt;
    }
}

} // namespace

std::size_t HandheldAccount::pendingHistories() const
{
    return static_cast<std::size_t>(std::count_if(batches.begin(), batches.end(), [](const BatchAccount &b) {
        return b.history == HistoryState::Pending;
    }));
}

bool HandheldAccount::owes() const { return pendingHistories() > 0 || unfinished || !journalProblem.empty(); }

bool DayAccount::owes() const
{
    return !folderProblem.empty()
           || std::any_of(handhelds.begin(), handhelds.end(), [](const HandheldAccount &h) { return h.owes(); });
}

HandheldAccount journalAccount(const std::string &importFolder, const std::string &name, const Date &day)
{
    HandheldAccount account;
    account.name = name;
    readJournalOf(account, importFolder, day);
    return account;
}

DayAccount dayAccount(const std::string &importFolder, const Date &day)
{
    DayAccount out;
    out.day = day;
    out.importFolder = importFolder;

    // Every handheld by its name in upper case, a..z: a HotSync user and
    // the journal of its name are one handheld, in whatever case each is
    // spelt.
    struct Found {
        std::string userName;
        bool user = false;
        std::vector<fs::path> journals;
    };
    std::map<std::string, Found> byName;

    std::error_code error;
    for (fs::directory_iterator it(importFolder, error), end; !error && it != end; it.increment(error)) {
        const std::string file = it->path().filename().string();
        if (file.size() <= kJournalSuffix.size()
            || !equalsIgnoringCaseAZ(std::string_view(file).substr(file.size() - kJournalSuffix.size()),
                                     kJournalSuffix))
            continue;
        byName[upperAZ(file.substr(0, file.size() - kJournalSuffix.size()))].journals.push_back(it->path());
    }
    if (error)
        out.folderProblem = "Não foi possível ler a pasta de importação " + importFolder + ": " + osErrorText(error)
                            + ". Confira a pasta e as permissões de quem pede a conta.";

    // The users from one reading of the users file.
    const hotsync::UsersReading reading;
    const std::int32_t users = PltGetUserCount();
    for (std::int32_t i = 0; i < users; ++i) {
        const std::string name = hotsync::Nome_Usuario_HotSync(i, hotsync::kNameCapacityCleanUp);
        Found &found = byName[upperAZ(name)];
        if (!found.user) {
            found.user = true;
            found.userName = name;
        }
    }

    for (auto &[upper, found] : byName) {
        HandheldAccount account;
        std::vector<JournalRecord> records;
        if (found.user) {
            account.name = found.userName;
            account.hotSyncUser = true;
            records = readJournalOf(account, importFolder, day);
            account.waiting = waitingHotSync(found.userName, records);
        } else {
            // A handheld that is no HotSync user (any more): its journal alone.
            std::sort(found.journals.begin(), found.journals.end());
            const std::string file = found.journals.front().filename().string();
            account.name = file.substr(0, file.size() - kJournalSuffix.size());
            if (found.journals.size() > 1)
                twinJournals(account, found.journals);
            else
                readJournal(account, found.journals.front(), day);
        }
        out.handhelds.push_back(std::move(account));
    }
    // std::map keeps them in the order of their upper-case names already.
    return out;
}

} // namespace ped::office
