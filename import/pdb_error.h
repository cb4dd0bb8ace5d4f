#pragma once
// The one failure of the handheld database reader. Its text always says
// which file, which record (where there is one) and what is wrong, in words
// the operator can act on.
#include <stdexcept>
#include <string>

namespace ped {

class PDBError : public std::runtime_error {
public:
    // record: 1-based; 0 when the fault is in the header or the file as a whole.
    PDBError(std::string file, int record, const std::string &reason);
    const std::string &file() const { return file_; }
    int record() const { return record_; } // 1-based; 0 when the header is at fault
    const std::string &reason() const { return reason_; }

private:
    std::string file_;
    int record_;
    std::string reason_;
};

} // namespace ped
