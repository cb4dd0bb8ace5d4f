#include "history_store.h"
#include "server_commands.h"

#include "host/host_config.h"

#include <cstdio>
#include <stdexcept>

namespace ped::appserver {

int runHistory(const QStringList &args)
{
    const QString folder = optionValue(args, QStringLiteral("--config"));
    if (folder.isEmpty())
        throw std::invalid_argument("falta --config PASTA");
    const int limit = intOption(args, QStringLiteral("--limit"), 50, 1, 1000000);
    const host::HostConfig config = host::HostConfig::load(folder);

    HistoryStore store(config);
    const QList<HistoryRow> rows = store.latest(limit);
    // Tab-separated with a header line, so the listing reads in a terminal
    // and loads into a spreadsheet alike.
    std::printf("NRHISTORICO\tCDFILIAL\tCDPALM\tDTHISTORICO\tIDPARAM1\tIDPARAM2\tDTGRAVACAO\tDSMENSAGEM\n");
    for (const HistoryRow &row : rows) {
        const HistoryEntry &v = row.values;
        std::printf("%lld\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", static_cast<long long>(row.entry), qPrintable(v.branch),
                    qPrintable(v.palmCode), qPrintable(v.dateTime), qPrintable(v.param1), qPrintable(v.param2),
                    qPrintable(row.recordedAt), qPrintable(v.message));
    }
    return 0;
}

} // namespace ped::appserver
