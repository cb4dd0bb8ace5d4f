#pragma once
// TButtonFlat: the standard screen's flat tool button, a picture with a
// hint and no frame until the mouse is over it. Tab reaches it, and shows
// a dark frame round it; Space or Enter presses it.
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

// Enter in `widget` presses `button`: the form's default action, as a
// Windows form's default button takes Enter from its edit boxes.
void pressOnEnterIn(QWidget *widget, QAbstractButton *button);

class TButtonFlat : public QToolButton {
    Q_OBJECT
public:
    explicit TButtonFlat(QWidget *parent = nullptr);

    // The picture (see setButtonPicture).
    void setPicture(const QPixmap &picture);
    void setHint(const QString &hint);
    QString hint() const { return toolTip(); }

protected:
    // With the focus, a frame that stands out from the window (the style's
    // own is a pale line that a clerk misses).
    void paintEvent(QPaintEvent *event) override;
};

} // namespace ped::host
