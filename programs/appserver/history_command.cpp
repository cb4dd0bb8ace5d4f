#include "history_store.h"
#include "history_text.h"
#include "server_commands.h"

#include "host/host_config.h"

#include <cstdio>

namespace ped::appserver {

namespace {

// A value shown in one cell: control characters (a tab or a line end would
// make a value look like more cells or another row), bidirectional controls
// (a row recorded before they were refused would reorder the line) and the
// backslash are written as escapes, so what shows is what was stored.
QString cell(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (isControlCharacter(c.unicode()) || isBidiControl(c.unicode()))
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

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
