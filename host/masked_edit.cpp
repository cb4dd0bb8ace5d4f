#include "masked_edit.h"

#include <QLineEdit>

namespace ped::host {

void makeMaskedEdit(QLineEdit *edit, const QString &mask)
{
    edit->setInputMask(mask);
    // Wherever the caret lands (a click, End, an arrow key), it goes no
    // further than what is entered: text() leaves out the empty places.
    // A selection is left alone; typing replaces it from its start.
    QObject::connect(edit, &QLineEdit::cursorPositionChanged, edit, [edit](int, int position) {
        const int entered = static_cast<int>(edit->text().size());
        if (position > entered && !edit->hasSelectedText())
            edit->setCursorPosition(entered);
    });
}

} // namespace ped::host
