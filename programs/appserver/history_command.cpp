#include "history_store.h"
#include "history_text.h"
#include "server_commands.h"

#include "host/host_config.h"

#include <cstdio>

namespace ped::appserver {

namespace {

// A value shown in one cell: what could make it look like more cells or
// another row, reorder the line (a row recorded before such characters were
// refused) or hide text is written as an escape, so what shows is what was
// stored.
QString cell(const QString &value) { return shownText(value, Shown::InCell); }

} // namespace

int runHistory(const HistoryOptions &options)
{
    const host::HostConfig config = host::HostConfig::load(options.config);

    HistoryStore store(config);
    const QList<HistoryRow> rows = store.latest(options.limit);
    // Tab-separated with a header line, so the listing reads in a terminal
    // and loads into a spreadsheet alike.
    std::printf("NRHISTORICO\tCDFILIAL\tCDPALM\tDTHISTORICO\tIDPARAM1\tIDPARAM2\tDTGRAVACAO\tDSMENSAGEM\n");
    for (const HistoryRow &row : rows) {
        const HistoryEntry &v = row.values;
        std::printf("%lld\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", static_cast<long long>(row.entry), qPrintable(cell(v.branch)),
                    qPrintable(cell(v.palmCode)), qPrintable(cell(v.dateTime)), qPrintable(cell(v.idParam1)),
                    qPrintable(cell(v.idParam2)), qPrintable(cell(row.recordedAt)), qPrintable(cell(v.message)));
    }
    return 0;
}

} // namespace ped::appserver
