#include "backup_cleanup.h"

#include "common/nocase_path.h"
#include "import/journal_records.h"
#include "import/line_file.h"
#include "import/order_file.h"

namespace ped::office {

std::string whyBackupStays(const std::string &importFolder, const std::string &userName)
{
    // The journal is named after the handheld as table PALM spells it,
    // which a HotSync user's name matches in any case of a..z.
    // A name that cannot be part of a file name has no journal: the import
    // refuses such a handheld before it writes anything.
    try {
        checkHandheldName(userName);
    } catch (const OrderFileError &) {
        return {};
    }
    const std::string journalName = std::filesystem::path(orderJournalPath(".", userName)).filename().string();
    const NoCaseMatch journal = lookupNoCase(importFolder, journalName);
    if (journal.missing())
        return {};
    if (journal.ambiguous())
        return "a pasta de importação tem mais de um diário deste palm (" + journal.names()
               + "): os pedidos ficam até que se saiba qual vale";
    try {
        const JournalText text = readJournalFile(journal.path().string());
        if (const auto unfinished = unfinishedBatch(text.records))
            return "uma importação deste palm foi interrompida enquanto gravava o arquivo "
                   + unfinished->dayFile + ": os pedidos ficam para a próxima importação deste palm terminá-la";
    } catch (const std::exception &e) {
        return std::string("o diário de importação deste palm não pôde ser lido (") + e.what()
               + "): os pedidos ficam até que ele seja conferido";
    }
    return {};
}

std::vector<hotsync::CleanStep> clearBackupFolders(const std::string &importFolder, const CopiedFiles &copied)
{
    return hotsync::LimpaBKP(copied, [&importFolder](const std::string &userName) {
        return whyBackupStays(importFolder, userName);
    });
}

} // namespace ped::office
