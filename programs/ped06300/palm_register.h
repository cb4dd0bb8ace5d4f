#pragma once
// The register of the office's handhelds: table PALM of the host database,
// which the screen checks a code against ("Palm não cadastrado." when the
// code is not there for the desktop's branch). `ped06300 palms` keeps it and
// `ped06300 demo` fills the demo's through it, so both write what the screen
// reads in one way.
//
// A handheld is its branch, its three-digit code and its name. The name is
// the HotSync user's name as the handheld spells it: Windows-1252 bytes, as
// on the command line and in the HotSync users file; the table holds the
// text those bytes stand for, which the screen turns back into the same
// bytes to compare it with the HotSync users and to name the order file.
#include "host/host_config.h"

#include <QSqlDatabase>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ped::cli {

inline constexpr std::size_t kPalmNameWidth = 60;   // NMPALM
inline constexpr std::size_t kBranchWidth = 10;     // CDFILIAL

// A handheld or a branch that cannot be registered; the text, in Portuguese,
// says why and what to give instead.
class PalmRefused : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Each throws PalmRefused for a value the register does not take:
// a code of anything but three digits ("1" is no code: the clerk types
// "001" and the screen looks up "001");
void checkPalmCode(const std::string &code);
// a name that is empty, longer than the column, holds a control character
// (no HotSync user's name has one; the five bytes Windows-1252 leaves
// undefined count as such) or cannot be part of the order file's name (the
// import refuses it too);
void checkPalmName(const std::string &name);
// a branch that is empty, longer than the column, or holds a blank or a
// control character (host.ini's branch never has one).
void checkBranch(const std::string &branch);

// What deserves a word before a name is registered, though the register
// takes it: a name the screen can never match with a HotSync user (longer
// than the 31 characters it compares), or bytes that read as UTF-8 (an
// accented name typed on a UTF-8 terminal, which the handheld spells in
// Windows-1252). Empty when there is nothing to say.
std::vector<std::string> palmNameNotes(const std::string &name);

// A name's bytes in a message, which is UTF-8: each byte as the character it
// stands for in Windows-1252, a control character as \xNN.
std::string nameForMessage(const std::string &name);
// A name's bytes in a listing, which is Windows-1252 like the names: as they
// are, but a control character as \xNN, so that no name written into the
// table by another program sends commands to the terminal.
std::string nameForListing(const std::string &name);

struct PalmEntry {
    std::string branch;
    std::string code;
    std::string name; // Windows-1252 bytes; a character the code page lacks is '?'
    bool nameFits = true; // false when some character had to become '?'
};

// The host database of a configuration, opened with its tables in place.
// Every failure of the database throws std::runtime_error naming the
// database and what the driver said.
class PalmRegister {
public:
    explicit PalmRegister(const host::HostConfig &config);
    ~PalmRegister();
    PalmRegister(const PalmRegister &) = delete;
    PalmRegister &operator=(const PalmRegister &) = delete;

    // The database as a message names it: the SQLite file, or the
    // PostgreSQL database and its server.
    std::string where() const;

    // Every handheld, or the branch's when one is given, by branch and code.
    std::vector<PalmEntry> list(const std::string &branch = {});
    // The handheld registered under `code` in `branch`, if any.
    std::optional<PalmEntry> find(const std::string &branch, const std::string &code);
    // Registers the handheld (values checked by the caller). Returns the
    // entry already there instead when the code is taken in that branch,
    // and then changes nothing.
    std::optional<PalmEntry> add(const PalmEntry &entry);
    // Takes the handheld out of the register; returns what it was, or
    // nothing when the branch has no such code.
    std::optional<PalmEntry> remove(const std::string &branch, const std::string &code);

private:
    QSqlDatabase database() const;

    host::HostConfig m_config;
    QString m_connection;
};

} // namespace ped::cli
