/*
 * Reads and writes the import journal's line records. parseJournal cuts the text at each LF and
 * parseRecord checks every line against the fields of its kind; an unterminated last piece is
 * accepted only when isTornRecord takes it for the start of a record. formatRecord writes the same
 * fields back, using escape for names and texts so that parseRecord's unescape recovers them.
 * BatchShaper and shapeOf compute the length, counts and XXH3 hash that a begin record carries.
 * readJournalFile opens, size-checks and parses a journal without locking it, and the query
 * functions scan the parsed records in the order they were written.
 */
#include "journal_records.h"

#include "common/os_error_text.h"
#include "line_file.h" // FileWriteError

#include <xxhash.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ped {

namespace {

// The one table of kind words, read both ways: kindWord uses it to write a record, while
// parseRecord and isTornRecord use it to recognise one, so a new kind needs an entry here and a
// case in both switches.
constexpr std::array<std::pair<RecordKind, std::string_view>, 5> kKinds = {{
    {RecordKind::Begin, "begin"},
    {RecordKind::Done, "done"},
    {RecordKind::Cut, "cut"},
    {RecordKind::History, "history"},
    {RecordKind::Recorded, "recorded"},
}};

// Every RecordKind value is in kKinds, so formatRecord always gets a word; the empty view is only
// reached for a value outside the enum.
std::string_view kindWord(RecordKind kind)
{
    for (const auto &[k, word] : kKinds)
        if (k == kind)
            return word;
    return {};
}

// A name or a text that is the rest of its line: blanks stay, and only
// bytes that would break the line, and "%" itself, are written as %XX.
// A field in the middle of a line escapes its blanks too.
std::string escape(std::string_view text, bool blanks)
{
    static const char digits[] = "0123456789ABCDEF";
    // A non-empty "%" is written "%25", so a lone "%" cannot be confused with it; unescape turns
    // the lone "%" back into an empty text, and the field keeps its place between the blanks.
    if (!blanks && text.empty())
        return "%"; // an empty word still takes its place
    std::string out;
    for (const unsigned char c : text) {
        // Example: "a b%" becomes "a%20b%25" as a middle word but "a b%25" as the rest of a line,
        // and an LF becomes "%0A"; bytes from 0x80 up pass unchanged, so UTF-8 and Windows-1252
        // text stays as it was.
        if (c < 0x20 || c == 0x7F || c == '%' || (!blanks && c == ' ')) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

std::optional<std::string> unescape(std::string_view text)
{
    if (text == "%")
        return std::string();
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // escape never writes a control byte raw, so one here means the line is no record.
        if (c < 0x20 || c == 0x7F)
            return std::nullopt; // never written raw
        if (c != '%') {
            out += char(c);
            continue;
        }
        // Both digits must follow the "%", and only the uppercase digits escape writes are
        // accepted: "%0a" and a "%" at the end of the text are both refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hex(text[i + 1]);
        const int low = hex(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += char(high * 16 + low);
        i += 2;
    }
    return out;
}

// The next blank-separated word of `line`, consumed.
std::string_view word(std::string_view &line)
{
    // When there is no blank, the whole rest is the word and the line is left empty; two blanks in
    // a row give an empty word, which the callers reject.
    const std::size_t blank = line.find(' ');
    const std::string_view w = line.substr(0, blank);
    line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    return w;
}

template <typename Number>
bool number(std::string_view text, Number &out, int base = 10)
{
    // Twenty characters covers the largest 64-bit value; a sign in either position is refused, so
    // "+5" and "-0" fail, and so does any text with bytes after the digits or a value that
    // overflows `Number`.
    if (text.empty() || text.size() > 20)
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return error == std::errc() && end == text.data() + text.size() && out >= 0 && text[0] != '-'
           && text[0] != '+';
}

bool isHex(std::string_view text, std::size_t digits)
{
    // Lowercase only, matching hex16's "%016llx" and the 32-digit batch names.
    return text.size() == digits && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool isKey(std::string_view text)
{
    // The key is written raw in history and recorded lines, so only letters, digits, "_" and "-"
    // are allowed, which keeps it one blank-free word of 1 to 64 characters.
    return !text.empty() && text.size() <= 64
           && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-")
                  == std::string_view::npos;
}

// "length=1108" and its kind: the value after the tag.
bool tagged(std::string_view text, std::string_view tag, std::string_view &value)
{
    // The value must not be empty: "length=" fails the same way "length" or "lengthy=5" do.
    if (text.size() <= tag.size() + 1 || text.substr(0, tag.size()) != tag || text[tag.size()] != '=')
        return false;
    value = text.substr(tag.size() + 1);
    return true;
}

std::string hex16(std::uint64_t value)
{
    char text[17];
    // Always 16 digits with leading zeros, so the value passes isHex(value, 16) when it is read
    // back.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string formatDateTime(const DateTime &t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.date.year, t.date.month, t.date.day, t.hour,
                  t.minute, t.second);
    return text;
}

bool parseDateTime(std::string_view text, DateTime &t)
{
    // yyyy-mm-ddThh:mm:ss, every digit in its place.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':')
        return false;
    // Each slice goes through number, so a blank, a sign or a letter in any digit position rejects
    // the whole date-time.
    const auto field = [&](std::size_t at, std::size_t size, int &out) {
        return number(text.substr(at, size), out);
    };
    return field(0, 4, t.date.year) && field(5, 2, t.date.month) && field(8, 2, t.date.day)
           && field(11, 2, t.hour) && field(14, 2, t.minute) && field(17, 2, t.second)
           && isValidDate(t.date.year, t.date.month, t.date.day) && t.hour < 24 && t.minute < 60 && t.second < 60;
}

bool dayFileName(std::string_view text, std::string &out)
{
    const auto name = unescape(text);
    // The name is a single entry in the journal's folder: empty, ".", ".." and anything containing
    // "/" are refused.
    if (!name || name->empty() || name->find('/') != std::string::npos || *name == "." || *name == "..")
        return false;
    out = *name;
    return true;
}

// One whole line, its LF taken off. False when it is no record.
bool parseRecord(std::string_view line, JournalRecord &r)
{
    // Every record starts with its kind word and then its 32-hex-digit batch; an unknown word or a
    // malformed batch is no record.
    const std::string_view kind = word(line);
    bool known = false;
    for (const auto &[k, w] : kKinds) {
        if (w == kind) {
            r.kind = k;
            known = true;
        }
    }
    if (!known)
        return false;
    r.batch = std::string(word(line));
    if (!isHex(r.batch, 32))
        return false;

    switch (r.kind) {
    // `rest` is only a trial copy: if any of the four tags is missing or bad, `line` is left as it
    // was and the remainder is read as an older begin whose last field is the day file.
    case RecordKind::Begin: {
        if (!number(word(line), r.offset))
            return false;
        // A newer begin tells the batch's shape in four tagged fields; an
        // older one goes straight on to the day file.
        std::string_view rest = line;
        std::string_view value;
        BatchShape shape;
        if (tagged(word(rest), "length", value) && number(value, shape.length)
            && tagged(word(rest), "orders", value) && number(value, shape.orders)
            && tagged(word(rest), "items", value) && number(value, shape.items)
            && tagged(word(rest), "xxh3", value) && isHex(value, 16) && number(value, shape.hash, 16)) {
            r.shape = shape;
            line = rest;
        }
        // The day file is the rest of the line, unescaped, so it may contain blanks.
        return dayFileName(line, r.dayFile);
    }
    case RecordKind::Done:
        // For done, the offset is where the batch's lines end in the day file, not where they
        // begin.
        return number(word(line), r.offset) && number(word(line), r.orders) && number(word(line), r.items)
               && dayFileName(line, r.dayFile);
    case RecordKind::Cut:
        return number(word(line), r.offset) && dayFileName(line, r.dayFile);
    case RecordKind::History: {
        HistoryCall &h = r.history;
        h.batch = r.batch;
        h.key = std::string(word(line));
        // An empty branch or code is written "%": an empty word is no field.
        const std::string_view branchWord = word(line);
        const std::string_view codeWord = word(line);
        // An empty word, as from two blanks in a row, becomes nullopt and rejects the record,
        // while "%" unescapes to an empty branch or code.
        const auto branch = branchWord.empty() ? std::nullopt : unescape(branchWord);
        const auto code = codeWord.empty() ? std::nullopt : unescape(codeWord);
        if (!isKey(h.key) || !branch || !code || !parseDateTime(word(line), h.dateTime))
            return false;
        const auto message = unescape(line);
        if (!message)
            return false;
        h.branch = *branch;
        h.palmCode = *code;
        h.message = *message;
        return true;
    }
    case RecordKind::Recorded:
        r.key = std::string(word(line));
        // Nothing may follow the entry number.
        return isKey(r.key) && number(word(line), r.entry) && line.empty();
    }
    return false;
}

// A crash while a record was appended leaves its first bytes and no LF:
// printable, no longer than a record, and beginning as one begins.
bool isTornRecord(std::string_view tail)
{
    // Bytes from 0x80 up are allowed, since message texts may hold UTF-8. Example: "his" is the
    // start of "history " and counts as torn, while "hello" matches no kind word and does not.
    if (tail.empty() || tail.size() >= kMaxRecordBytes)
        return false;
    for (const unsigned char c : tail) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    for (const auto &[kind, w] : kKinds) {
        const std::string start = std::string(w) + ' ';
        if (tail.size() <= start.size() ? start.compare(0, tail.size(), tail) == 0 : tail.substr(0, start.size()) == start)
            return true;
    }
    return false;
}

std::string place(const std::string &path, int line, std::size_t byte)
{
    // `byte` is the offset in the file where the refused line begins.
    return "O diário de importação \"" + path + "\" está danificado na linha " + std::to_string(line) + " (byte "
           + std::to_string(byte) + ")";
}

} // namespace

struct BatchShaper::State {
    // The state is created here and freed in the destructor; the BatchShaper constructor checks it
    // for null.
    XXH3_state_t *hash = XXH3_createState();
    ~State() { XXH3_freeState(hash); }
};

BatchShaper::BatchShaper() : m_state(std::make_unique<State>())
{
    // A missing state or a failed reset is reported as an allocation failure, so a BatchShaper
    // that exists can always hash.
    if (!m_state->hash || XXH3_64bits_reset(m_state->hash) != XXH_OK)
        throw std::bad_alloc();
}

BatchShaper::~BatchShaper() = default;

void BatchShaper::add(std::string_view line, bool orderLine)
{
    // Hashing line by line in order gives the same XXH3 value as hashing all the lines in one
    // piece, so shapeOf of the concatenated lines with the same counts yields an equal BatchShape.
    XXH3_64bits_update(m_state->hash, line.data(), line.size());
    m_shape.length += static_cast<long long>(line.size());
    ++(orderLine ? m_shape.orders : m_shape.items);
}

BatchShape BatchShaper::shape() const
{
    BatchShape out = m_shape;
    // Taking the digest leaves the stream state as it is, so shape() can be called between adds.
    out.hash = XXH3_64bits_digest(m_state->hash);
    return out;
}

BatchShape shapeOf(std::string_view lines, std::size_t orders, std::size_t items)
{
    return {static_cast<long long>(lines.size()), orders, items, XXH3_64bits(lines.data(), lines.size())};
}

std::string readJournalBytes(int fd, const std::string &path)
{
    struct stat st {};
    // The size comes from fstat before anything is allocated, so the kMaxJournalBytes limit is
    // applied before memory is taken.
    if (::fstat(fd, &st) != 0)
        throw FileWriteError("Não foi possível ler o diário de importação \"" + path + "\": " + osErrorText(errno)
                             + ".");
    // Checked before anything is read: a journal grown out of all measure,
    // or a sparse file claiming gigabytes, must not take the memory.
    if (st.st_size > kMaxJournalBytes)
        throw JournalDamaged("O diário de importação \"" + path + "\" tem " + std::to_string(st.st_size)
                             + " bytes, mais do que anos de importações fazem (o limite é "
                             + std::to_string(kMaxJournalBytes >> 20)
                             + " MiB): ele não foi lido, e nada foi gravado nem apagado. Chame o suporte antes de"
                               " importar este palm de novo; os pedidos continuam na pasta Backup do HotSync.");
    std::string text(std::size_t(st.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        // pread reads from offset 0 whatever the descriptor's position, retrying on EINTR; bytes
        // added after the fstat are not read.
        const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileWriteError("Não foi possível ler o diário de importação \"" + path + "\": "
                                 + osErrorText(errno) + ".");
        if (n == 0)
            break; // shorter than it was a moment ago: what is there counts
        got += std::size_t(n);
    }
    text.resize(got);
    return text;
}

JournalText parseJournal(std::string_view text, const std::string &path)
{
    const std::string consequence =
        ": não há como saber o que os arquivos de pedidos deste palm já têm, e nada foi gravado nem apagado."
        " Chame o suporte antes de importar este palm de novo; os pedidos continuam na pasta Backup do HotSync.";
    // The same limit applies again here for text that did not come through readJournalBytes.
    if (static_cast<long long>(text.size()) > kMaxJournalBytes)
        throw JournalDamaged("O diário de importação \"" + path + "\" tem " + std::to_string(text.size())
                             + " bytes, mais do que anos de importações fazem" + consequence);
    JournalText out;
    // Only bytes up to the last LF can be records. Example: "begin …\nhis" gives one record,
    // validBytes ends just after the first LF, and "his" is judged as a torn tail; with no LF at
    // all, the whole text is that tail.
    const std::size_t lastLineEnd = text.rfind('\n');
    const std::size_t whole = lastLineEnd == std::string_view::npos ? 0 : lastLineEnd + 1;
    int lineNumber = 0;
    std::size_t at = 0;
    while (at < whole) {
        const std::size_t end = text.find('\n', at);
        ++lineNumber;
        JournalRecord r;
        // Since `at` is below `whole`, find always meets an LF here; the length checked leaves the
        // LF out.
        if (end - at > kMaxRecordBytes || !parseRecord(text.substr(at, end - at), r))
            throw JournalDamaged(place(path, lineNumber, at) + consequence);
        out.records.push_back(std::move(r));
        at = end + 1;
    }
    // A tail that is not torn is reported as the line after the last whole one.
    if (whole < text.size() && !isTornRecord(text.substr(whole)))
        throw JournalDamaged(place(path, lineNumber + 1, whole) + consequence);
    out.validBytes = static_cast<long long>(whole);
    return out;
}

std::string formatRecord(const JournalRecord &r)
{
    // Batch and key are written raw because parseRecord only accepts hex batches and isKey
    // characters; the day file and message use escape(…, true) as rest-of-line fields, and branch
    // and code use escape(…, false) as middle words.
    std::string line = std::string(kindWord(r.kind)) + ' ' + r.batch;
    switch (r.kind) {
    case RecordKind::Begin:
        line += ' ' + std::to_string(r.offset);
        // The shape is written only when present, so a begin read in the older form is written
        // back in that form.
        if (r.shape)
            line += " length=" + std::to_string(r.shape->length) + " orders=" + std::to_string(r.shape->orders)
                    + " items=" + std::to_string(r.shape->items) + " xxh3=" + hex16(r.shape->hash);
        line += ' ' + escape(r.dayFile, true);
        break;
    case RecordKind::Done:
        line += ' ' + std::to_string(r.offset) + ' ' + std::to_string(r.orders) + ' ' + std::to_string(r.items) + ' '
                + escape(r.dayFile, true);
        break;
    case RecordKind::Cut:
        line += ' ' + std::to_string(r.offset) + ' ' + escape(r.dayFile, true);
        break;
    case RecordKind::History:
        line += ' ' + r.history.key + ' ' + escape(r.history.branch, false) + ' ' + escape(r.history.palmCode, false)
                + ' ' + formatDateTime(r.history.dateTime) + ' ' + escape(r.history.message, true);
        break;
    case RecordKind::Recorded:
        line += ' ' + r.key + ' ' + std::to_string(r.entry);
        break;
    }
    return line + '\n';
}

// A missing file reads as no records with validBytes 0; any other failure to open is thrown, and
// Closer closes the descriptor whether parsing returns or throws.
JournalText readJournalFile(const std::string &path)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        throw FileWriteError("Não foi possível ler o diário de importação \"" + path + "\": " + osErrorText(errno)
                             + ".");
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    return parseJournal(readJournalBytes(fd, path), path);
}

std::optional<JournalRecord> unfinishedBatch(const std::vector<JournalRecord> &records)
{
    // Scanning from the end, the first begin, done or cut met decides the answer; history and
    // recorded records are skipped over.
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
        if (r->kind == RecordKind::Begin)
            return *r;
        if (r->kind == RecordKind::Done || r->kind == RecordKind::Cut)
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<JournalRecord> doneRecord(const std::vector<JournalRecord> &records, const std::string &batch)
{
    // The first matching record in written order is returned, whatever day file it names.
    for (const JournalRecord &r : records) {
        if (r.kind == RecordKind::Done && r.batch == batch)
            return r;
    }
    return std::nullopt;
}

std::optional<HistoryCall> historyCall(const std::vector<JournalRecord> &records, const std::string &batch,
                                       const std::string &key)
{
    // The first history record for this batch and key is the one kept.
    for (const JournalRecord &r : records) {
        if (r.kind == RecordKind::History && r.batch == batch && r.history.key == key)
            return r.history;
    }
    return std::nullopt;
}

std::optional<long long> recordedEntry(const std::vector<JournalRecord> &records, const std::string &key)
{
    // The first recorded record for the key in written order gives the entry number.
    for (const JournalRecord &r : records) {
        if (r.kind == RecordKind::Recorded && r.key == key)
            return r.entry;
    }
    return std::nullopt;
}

std::vector<HistoryCall> owedHistories(const std::vector<JournalRecord> &records)
{
    // The first pass collects begun and done batches and acknowledged keys; `taken` makes each key
    // count once, at its first history record.
    std::unordered_set<std::string> begun, done, recorded, taken;
    for (const JournalRecord &r : records) {
        if (r.kind == RecordKind::Begin)
            begun.insert(r.batch);
        else if (r.kind == RecordKind::Done)
            done.insert(r.batch);
        else if (r.kind == RecordKind::Recorded)
            recorded.insert(r.key);
    }
    std::vector<HistoryCall> owed;
    for (const JournalRecord &r : records) {
        if (r.kind != RecordKind::History || recorded.count(r.history.key) || !taken.insert(r.history.key).second)
            continue;
        // Example: a history whose batch has a begin and a done is owed until a recorded record
        // for its key appears; one whose batch has a begin and only a cut, or an unfinished begin,
        // is not owed; one whose batch never began is owed.
        if (!begun.count(r.batch) || done.count(r.batch))
            owed.push_back(r.history);
    }
    return owed;
}

} // namespace ped
