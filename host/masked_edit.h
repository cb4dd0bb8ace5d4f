#pragma once
// The masked edit: a line edit with an input mask whose places may stay
// empty (the screen's code box takes up to three digits).
#include <QString>

class QLineEdit;

namespace ped::host {

// Gives `edit` the input `mask` and the masked edit's caret: a click into
// the box never leaves the caret past what is already entered. Qt puts it
// where the pointer lands, and a click to the right of the empty places
// would leave no place to type into.
void makeMaskedEdit(QLineEdit *edit, const QString &mask);

} // namespace ped::host
