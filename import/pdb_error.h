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
    const std::string &file() const { return m_file; }
    int record() const { return m_record; } // 1-based; 0 when the header is at fault
    const std::string &reason() const { return m_reason; }

private:
    std::string m_file;
    int m_record;
    std::string m_reason;
};

} // namespace ped
