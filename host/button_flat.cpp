#include "button_flat.h"

#include <QIcon>
#include <QPixmap>

namespace ped::host {

TButtonFlat::TButtonFlat(QWidget *parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFocusPolicy(Qt::TabFocus);
}

void TButtonFlat::setPicture(const QPixmap &picture)
{
    QIcon icon;
    const int h = picture.height();
    if (h > 0 && picture.width() == 2 * h) {
        icon.addPixmap(picture.copy(0, 0, h, h), QIcon::Normal);
        icon.addPixmap(picture.copy(h, 0, h, h), QIcon::Disabled);
        setIconSize(QSize(h, h));
    } else {
        icon.addPixmap(picture);
        setIconSize(picture.size());
    }
    setIcon(icon);
}

void TButtonFlat::setHint(const QString &hint) { setToolTip(hint); }

} // namespace ped::host
