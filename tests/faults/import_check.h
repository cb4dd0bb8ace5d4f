#pragma once
// What a day's order file must hold after an import, and what it holds:
// the lines that were there before, untouched, then every order of the
// batch exactly once and whole (its order line followed by all of its item
// lines, every line ending in CR LF).
//
// The batch's own lines are taken from a clean import of the same databases
// (the real program's output), split into one block per order: an order line
// is any line longer than an item line, which the fixtures' orders always
// are (their note fills hundreds of columns), and every item line follows its
// order.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace fault_test {

// An item line is 76 characters; an order line of the fixtures is several
// hundred.
inline constexpr int kItemLineLength = 76;

struct Reference {
    QByteArray earlier;              // the day's file before the import
    std::vector<QByteArray> blocks;  // per order, in file order: its order line and item lines, CR LF each
    QHash<QByteArray, int> orderAt;  // an order line (no CR LF) -> its block
    QHash<QByteArray, int> itemOf;   // an item line (no CR LF) -> the block it belongs to
};

// Splits what a clean import appended into its orders. Returns an empty
// text, or why the batch's lines do not have the expected shape.
inline QString splitBatch(const QByteArray &batch, int orders, int itemsPerOrder, Reference &ref)
{
    ref.blocks.clear();
    ref.orderAt.clear();
    ref.itemOf.clear();
    qsizetype pos = 0;
    while (pos < batch.size()) {
        const qsizetype end = batch.indexOf("\r\n", pos);
        if (end < 0)
            return QStringLiteral("the last line does not end in CR LF");
        const QByteArray line = batch.mid(pos, end - pos);
        if (line.size() > kItemLineLength) {
            if (ref.orderAt.contains(line))
                return QStringLiteral("two equal order lines");
            ref.orderAt.insert(line, int(ref.blocks.size()));
            ref.blocks.push_back(line + "\r\n");
        } else {
            if (ref.blocks.empty() || line.size() != kItemLineLength)
                return QStringLiteral("item line out of place: ") + QString::fromLatin1(line);
            ref.itemOf.insert(line, int(ref.blocks.size() - 1));
            ref.blocks.back() += line + "\r\n";
        }
        pos = end + 2;
    }
    if (int(ref.blocks.size()) != orders || ref.itemOf.size() != orders * itemsPerOrder)
        return QStringLiteral("%1 orders and %2 items, expected %3 and %4")
            .arg(ref.blocks.size())
            .arg(ref.itemOf.size())
            .arg(orders)
            .arg(orders * itemsPerOrder);
    return {};
}

// What the day's file holds, measured against the reference.
struct FileCheck {
    bool earlierKept = true; // the file starts with the earlier lines, byte for byte
    int missing = 0;         // orders of the batch not in the file at all
    int duplicated = 0;      // orders found more than once (whole or not)
    int partial = 0;         // orders found at least once without all their items
    int strayLines = 0;      // lines that follow no order line of theirs: torn, cut, unknown, out of place
    QStringList notes;       // the first few problems, for the log

    bool exact() const { return earlierKept && !missing && !duplicated && !partial && !strayLines; }
};

inline FileCheck checkDayFile(const Reference &ref, const QByteArray &file)
{
    FileCheck c;
    const auto note = [&c](const QString &text) {
        if (c.notes.size() < 5)
            c.notes << text;
    };
    qsizetype pos = 0;
    if (file.startsWith(ref.earlier)) {
        pos = ref.earlier.size();
    } else {
        c.earlierKept = false;
        qsizetype same = 0;
        while (same < file.size() && same < ref.earlier.size() && file[same] == ref.earlier[same])
            ++same;
        note(QStringLiteral("the earlier lines changed from byte %1 on").arg(same));
        // Go on after the last whole line both share.
        pos = same > 0 ? file.lastIndexOf('\n', same - 1) + 1 : 0;
    }

    std::vector<int> whole(ref.blocks.size(), 0), broken(ref.blocks.size(), 0);
    while (pos < file.size()) {
        const qsizetype end = file.indexOf("\r\n", pos);
        if (end < 0) {
            ++c.strayLines;
            note(QStringLiteral("a line without CR LF at the end of the file (%1 bytes)").arg(file.size() - pos));
            break;
        }
        const QByteArray line = file.mid(pos, end - pos);
        const auto order = ref.orderAt.constFind(line);
        if (order != ref.orderAt.cend()) {
            const QByteArray &block = ref.blocks[std::size_t(*order)];
            if (file.mid(pos, block.size()) == block) {
                ++whole[std::size_t(*order)];
                pos += block.size();
                continue;
            }
            // Not whole: the order line and what follows of its items.
            ++broken[std::size_t(*order)];
            note(QStringLiteral("order %1 without all of its items").arg(*order + 1));
            pos = end + 2;
            for (qsizetype next; (next = file.indexOf("\r\n", pos)) >= 0
                 && ref.itemOf.value(file.mid(pos, next - pos), -1) == *order;)
                pos = next + 2;
            continue;
        } else {
            ++c.strayLines;
            const bool item = ref.itemOf.contains(line);
            note(item ? QStringLiteral("an item of order %1 away from its order").arg(ref.itemOf.value(line) + 1)
                      : QStringLiteral("an unknown or cut line (%1 bytes)").arg(line.size()));
        }
        pos = end + 2;
    }
    for (std::size_t i = 0; i < ref.blocks.size(); ++i) {
        const int seen = whole[i] + broken[i];
        if (seen == 0)
            ++c.missing;
        if (seen > 1)
            ++c.duplicated;
        if (broken[i] > 0)
            ++c.partial;
    }
    if (c.missing)
        note(QStringLiteral("%1 orders missing").arg(c.missing));
    if (c.duplicated)
        note(QStringLiteral("%1 orders duplicated").arg(c.duplicated));
    return c;
}

} // namespace fault_test
