/*
 * Turns an ImportOutcome into the status line. An empty order-file path means no file was written.
 * alreadyWritten means the batch was found in the file. Otherwise the counts and the file are
 * named.
 */
#include "run_summary.h"

#include "cp1252.h"

#include <QFile>

namespace {

QString count(std::size_t n, const char *one, const char *many)
{
    // Only 1 takes the singular: count(1, "item", "itens") gives "1 item", while 0 or 3 give "0
    // itens" and "3 itens".
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? one : many));
}

// The file's path as the clerk reads it: the folder as the system names it,
// the file's own name in the handheld's code page.
QString readablePath(const std::string &path)
{
    // With no slash, the folder is empty and the whole path is the file's name.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The folder is decoded with the system's file-name encoding; only the last part goes through
    // fromCp1252.
    return QFile::decodeName(QByteArray::fromStdString(folder)) + ped::fromCp1252(name);
}

} // namespace

QString runSummaryText(const ped::ImportOutcome &outcome)
{
    if (outcome.orderFile.empty())
        return QStringLiteral("Última importação: nenhum pedido no palm; nenhum arquivo de pedidos foi gravado.");
    const QString batch = count(outcome.orders, "pedido", "pedidos") + QStringLiteral(" e ")
                          + count(outcome.items, "item", "itens");
    if (outcome.alreadyWritten)
        return QStringLiteral("Última importação: este HotSync (%1) já estava em %2; nada foi gravado de novo.")
            .arg(batch, readablePath(outcome.orderFile));
    return QStringLiteral("Última importação: %1 gravados em %2.").arg(batch, readablePath(outcome.orderFile));
}
