/*
 * Checks and escapes the text arguments of the history. forEachCodePoint walks UTF-16 text one
 * code point at a time, joining surrogate pairs and flagging lone halves, and both
 * historyTextFault and shownText build on it with the three character-kind tests. historyTextFault
 * refuses at the first bad character and only then compares the code-point count with the width,
 * while shownText keeps every character and rewrites the dangerous ones as escapes.
 */
#include "history_text.h"

namespace ped::appserver {

namespace {

// Gives at least four uppercase hex digits, so 0x9 becomes "U+0009" and 0x1F600 becomes "U+1F600".
QString codePoint(char32_t c) { return QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper(); }

// Calls `each(c, lone)` for every code point of `text`, a surrogate pair as
// one; a lone surrogate comes as itself with `lone` set. Stops when `each`
// returns false.
template <class Each>
void forEachCodePoint(QStringView text, Each each)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        char32_t c = unit.unicode();
        bool lone = false;
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, text[i + 1]);
            ++i;
        } else if (unit.isSurrogate()) {
            lone = true;
        }
        if (!each(c, lone))
            return;
    }
}

} // namespace

bool isBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isInvisibleCharacter(char32_t c) { return c == 0xFEFF || (c >= 0xE0000 && c <= 0xE007F); }

bool isControlCharacter(char32_t c)
{
    const QChar::Category kind = QChar::category(c);
    return kind == QChar::Other_Control || kind == QChar::Separator_Line || kind == QChar::Separator_Paragraph;
}

QString historyTextFault(QStringView text, qsizetype maxCharacters)
{
    qsizetype count = 0;
    QString fault;
    forEachCodePoint(text, [&](char32_t c, bool lone) {
        // Counts code points, not UTF-16 units, so an emoji adds one toward maxCharacters.
        ++count;
        // The order picks the message: a lone surrogate is named as such before any other test
        // sees its value.
        if (lone)
            fault = QStringLiteral("tem Unicode inválido: metade de um par substituto (%1) sem a outra").arg(codePoint(c));
        else if (isBidiControl(c))
            fault = QStringLiteral("tem caractere de controle de direção do texto (%1)").arg(codePoint(c));
        else if (isInvisibleCharacter(c))
            fault = QStringLiteral("tem caractere invisível (%1)").arg(codePoint(c));
        else if (isControlCharacter(c))
            fault = QStringLiteral("tem caractere de controle (%1: tabulação, quebra de linha, NUL...)").arg(codePoint(c));
        // Returning false ends the walk, so only the first fault is reported and count stops
        // there.
        return fault.isEmpty();
    });
    if (!fault.isEmpty())
        return fault;
    // PostgreSQL would refuse an over-long value and SQLite would keep it:
    // refuse it the same way on both so the history reads alike.
    if (count > maxCharacters)
        return QStringLiteral("passa de %1 caracteres (tem %2)").arg(maxCharacters).arg(count);
    return {};
}

QString shownText(QStringView text, Shown where)
{
    QString out;
    out.reserve(text.size());
    const bool cell = where == Shown::InCell;
    forEachCodePoint(text, [&](char32_t c, bool lone) {
        if (cell && c == U'\\')
            out += QLatin1String("\\\\");
        else if (cell && c == U'\t')
            out += QLatin1String("\\t");
        else if (cell && c == U'\n')
            out += QLatin1String("\\n");
        else if (cell && c == U'\r')
            out += QLatin1String("\\r");
        else if (lone || isControlCharacter(c) || isBidiControl(c) || isInvisibleCharacter(c))
            out += c > 0xFFFF ? QStringLiteral("\\U%1").arg(static_cast<uint>(c), 8, 16, QLatin1Char('0'))
                              : QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
        else
            out += QString::fromUcs4(&c, 1);
        return true;
    });
    return out;
}

} // namespace ped::appserver
