#pragma once
// LineFile: appends whole lines to a file and makes them durable, for the
// order text file. Lines come in blocks that know where each line ends and
// are written with plain POSIX calls, so when a write fails part-way the
// file can be cut back to exactly its last complete line before the failure
// is passed on. A later import of the same day then appends after whole
// lines, never after half a line.
//
// Blocks are written by a thread of its own while the next ones
// are being built: on a full handheld, handing tens of megabytes to the
// system costs about as much as building the lines, and the two then
// overlap. A failed write is passed on by the next call that hands a block
// over, or by Finish.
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

// Complete lines built for the file: their bytes and where each ends. A
// block is filled, handed to the file, and comes back empty with its memory
// kept for the next lines, so that no fresh memory is asked for line after
// line.
struct LineBlock {
    std::string bytes;              // every byte belongs to a complete line
    std::vector<std::size_t> ends;  // the end of each line in `bytes`

    // The line being built is appended to `bytes`, then ended here.
    void endLine()
    {
        bytes += "\r\n";
        ends.push_back(bytes.size());
    }
    // A whole line built elsewhere, its CR LF included.
    void appendLine(std::string_view line)
    {
        bytes.append(line);
        ends.push_back(bytes.size());
    }
    void clear()
    {
        bytes.clear();
        ends.clear();
    }
};

class LineFile {
public:
    // Opens `path` for appending, creating it when missing. Throws FileWriteError.
    explicit LineFile(std::string path);
    // Without Finish (a failure is on its way), what was handed over is
    // written as far as it goes, the file is cut back to its last complete
    // line and closed; nothing is thrown.
    ~LineFile();
    LineFile(const LineFile &) = delete;
    LineFile &operator=(const LineFile &) = delete;

    // Hands the block's lines over; they are written in the order blocks
    // are handed over, after the file's present content. The block comes
    // back empty. Throws FileWriteError when an earlier write failed: the
    // file then holds complete lines only and is closed.
    void Write(LineBlock &block);

    // Writes what is left, syncs the file to disk, closes it and syncs its
    // folder. Throws FileWriteError; a failure before the close cuts the
    // file back to its last complete line.
    void Finish();

    const std::string &Path() const { return path_; }

private:
    struct Writer;
    void endExistingLine();
    int waitWriter(); // until it is idle; 0, or the OS error that stopped it
    int writeLines(const LineBlock &lines) noexcept; // 0, or the OS error that stopped it
    void startWriteback(long long offset, std::size_t bytes) noexcept;
    [[noreturn]] void fail(const char *what, int error);
    void cutBackAndClose() noexcept;
    void syncFolder() const;

    std::string path_;
    int fd_ = -1;
    LineBlock first_; // ends a half line left at the end of the file, if any
    // Only the writing thread touches these while it writes; the caller
    // after waitWriter().
    long long fileSize_ = 0;    // bytes known to be in the file
    long long lastLineEnd_ = 0; // file offset just after the last complete line
    std::unique_ptr<Writer> writer_; // started at the first block
};

} // namespace ped
