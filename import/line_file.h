#pragma once
// LineFile: appends one batch of whole lines to the day's order file, and
// makes it durable, or takes it out again.
//
// Lines gather in a buffer of about a megabyte that is written with plain
// POSIX calls as it fills. When anything fails between the batch's first
// byte and the journal's "done", the file is cut back to where the batch
// began and the cut is synced, so the rest of the back office, which may
// read the file at any time, never finds part of a batch there once the
// import has stopped.
//
// A line ends with CR LF and holds no other CR or LF: one inside a value
// (a note keyed with a line break on the handheld) is written as a blank,
// so the line keeps its width and cannot split into a forged line (see
// endLine below).
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ped {

// A failure to open, write, sync or close a file of the import. The text is
// a sentence for the clerk: which file, the operating system's words, and
// what to do (file_failure.h).
class FileWriteError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Ends the line built in `line`: every CR or LF in it becomes a blank, then
// CR LF follows.
void endLine(std::string &line);

class LineFile {
public:
    // Opens `path` for appending, creating it when missing (shared with the
    // folder's group: shared_file.h). Half a line left at the end by some
    // other writer is removed first, and the cut is synced, so new lines
    // never follow it. Throws FileWriteError.
    explicit LineFile(std::string path);
    ~LineFile();
    LineFile(const LineFile &) = delete;
    LineFile &operator=(const LineFile &) = delete;

    // Bytes in the file before the batch: where its lines begin.
    long long Start() const { return m_start; }
    // Appends a whole line (endLine'd). A full buffer goes to the file.
    // Throws FileWriteError; the file may then hold part of the batch
    // (CutBack).
    void Append(std::string_view line);
    // Writes what is left, then syncs the file and its folder. Returns the
    // batch's bytes in the file. Throws FileWriteError, as Append.
    long long FinishAndSync();
    // Takes the batch out again: the file cut back to Start() and synced.
    // Returns 0, or the operating system's error when that failed too.
    int CutBack() noexcept;

    const std::string &Path() const { return m_path; }

private:
    void cutTornTail();
    void writeBuffer();
    [[noreturn]] void fail(const char *what, int error) const;

    std::string m_path;
    int m_fd = -1;
    long long m_start = 0;
    long long m_written = 0; // bytes of the batch in the file
    std::string m_buffer;
};

} // namespace ped
