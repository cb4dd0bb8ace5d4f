#include "button_flat.h"

#include <QIcon>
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

TButtonFlat::TButtonFlat(QWidget *parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFocusPolicy(Qt::TabFocus);
}

void TButtonFlat::setPicture(const QPixmap &picture) { setButtonPicture(this, picture); }

void TButtonFlat::setHint(const QString &hint) { setToolTip(hint); }

} // namespace ped::host
