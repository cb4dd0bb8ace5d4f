#pragma once
// TButtonFlat: the standard screen's flat tool button, a picture with a
// hint and no frame until the mouse is over it.
#include <QToolButton>

namespace ped::host {

class TButtonFlat : public QToolButton {
    Q_OBJECT
public:
    explicit TButtonFlat(QWidget *parent = nullptr);

    // The picture; a strip of two square images (normal, disabled), as the
    // screens' bitmaps come, is split into the two states.
    void setPicture(const QPixmap &picture);
    void setHint(const QString &hint);
    QString hint() const { return toolTip(); }
};

} // namespace ped::host
