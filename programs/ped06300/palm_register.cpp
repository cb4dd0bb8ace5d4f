/*
 * Checks a handheld's code, name and branch before they reach table PALM, and words the notes and
 * the escaped names that messages and listings show. PalmRegister owns one named database
 * connection: its constructor opens it and puts the schema in place, and every query goes through
 * that name. Names travel as Windows-1252 bytes and are stored as the text those bytes decode to;
 * reading turns them back into bytes. add and remove look the row up first and look again when the
 * database disagrees, so a row another program wrote or deleted in between is reported rather than
 * thrown.
 */
#include "palm_register.h"

#include "host/host_database.h"
#include "hotsync/hotsync_users.h"
#include "import/order_file.h"
#include "screen/cp1252.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>

#include <cctype>

namespace ped::cli {

namespace {

// A byte whose Windows-1252 character is a control: the C0 controls, DEL,
// and the five bytes the code page leaves undefined, which stand for C1
// controls (a terminal may take some of those for commands).
bool isControl(unsigned char c)
{
    // Decodes the single byte as Windows-1252 and asks Qt for the category of the resulting
    // character: a tab (0x09) is a control, while 'A' (0x41) is not.
    return fromCp1252(std::string_view(reinterpret_cast<const char *>(&c), 1)).at(0).category() == QChar::Other_Control;
}

// `name` byte by byte, each through `plain` but a control, which becomes
// \xNN.
template <typename Plain>
std::string escapingControls(const std::string &name, Plain plain)
{
    // Upper-case nibble digits: a byte 0x1B comes out as \x1B, since 0x1B >> 4 is 1 and 0x1B & 0xF
    // is 11, which is 'B'.
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned char, so c >> 4 stays within 0 to 15 and indexes kHex even
    // for bytes of 0x80 and above.
    for (const unsigned char c : name) {
        if (!isControl(c)) {
            plain(out, c);
            continue;
        }
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    return out;
}

// Quoting through nameForMessage means a refused value that holds a control byte shows escaped in
// the error text instead of reaching the terminal raw.
std::string quoted(const std::string &bytes) { return "\"" + nameForMessage(bytes) + "\""; }

// Bytes that decode as UTF-8 and are not plain ASCII.
bool readsAsUtf8(const std::string &bytes)
{
    bool beyondAscii = false;
    for (const unsigned char c : bytes)
        beyondAscii = beyondAscii || c >= 0x80;
    // Pure ASCII reads the same in either encoding, so it never earns the UTF-8 note.
    if (!beyondAscii)
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // A byte sequence that is not valid UTF-8 sets hasError: the Windows-1252 spelling the note
    // suggests, JO\xC3O, fails here, because 0xC3 followed by 'O' is no valid UTF-8 sequence.
    return !utf8.hasError() && !decoded.isEmpty();
}

// The table's text as the handheld's bytes; a character Windows-1252 lacks
// (the table was written by some other program) becomes '?'.
std::string namesBytes(const QString &text, bool &fits)
{
    // Fast path, when the whole text has a Windows-1252 spelling; otherwise each character is
    // encoded on its own, so that only the characters that fail become '?'.
    if (const auto bytes = toCp1252(text)) {
        fits = true;
        return *bytes;
    }
    fits = false;
    std::string out;
    // The text is taken as UCS-4 so that a character outside the BMP counts as one code point and
    // yields a single '?' rather than two.
    for (const char32_t cp : text.toUcs4()) {
        const auto byte = toCp1252(QString::fromUcs4(&cp, 1));
        out += byte ? *byte : std::string("?");
    }
    return out;
}

// Latin-1 maps each byte to one character; it is used for codes and branches, which the checks
// keep to digits and printable ASCII.
QString text(const std::string &ascii) { return QString::fromLatin1(ascii.data(), static_cast<qsizetype>(ascii.size())); }

} // namespace

std::string nameForMessage(const std::string &name)
{
    return escapingControls(name, [](std::string &out, unsigned char c) {
        // Each plain byte becomes its Windows-1252 character, written as UTF-8, so a byte 0xC3
        // shows in the message as Ã.
        out += fromCp1252(std::string_view(reinterpret_cast<const char *>(&c), 1)).toStdString();
    });
}

std::string nameForListing(const std::string &name)
{
    // In a listing, plain bytes are copied unchanged, since the listing itself is Windows-1252.
    return escapingControls(name, [](std::string &out, unsigned char c) { out += static_cast<char>(c); });
}

void checkPalmCode(const std::string &code)
{
    // Exactly three bytes, all of them digits: "001" passes, while "1" and "0001" are refused. The
    // cast keeps isdigit defined for bytes of 0x80 and above.
    const bool digits = code.size() == 3 && std::isdigit(static_cast<unsigned char>(code[0]))
                        && std::isdigit(static_cast<unsigned char>(code[1]))
                        && std::isdigit(static_cast<unsigned char>(code[2]));
    if (!digits)
        throw PalmRefused("O código do palm " + quoted(code) + " não tem três dígitos: informe-o com três, como 001.");
}

void checkPalmName(const std::string &name)
{
    // Every refusal below ends with this hint, so that each message says what to give instead.
    const std::string what = " informe o nome do usuário do HotSync como o palm o escreve.";
    if (name.empty())
        throw PalmRefused("Falta o nome do palm:" + what);
    // Each Windows-1252 character is one byte, so the byte count is the character count: a name of
    // 61 bytes is refused against the width of 60.
    if (name.size() > kPalmNameWidth)
        throw PalmRefused("O nome do palm " + quoted(name) + " tem " + std::to_string(name.size())
                          + " caracteres, e a tabela PALM guarda até " + std::to_string(kPalmNameWidth) + ":" + what);
    // Control characters are tested before the import's own check, so their more specific reason
    // is the one the user sees.
    for (const unsigned char c : name)
        if (isControl(c))
            throw PalmRefused("O nome do palm " + quoted(name)
                              + " tem um caractere de controle, que nenhum nome de usuário do HotSync tem:" + what);
    try {
        // The import refuses such a name before it writes anything: the
        // register does not take what can never be imported.
        checkHandheldName(name);
    } catch (const OrderFileError &e) {
        std::string reason = e.what();
        // The import's reason now opens a sentence, so its first letter is capitalised, and the
        // forbidden forms are spelled out after it.
        reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
        throw PalmRefused(reason + " (nem \"/\" nem \"\\\", e nem \".\" nem \"..\" sozinhos):" + what);
    }
}

void checkBranch(const std::string &branch)
{
    if (branch.empty())
        throw PalmRefused("Falta a filial: informe-a como a chave \"host/branch\" do host.ini a escreve.");
    if (branch.size() > kBranchWidth)
        throw PalmRefused("A filial " + quoted(branch) + " tem " + std::to_string(branch.size())
                          + " caracteres, e a tabela PALM guarda até " + std::to_string(kBranchWidth)
                          + ": informe-a como a chave \"host/branch\" do host.ini a escreve.");
    // Bytes up to 0x20 (space and the C0 controls) and from 0x7F on (DEL and everything beyond
    // ASCII) are refused, which leaves 0x21 to 0x7E: "FIL 01" fails on its space.
    for (const unsigned char c : branch)
        if (c <= 0x20 || c >= 0x7F)
            throw PalmRefused("A filial " + quoted(branch)
                              + " tem espaço, acento ou caractere de controle, que o host.ini não dá a uma filial: "
                                "informe-a como a chave \"host/branch\" do host.ini a escreve.");
}

std::vector<std::string> palmNameNotes(const std::string &name)
{
    std::vector<std::string> notes;
    // Neither note refuses the name: both are only returned, and a single name may get both of
    // them.
    const auto compared = static_cast<std::size_t>(hotsync::kNameCapacityValidation);
    if (name.size() > compared)
        notes.push_back("O nome do palm tem " + std::to_string(name.size()) + " caracteres, e a tela compara só os "
                        + std::to_string(compared)
                        + " primeiros do nome de cada usuário do HotSync: este palm não passará da validação "
                          "(\"Palm não cadastrado como usuário do HotSync.\"). Confira o nome no Palm Desktop.");
    if (readsAsUtf8(name))
        notes.push_back("O nome do palm veio em UTF-8? O palm escreve os nomes em Windows-1252, e lido assim ele fica "
                        + quoted(name)
                        + ". Se não é esse o nome, remova-o e dê os bytes Windows-1252 do nome, como $'JO\\xC3O' "
                          "para JOÃO.");
    return notes;
}

// A connection of its own name keeps the register apart from other connections to the same
// database; database() fetches it by that name.
PalmRegister::PalmRegister(const host::HostConfig &config)
    : m_config(config)
    , m_connection(QStringLiteral("ped06300-palms"))
{
    try {
        QSqlDatabase db = host::openHostDatabase(m_config, m_connection);
        if (m_config.database.driver == QLatin1String("QPSQL")) {
            // PostgreSQL notes every table the schema's check finds in
            // place, in English, on standard error; only its warnings and
            // errors concern the administrator.
            QSqlQuery quiet(db);
            quiet.exec(QStringLiteral("SET client_min_messages TO warning"));
        }
        host::ensureSchema(db);
    } catch (...) {
        host::closeHostDatabase(m_connection);
        throw;
    }
}

// Copying is deleted, so exactly one object closes this connection name.
PalmRegister::~PalmRegister() { host::closeHostDatabase(m_connection); }

// With open set to false, Qt hands back the connection that the constructor opened, without trying
// to open it again.
QSqlDatabase PalmRegister::database() const { return QSqlDatabase::database(m_connection, false); }

std::string PalmRegister::where() const
{
    const host::DatabaseConfig &db = m_config.database;
    // PostgreSQL is named as database, host and port, for example "ped em srv:5432 (PostgreSQL)";
    // any other driver is named by the database field alone.
    if (db.driver == QLatin1String("QPSQL"))
        return QStringLiteral("%1 em %2:%3 (PostgreSQL)").arg(db.database, db.host).arg(db.port).toStdString();
    return db.database.toStdString();
}

namespace {

// On failure, the exception names the action, the database and the driver's own text, as
// PalmRegister promises.
void run(QSqlQuery &query, const std::string &doing, const std::string &where)
{
    if (!query.exec())
        throw std::runtime_error("Não foi possível " + doing + " no banco " + where + ": "
                                 + query.lastError().text().toStdString() + ".");
}

// The columns are read by position (branch, code, name), so each SELECT in this file must keep
// that order.
std::vector<PalmEntry> rowsOf(QSqlQuery &query)
{
    std::vector<PalmEntry> out;
    while (query.next()) {
        PalmEntry entry;
        entry.branch = query.value(0).toString().toStdString();
        entry.code = query.value(1).toString().toStdString();
        entry.name = namesBytes(query.value(2).toString(), entry.nameFits);
        out.push_back(std::move(entry));
    }
    return out;
}

} // namespace

std::vector<PalmEntry> PalmRegister::list(const std::string &branch)
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // With no branch, every row is listed in branch and then code order; with a branch, only its
    // rows, in code order.
    if (branch.empty()) {
        query.prepare(QStringLiteral("SELECT CDFILIAL, CDPALM, NMPALM FROM PALM ORDER BY CDFILIAL, CDPALM"));
    } else {
        query.prepare(QStringLiteral("SELECT CDFILIAL, CDPALM, NMPALM FROM PALM WHERE CDFILIAL = ? ORDER BY CDPALM"));
        query.addBindValue(text(branch));
    }
    run(query, "ler a tabela PALM", where());
    return rowsOf(query);
}

std::optional<PalmEntry> PalmRegister::find(const std::string &branch, const std::string &code)
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT CDFILIAL, CDPALM, NMPALM FROM PALM WHERE CDFILIAL = ? AND CDPALM = ?"));
    query.addBindValue(text(branch));
    query.addBindValue(text(code));
    run(query, "ler a tabela PALM", where());
    std::vector<PalmEntry> rows = rowsOf(query);
    // Branch and code select the row; should several come back, the first one is returned.
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

std::optional<PalmEntry> PalmRegister::add(const PalmEntry &entry)
{
    // An entry that already exists is returned, and nothing is written; nullopt means this call
    // inserted the row.
    if (auto there = find(entry.branch, entry.code))
        return there;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO PALM (CDPALM, NMPALM, CDFILIAL) VALUES (?, ?, ?)"));
    // The bind order follows the INSERT's column list (code, name, branch), not the SELECT's.
    query.addBindValue(text(entry.code));
    query.addBindValue(fromCp1252(entry.name));
    query.addBindValue(text(entry.branch));
    if (!query.exec()) {
        // Another program registered the code meanwhile: the table's key
        // refused the second row.
        const QString error = query.lastError().text();
        // The driver's text is read before the second lookup. If the row is there now, the code
        // was taken in the meantime; if not, the failure is real.
        if (auto there = find(entry.branch, entry.code))
            return there;
        throw std::runtime_error("Não foi possível gravar o palm na tabela PALM no banco " + where() + ": "
                                 + error.toStdString() + ".");
    }
    return std::nullopt;
}

std::optional<PalmEntry> PalmRegister::remove(const std::string &branch, const std::string &code)
{
    // The lookup comes first so that the removed entry can be returned, and a code that is absent
    // deletes nothing.
    std::optional<PalmEntry> there = find(branch, code);
    if (!there)
        return std::nullopt;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("DELETE FROM PALM WHERE CDFILIAL = ? AND CDPALM = ?"));
    query.addBindValue(text(branch));
    query.addBindValue(text(code));
    run(query, "apagar o palm da tabela PALM", where());
    // Removed by another program in between: it is not there either way,
    // and this run removed nothing.
    if (query.numRowsAffected() == 0)
        return std::nullopt;
    return there;
}

} // namespace ped::cli
