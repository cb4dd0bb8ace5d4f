/*
 * Paints the button strips with QPainter. strip makes a transparent 32 x 16 pixmap and runs the
 * given drawing twice: once in colour, then 16 pixels to the right with grey set. tone replaces
 * any colour with mid grey in that grey half.
 */
#include "screen_pictures.h"

#include <QPainter>

#include <functional>

namespace {

// Draws `image` twice, side by side: in its colours, then in grey.
QPixmap strip(const std::function<void(QPainter &, bool grey)> &image)
{
    QPixmap picture(32, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    image(painter, false);
    // The shift lets each drawing use the coordinates 0..15 for both halves.
    painter.translate(16, 0);
    image(painter, true);
    return picture;
}

QColor tone(bool grey, QColor colour) { return grey ? QColor(128, 128, 128) : colour; }

} // namespace

QPixmap importButtonPicture()
{
    return strip([](QPainter &p, bool grey) {
        // The tray.
        p.setPen(tone(grey, QColor(0, 0, 128)));
        p.drawLine(1, 10, 1, 14);
        p.drawLine(1, 14, 14, 14);
        p.drawLine(14, 14, 14, 10);
        // The sheet.
        p.setPen(tone(grey, Qt::black));
        // The sheet's fill has a grey of its own, lighter than tone's, so the grey sheet stays
        // visible against its outline.
        p.setBrush(grey ? QColor(192, 192, 192) : QColor(Qt::white));
        p.drawRect(4, 1, 7, 7);
        // The arrow into the tray.
        p.setPen(Qt::NoPen);
        p.setBrush(tone(grey, QColor(0, 128, 0)));
        // The points run from the sheet's bottom edge at y 8, 7 pixels wide, down to a 2-pixel tip
        // at y 12, inside the tray.
        const QPoint arrow[] = {{4, 8}, {11, 8}, {7, 12}, {8, 12}};
        p.drawPolygon(arrow, 4);
    });
}

QPixmap lookupButtonPicture()
{
    return strip([](QPainter &p, bool grey) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(tone(grey, QColor(0, 0, 128)), 2));
        p.setBrush(grey ? QColor(224, 224, 224) : QColor(200, 230, 255));
        // Starting at 1.5 with a 2-pixel pen keeps the ring between 0.5 and 10.5, inside the
        // 16-pixel half.
        p.drawEllipse(QRectF(1.5, 1.5, 8, 8));
        p.setPen(QPen(tone(grey, QColor(96, 64, 0)), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, 9), QPointF(14, 14));
    });
}
