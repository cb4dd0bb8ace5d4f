/*
 * Builds the clerk's Portuguese messages for file failures: fileFailure joins the action, the path
 * and the system's text, and whatToDo picks advice by errno.
 */
#include "file_failure.h"

#include "common/os_error_text.h"

#include <cerrno>

namespace ped {

std::string whatToDo(int error, const std::string &folder)
{
    // A full disk, a spent quota and a too-large file are all answered alike: free space.
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return "Libere espaço no disco da pasta " + folder + " e importe de novo.";
    case EACCES:
    case EPERM:
        return "Peça a quem cuida deste computador permissão de escrita na pasta " + folder
               + " e importe de novo.";
    case EROFS:
        return "A pasta " + folder + " está num disco somente para leitura: peça a quem cuida deste computador"
               " que o libere para escrita e importe de novo.";
    default:
        return "Importe de novo; se o erro se repetir, chame o suporte.";
    }
}

std::string fileFailure(std::string_view action, const std::string &path, const std::string &folder, int error)
{
    return "Não foi possível " + std::string(action) + " \"" + path + "\": " + osErrorText(error) + ". "
           + whatToDo(error, folder);
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    // "/a/b" gives "/a", "/b" gives the root "/", and "b" gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace ped
