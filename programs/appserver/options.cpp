#include "server_commands.h"

#include <stdexcept>

namespace ped::appserver {

QString optionValue(const QStringList &args, const QString &option, const QString &fallback)
{
    const qsizetype at = args.indexOf(option);
    if (at < 0)
        return fallback;
    if (at + 1 >= args.size())
        throw std::invalid_argument(QStringLiteral("falta o valor de %1").arg(option).toStdString());
    return args.at(at + 1);
}

int intOption(const QStringList &args, const QString &option, int fallback, int min, int max)
{
    const QString text = optionValue(args, option);
    if (text.isNull())
        return fallback;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < min || value > max)
        throw std::invalid_argument(
            QStringLiteral("valor inválido para %1: \"%2\" (esperado de %3 a %4)").arg(option, text).arg(min).arg(max).toStdString());
    return value;
}

} // namespace ped::appserver
