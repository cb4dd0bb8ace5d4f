#pragma once
// TButtonFlat: the standard screen's flat tool button, a picture with a
// hint and no frame until the mouse is over it. Tab reaches it; Space or
// Enter presses it.
#include <QToolButton>

namespace ped::host {

// Gives `button` a picture. A strip of two square images side by side
// (normal, disabled), as the screens' bitmaps come, gives the two states;
// any other picture is the normal state alone.
void setButtonPicture(QAbstractButton *button, const QPixmap &picture);

// Enter (Return, or Enter on the keypad) presses a focused button as Space
// does. A keyboard user expects it of every button of a form; Qt's tool
// buttons take Space alone.
void pressOnEnter(QAbstractButton *button);

class TButtonFlat : public QToolButton {
    Q_OBJECT
public:
    explicit TButtonFlat(QWidget *parent = nullptr);

    // The picture (see setButtonPicture).
    void setPicture(const QPixmap &picture);
    void setHint(const QString &hint);
    QString hint() const { return toolTip(); }
};

} // namespace ped::host
