#pragma once
// The masked edit: a line edit with an input mask whose places may stay
// empty (the screen's code box takes up to three digits).
#include <QString>

class QLineEdit;

namespace ped::host {

// Gives `edit` the input `mask` and the masked edit's caret: it never
// stands past what is already entered. Qt lets a click, End or the arrow
// keys put it on the empty places to the right, where typing would leave a
// gap on the left or, at the end, take nothing at all.
void makeMaskedEdit(QLineEdit *edit, const QString &mask);

} // namespace ped::host
