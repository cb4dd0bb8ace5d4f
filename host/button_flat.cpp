/*
 * Gives buttons a picture and Enter handling, and draws the flat tool button's focus frame.
 * setButtonPicture turns a two-state strip into an icon with normal and disabled modes.
 * pressOnEnterIn installs a ClickOnEnter filter, parented to the watched widget, that clicks a
 * button on Enter. TButtonFlat uses both, with pressOnEnter watching the button itself. While it
 * has the focus, it paints a four-bar frame over the style's drawing, coloured through
 * withContrast.
 */
#include "button_flat.h"

#include "contrast.h"

#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

namespace ped::host {

void setButtonPicture(QAbstractButton *button, const QPixmap &picture)
{
    QIcon icon;
    const int h = picture.height();
    // Example: a 32×16 picture splits into two 16×16 halves, the left for the normal mode and the
    // right for the disabled one; a 16×16 or 40×16 picture is used whole, and h > 0 keeps a null
    // picture out of the split.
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

// Clicks its button on Enter in the widget it watches. A held key does not
// repeat the press.
class ClickOnEnter : public QObject {
public:
    ClickOnEnter(QAbstractButton *button, QObject *parent)
        : QObject(parent)
        , m_button(button)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        Q_UNUSED(watched);
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Only a bare Enter counts: the keypad modifier is masked out because the keypad's Enter
        // carries it, so Ctrl+Enter or Shift+Return go on to the widget.
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // An auto-repeated Enter is still consumed below, so holding the key neither presses again
        // nor reaches the widget.
        if (!key->isAutoRepeat() && m_button)
            m_button->click(); // does nothing on a disabled button
        return true;
    }

private:
    // Becomes null if the button is destroyed before the watched widget; Enter is then consumed
    // with no click.
    QPointer<QAbstractButton> m_button;
};

} // namespace

void pressOnEnter(QAbstractButton *button) { pressOnEnterIn(button, button); }

void pressOnEnterIn(QWidget *widget, QAbstractButton *button)
{
    // The filter's parent is the watched widget, so it is deleted with it.
    widget->installEventFilter(new ClickOnEnter(button, widget));
}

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

void TButtonFlat::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    if (!hasFocus())
        return;
    // The selection colour, darkened as far as it takes to stand out from
    // the window around the button.
    const QColor window = parentWidget() ? parentWidget()->palette().color(QPalette::Window)
                                         : palette().color(QPalette::Window);
    // Measured against the parent's window colour, since that surrounds the button, and falling
    // back to the button's own palette without a parent.
    const QColor frame = withContrast(palette().color(QPalette::Highlight), window, kTextContrast);
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(frame);
    // Example for a 24×24 button: outer spans 1..22 and inner 3..20, so the top bar fills rows
    // 1–2, the bottom bar rows 21–22, and the side bars cols 1–2 and 21–22 over rows 3..20,
    // leaving the corners painted once.
    const QRect outer = rect().adjusted(1, 1, -1, -1);
    const QRect inner = outer.adjusted(2, 2, -2, -2);
    painter.drawRect(QRect(outer.topLeft(), QSize(outer.width(), 2)));
    painter.drawRect(QRect(outer.left(), outer.bottom() - 1, outer.width(), 2));
    painter.drawRect(QRect(outer.left(), inner.top(), 2, inner.height()));
    painter.drawRect(QRect(outer.right() - 1, inner.top(), 2, inner.height()));
}

} // namespace ped::host
