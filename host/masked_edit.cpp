#include "masked_edit.h"

#include <QEvent>
#include <QLineEdit>

namespace ped::host {

namespace {

class CaretOnEnteredText : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *edit = static_cast<QLineEdit *>(watched);
            // text() leaves out the empty places at the end.
            const int entered = static_cast<int>(edit->text().size());
            if (!edit->hasSelectedText() && edit->cursorPosition() > entered)
                edit->setCursorPosition(entered);
        }
        return false;
    }
};

} // namespace

void makeMaskedEdit(QLineEdit *edit, const QString &mask)
{
    edit->setInputMask(mask);
    edit->installEventFilter(new CaretOnEnteredText(edit));
}

} // namespace ped::host
