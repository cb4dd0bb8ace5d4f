#include "os_error_text.h"

#include <cerrno>
#include <cstring>

#include <locale.h>

namespace ped {

namespace {

// Worded as the C library's own Brazilian Portuguese translation words them,
// so that a clerk reads the same text whether the desktop has that locale
// installed or not.
const char *ownText(int errnum)
{
    switch (errnum) {
    case ENOSPC: return "Não há espaço disponível no dispositivo";
    case EROFS: return "Sistema de arquivos somente para leitura";
    case EACCES: return "Permissão negada";
    case EPERM: return "Operação não permitida";
    case ENOENT: return "Arquivo ou diretório inexistente";
    case EIO: return "Erro de entrada/saída";
    case EDQUOT: return "Cota de disco excedida";
    case ENAMETOOLONG: return "Nome de arquivo muito longo";
    case EFBIG: return "Arquivo muito grande";
    default: return nullptr;
    }
}

// The text in the named locale's language and character set; empty when the
// locale is not installed. Made afresh each time: errors are rare, and
// nothing is left behind between calls.
std::string textInLocale(int errnum, const char *name)
{
    const locale_t locale = ::newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, name, locale_t(nullptr));
    if (locale == locale_t(nullptr))
        return {};
    std::string text = ::strerror_l(errnum, locale);
    ::freelocale(locale);
    return text;
}

} // namespace

std::string osErrorText(int errnum)
{
    // The C locale's text is the untranslated one: a pt_BR text equal to it
    // means the system has no translation for it (or the user's LANGUAGE
    // asks for English), and this system's own text is better then.
    const std::string untranslated = textInLocale(errnum, "C");
    const std::string translated = textInLocale(errnum, "pt_BR.UTF-8");
    if (!translated.empty() && translated != untranslated)
        return translated;
    if (const char *own = ownText(errnum))
        return own;
    return untranslated.empty() ? std::string(std::strerror(errnum)) : untranslated;
}

std::string osErrorText(const std::error_code &error)
{
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return osErrorText(error.value());
    return error.message();
}

} // namespace ped
