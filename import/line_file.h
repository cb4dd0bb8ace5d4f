#pragma once
// LineFile: appends whole lines to a file and makes them durable, for the
// order text file. Lines gather in a buffer of about a megabyte that is
// written with plain POSIX calls, so when a write fails part-way the file
// can be cut back to exactly its last complete line before the failure is
// passed on. A later import of the same day then appends after whole lines,
// never after half a line.
//
// A line ends with CR LF and holds no other CR or LF: one inside a value
// (a note keyed with a line break on the handheld) is written as a blank,
// so the line keeps its width and cannot split into a forged line. The last
// LF of what reached the file is therefore always the end of a complete
// line.
#include <cstddef>
#include <stdexcept>
#include <string>

namespace ped {

// A failure to open, write, sync or close the file. The text names the file
// and carries the operating system's own message.
class FileWriteError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class LineFile {
public:
    // Opens `path` for appending, creating it when missing. Half a line left
    // at the end by an import that was cut off is removed first, and the cut
    // is synced, so new lines never follow it. Throws FileWriteError.
    explicit LineFile(std::string path);
    // Without Finish (a failure is on its way), the complete lines gathered
    // are written as far as they go, the file is cut back to its last
    // complete line and closed; nothing is thrown.
    ~LineFile();
    LineFile(const LineFile &) = delete;
    LineFile &operator=(const LineFile &) = delete;

    // The line being built: append its bytes here, then call EndLine.
    std::string &Line() { return m_buffer; }
    // Ends the line: every CR or LF in it becomes a blank, then CR LF
    // follows. A full buffer goes to the file. Throws
    // FileWriteError: the file then holds complete lines only and is closed.
    void EndLine();

    // Writes what is left, syncs the file to disk, closes it and syncs its
    // folder. Throws FileWriteError; a failure before the close cuts the
    // file back to its last complete line.
    void Finish();

    const std::string &Path() const { return m_path; }
    // Bytes in the file: its size once opened (a torn last line cut), and
    // after Finish the size with every line.
    long long Size() const { return m_fileSize; }

private:
    void cutTornTail();
    int writeComplete() noexcept; // 0, or the OS error that stopped it
    [[noreturn]] void fail(const char *what, int error);
    void cutBackAndClose() noexcept;
    void syncFolder() const;

    std::string m_path;
    int m_fd = -1;
    std::string m_buffer;
    std::size_t m_complete = 0;  // bytes of m_buffer that are whole lines
    long long m_fileSize = 0;    // bytes known to be in the file
    long long m_lastLineEnd = 0; // file offset just after its last complete line
};

} // namespace ped
