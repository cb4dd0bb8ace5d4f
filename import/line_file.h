#pragma once
// LineFile: appends whole lines to a file and makes them durable, for the
// order text file. Lines are gathered in a large buffer and written with
// plain POSIX calls; the buffer knows where each complete line ends, so when
// a write fails part-way the file can be cut back to exactly its last
// complete line before the failure is passed on. A later import of the same
// day then appends after whole lines, never after half a line.
//
// A full buffer is written by a thread of its own while the next one is
// being filled: on a full handheld, handing tens of megabytes to the system
// costs about as much as building the lines, and the two then overlap. Its
// failure is passed on by the next call that hands a buffer over, or by
// Finish.
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ped {

// A failure to open, write, sync or close the file. The text names the file
// and carries the operating system's own message.
class FileWriteError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class LineFile {
public:
    // Opens `path` for appending, creating it when missing. Throws FileWriteError.
    explicit LineFile(std::string path, std::size_t bufferSize = 1 << 20);
    // Without Finish (a failure is on its way), complete lines already
    // gathered are written as far as they go, the file is cut back to its
    // last complete line and closed; nothing is thrown.
    ~LineFile();
    LineFile(const LineFile &) = delete;
    LineFile &operator=(const LineFile &) = delete;

    // The line being built: append its bytes here, then EndLine.
    std::string &Line() { return buffer_; }
    // Ends the line with CR LF; writes the buffer once it is large enough.
    void EndLine();
    // Adds a whole line built elsewhere, its CR LF included, between lines.
    void AppendLine(std::string_view line);

    // Writes what is left, syncs the file to disk, closes it and syncs its
    // folder. Throws FileWriteError; a failure before the close cuts the
    // file back to its last complete line.
    void Finish();

    const std::string &Path() const { return path_; }

private:
    struct Writer;
    // Lines ready to be written: complete lines only, and where each ends.
    struct Lines {
        std::string bytes;
        std::vector<std::size_t> ends;
    };
    void endExistingLine();
    void handOver();   // gives the complete lines to the writing thread
    int waitWriter();  // until it is idle; 0, or the OS error that stopped it
    void takeCompleteLines(Lines &out);
    int writeLines(const Lines &lines) noexcept; // 0, or the OS error that stopped it
    void startWriteback(long long offset, std::size_t bytes) noexcept;
    [[noreturn]] void fail(const char *what, int error);
    void cutBackAndClose() noexcept;
    void syncFolder() const;

    std::string path_;
    int fd_ = -1;
    std::size_t bufferSize_;
    std::string buffer_;     // complete lines, then the line being built
    std::size_t complete_ = 0;          // bytes of buffer_ that are complete lines
    std::vector<std::size_t> lineEnds_; // end of each complete line in buffer_
    // Only the writing thread touches these while it writes; the caller
    // after waitWriter().
    long long fileSize_ = 0;            // bytes known to be in the file
    long long lastLineEnd_ = 0;         // file offset just after the last complete line
    std::unique_ptr<Writer> writer_;    // started at the first full buffer
};

} // namespace ped
