#include "history_text.h"

namespace ped::appserver {

namespace {

QString codePoint(char32_t c) { return QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper(); }

} // namespace

bool isBidiControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool isControlCharacter(char32_t c)
{
    const QChar::Category kind = QChar::category(c);
    return kind == QChar::Other_Control || kind == QChar::Separator_Line || kind == QChar::Separator_Paragraph;
}

QString historyTextFault(QStringView text, qsizetype maxCharacters)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++count) {
        const QChar unit = text[i];
        char32_t c = unit.unicode();
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, text[i + 1]);
            ++i;
        } else if (unit.isSurrogate()) {
            return QStringLiteral("tem Unicode inválido: metade de um par substituto (%1) sem a outra").arg(codePoint(c));
        }
        if (isBidiControl(c))
            return QStringLiteral("tem caractere de controle de direção do texto (%1)").arg(codePoint(c));
        if (isControlCharacter(c))
            return QStringLiteral("tem caractere de controle (%1: tabulação, quebra de linha, NUL...)").arg(codePoint(c));
    }
    // PostgreSQL would refuse an over-long value and SQLite would keep it:
    // refuse it the same way on both so the history reads alike.
    if (count > maxCharacters)
        return QStringLiteral("passa de %1 caracteres (tem %2)").arg(maxCharacters).arg(count);
    return {};
}

} // namespace ped::appserver
