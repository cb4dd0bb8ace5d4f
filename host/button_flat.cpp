#include "button_flat.h"

#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>

namespace ped::host {

void setButtonPicture(QAbstractButton *button, const QPixmap &picture)
{
    QIcon icon;
    const int h = picture.height();
    if (h > 0 && picture.width() == 2 * h) {
        icon.addPixmap(picture.copy(0, 0, h, h), QIcon::Normal);
        icon.addPixmap(picture.copy(h, 0, h, h), QIcon::Disabled);
        button->setIconSize(QSize(h, h));
    } else {
        icon.addPixmap(picture);
        button->setIconSize(picture.size());
    }
    button->setIcon(icon);
}

namespace {

class ClickOnEnter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        if (!key->isAutoRepeat())
            static_cast<QAbstractButton *>(watched)->click(); // does nothing on a disabled button
        return true;
    }
};

} // namespace

void pressOnEnter(QAbstractButton *button) { button->installEventFilter(new ClickOnEnter(button)); }

TButtonFlat::TButtonFlat(QWidget *parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFocusPolicy(Qt::TabFocus);
    pressOnEnter(this);
}

void TButtonFlat::setPicture(const QPixmap &picture) { setButtonPicture(this, picture); }

void TButtonFlat::setHint(const QString &hint) { setToolTip(hint); }

} // namespace ped::host
