#pragma once
// The operating system's text for an error number, in Brazilian Portuguese
// whatever the process's locale: the system's own translation when a pt_BR
// UTF-8 locale is installed and translates it; else this system's own text
// for the errors a clerk meets (no space, read-only, permission, not found,
// input/output, quota, name too long, file too large); else the system's
// text as it comes. Texts are UTF-8.
//
// A message that carries one of these texts names the file or folder it
// concerns as well: the system's text never does.
#include <string>
#include <system_error>

namespace ped {

std::string osErrorText(int errnum);
// Errors of the system's and the generic category go through the above;
// any other category gives its own message.
std::string osErrorText(const std::error_code &error);

} // namespace ped
