/*
 * Draws every console image in code with QPainter. Each picture is a painting function that works
 * in a 16-unit square, and render scales it onto a transparent pixmap of any size. icon renders
 * one function at 16, 24, 32 and 48 pixels into a QIcon, and makeImageList builds the indexed list
 * of these icons. applicationIcon and productPicture share one painting, which gives the window
 * icon and the picture in the about and check dialogs. Small helpers such as outline, tick,
 * document, globe and clipboard are combined inside lambdas to make the variants.
 */
#include "ConsoleImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace {

using Painter = std::function<void(QPainter&)>;

// Paints in a 16 x 16 (or, for the application icon, 32 x 32) unit square
// scaled to the pixmap.
QPixmap render(int size, qreal units, const Painter& paint) {
    // The transparent fill matters because a new QPixmap has undefined contents; anything left
    // unpainted stays see-through.
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling by size / units maps the unit square onto the pixmap. At 24 pixels and 16 units, one
    // unit is 1.5 pixels, and pens and fonts scale with it.
    p.scale(size / units, size / units);
    paint(p);
    return pm;
}

QIcon icon(const Painter& paint) {
    QIcon result;
    for (int size : {16, 24, 32, 48})
        result.addPixmap(render(size, 16, paint));
    return result;
}

QPen outline(const QColor& color, qreal width = 1.0) {
    QPen pen(color, width);
    // Round joins and caps keep the corners of ticks and arrows soft at small sizes.
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

void tick(QPainter& p, const QColor& color, QPointF a, QPointF b, QPointF c) {
    QPainterPath path(a);
    path.lineTo(b);
    path.lineTo(c);
    p.setBrush(Qt::NoBrush);
    p.setPen(outline(QColor(255, 255, 255, 230), 3.4)); // halo: keeps the tick apart from any background
    p.drawPath(path);
    // The coloured stroke goes over the wider white one, leaving a white rim of 0.7 units on each
    // side.
    p.setPen(outline(color, 2.0));
    p.drawPath(path);
}

void clipboard(QPainter& p) {
    p.setPen(outline(QColor(0x5a, 0x3a, 0x1c)));
    p.setBrush(QColor(0xc8, 0x8f, 0x4f));
    p.drawRoundedRect(QRectF(2.5, 2.5, 11, 13), 1.5, 1.5);
    p.setPen(outline(QColor(0x70, 0x70, 0x70), 0.8));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 4.5, 8, 9.5));
    p.setPen(outline(QColor(0x30, 0x30, 0x30), 0.9));
    p.setBrush(QColor(0xb8, 0xb8, 0xb8));
    p.drawRoundedRect(QRectF(5.5, 1.2, 5, 3), 0.8, 0.8);
}

void document(QPainter& p, bool lines = true) {
    QPainterPath page;
    page.moveTo(2.5, 1.5);
    page.lineTo(9.5, 1.5);
    page.lineTo(13.5, 5.5);
    page.lineTo(13.5, 15);
    page.lineTo(2.5, 15);
    page.closeSubpath();
    p.setPen(outline(QColor(0x45, 0x45, 0x45)));
    p.setBrush(Qt::white);
    p.drawPath(page);
    QPainterPath fold;
    fold.moveTo(9.5, 1.5);
    fold.lineTo(9.5, 5.5);
    fold.lineTo(13.5, 5.5);
    // The fold is drawn with the page's pen, so its two inner edges get the same outline.
    p.setBrush(QColor(0xdd, 0xdd, 0xdd));
    p.drawPath(fold);
    if (lines) {
        p.setPen(outline(QColor(0x8a, 0x9b, 0xb0), 0.9));
        // The four text lines run from x 4.5 to 11.5, below the fold, which ends at y 5.5.
        for (qreal y : {7.5, 9.5, 11.5, 13.0})
            p.drawLine(QPointF(4.5, y), QPointF(11.5, y));
    }
}

void globe(QPainter& p, QPointF c, qreal r) {
    // Small globes get a thinner rim: radius 6.5 in the list icon uses 1.0, and radius 4.3 on the
    // update document uses 0.9.
    p.setPen(outline(QColor(0x15, 0x45, 0x75), r > 5 ? 1.0 : 0.9));
    p.setBrush(QColor(0x3d, 0x8f, 0xd6));
    p.drawEllipse(c, r, r);
    p.setPen(outline(QColor(0xd8, 0xee, 0xff), 0.7));
    p.setBrush(Qt::NoBrush);
    // A narrowed ellipse and the two crossing lines draw the meridians. The two shorter lines at
    // half the radius are parallels, cut to 0.85 r so they stay inside the circle.
    p.drawEllipse(c, r * 0.45, r);
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
    p.drawLine(QPointF(c.x() - r * 0.85, c.y() - r * 0.5), QPointF(c.x() + r * 0.85, c.y() - r * 0.5));
    p.drawLine(QPointF(c.x() - r * 0.85, c.y() + r * 0.5), QPointF(c.x() + r * 0.85, c.y() + r * 0.5));
}

void greenArrow(QPainter& p) {
    QPolygonF arrow;
    arrow << QPointF(1.5, 6) << QPointF(8, 6) << QPointF(8, 2) << QPointF(14.5, 8) << QPointF(8, 14)
          << QPointF(8, 10) << QPointF(1.5, 10);
    QLinearGradient fill(0, 2, 0, 14);
    fill.setColorAt(0, QColor(0x6c, 0xd0, 0x6c));
    fill.setColorAt(1, QColor(0x1f, 0x8a, 0x2e));
    p.setPen(outline(QColor(0x0f, 0x4a, 0x18)));
    p.setBrush(fill);
    p.drawPolygon(arrow);
}

void warning(QPainter& p) {
    QPolygonF triangle;
    triangle << QPointF(8, 1.2) << QPointF(15.2, 14.5) << QPointF(0.8, 14.5);
    p.setPen(outline(QColor(0x6b, 0x4d, 0x00)));
    p.setBrush(QColor(0xff, 0xc8, 0x1e));
    p.drawPolygon(triangle);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x20, 0x20));
    p.drawRoundedRect(QRectF(7.1, 5, 1.8, 5.5), 0.8, 0.8);
    p.drawEllipse(QPointF(8, 12.4), 1.05, 1.05);
}

void cross(QPainter& p) {
    QPainterPath x;
    x.moveTo(3, 3);
    x.lineTo(13, 13);
    x.moveTo(13, 3);
    x.lineTo(3, 13);
    p.setBrush(Qt::NoBrush);
    // The dark wide stroke under the bright narrow one gives the red cross a border of 0.9 units
    // on each side.
    p.setPen(outline(QColor(0x6a, 0x00, 0x0a), 4.4));
    p.drawPath(x);
    p.setPen(outline(QColor(0xe8, 0x2c, 0x2c), 2.6));
    p.drawPath(x);
}

void windowWithTick(QPainter& p) {
    p.setPen(outline(QColor(0x2a, 0x2a, 0x2a)));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 2.5, 13, 11.5));
    p.setBrush(QColor(0x2d, 0x6c, 0xc0));
    p.drawRect(QRectF(1.5, 2.5, 13, 3));
    tick(p, QColor(0x1f, 0x9a, 0x3a), QPointF(4.5, 9.5), QPointF(7, 12), QPointF(11.5, 7.2));
}

void helpBook(QPainter& p) {
    p.setPen(outline(QColor(0x45, 0x45, 0x45)));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 12, 10, 2.8)); // page edges
    p.setPen(outline(QColor(0x10, 0x2e, 0x5c)));
    p.setBrush(QColor(0x2d, 0x6c, 0xc0));
    p.drawRoundedRect(QRectF(2.5, 1.2, 11, 11.8), 1, 1);
    QFont f;
    // The pixel size is in painter units, so the question mark grows with the icon: 10 units
    // become 20 pixels at 32.
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(2.5, 1.2, 11, 11.8), Qt::AlignCenter, QStringLiteral("?"));
}

void speechBubble(QPainter& p) {
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1.5, 1.5, 13, 9.5), 2.5, 2.5);
    QPolygonF tail;
    tail << QPointF(4, 10) << QPointF(3.5, 14.5) << QPointF(8, 10);
    QPainterPath tailPath;
    tailPath.addPolygon(tail);
    tailPath.closeSubpath();
    p.setPen(outline(QColor(0x1e, 0x4c, 0x80)));
    p.setBrush(QColor(0xea, 0xf4, 0xff));
    // Uniting the bubble and its tail gives a single outline, so no line is drawn where the tail
    // joins.
    p.drawPath(bubble.united(tailPath));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1e, 0x4c, 0x80));
    p.drawEllipse(QPointF(8, 3.9), 0.95, 0.95);
    p.drawRoundedRect(QRectF(7.2, 5.4, 1.6, 4.2), 0.6, 0.6);
}

// A "skip forward" mark: two grey triangles and a bar.
void skipMark(QPainter& p) {
    QPainterPath mark;
    mark.addPolygon(QPolygonF() << QPointF(6.2, 7.5) << QPointF(10.2, 11) << QPointF(6.2, 14.5));
    mark.closeSubpath();
    mark.addPolygon(QPolygonF() << QPointF(9.7, 7.5) << QPointF(13.7, 11) << QPointF(9.7, 14.5));
    mark.closeSubpath();
    mark.addRect(QRectF(13.7, 7.5, 1.5, 7));
    p.setBrush(Qt::NoBrush);
    p.setPen(outline(QColor(255, 255, 255, 230), 2.2)); // halo, as the ticks have
    // simplified merges the overlapping triangles and the bar into one shape (the first triangle
    // ends at x 10.2 and the second starts at 9.7), so only the outer edge is stroked.
    p.drawPath(mark.simplified());
    p.setPen(outline(QColor(0x20, 0x20, 0x20), 0.8));
    p.setBrush(QColor(0x70, 0x70, 0x70));
    p.drawPath(mark.simplified());
}

// A red drawing pin, seen from the side.
void pin(QPainter& p) {
    p.setPen(outline(QColor(0x40, 0x40, 0x40), 1.2));
    p.drawLine(QPointF(8, 10), QPointF(8, 15)); // the needle
    p.setPen(outline(QColor(0x6a, 0x00, 0x0a), 0.9));
    p.setBrush(QColor(0xe2, 0x3a, 0x3a));
    p.drawRoundedRect(QRectF(5.5, 1.5, 5, 6), 1.2, 1.2);
    p.drawRoundedRect(QRectF(3.5, 7.5, 9, 2.5), 1, 1);
}

} // namespace

QList<QIcon> makeImageList() {
    // The list holds every index up to ciUpToDate; any index in that range left unassigned below
    // stays a null icon.
    QList<QIcon> list(ciUpToDate + 1);
    // ciOffline and ciUpToDate share the clipboard-and-tick shape and differ only in the tick's
    // colour, red against green.
    list[ciOffline] = icon([](QPainter& p) {
        clipboard(p);
        tick(p, QColor(0xd4, 0x12, 0x1e), QPointF(5.2, 9), QPointF(7.3, 11.5), QPointF(11, 6.3));
    });
    list[ciWorking] = icon(greenArrow);
    list[ciGlobe] = icon([](QPainter& p) { globe(p, QPointF(8, 8), 6.5); });
    list[ciFailed] = icon(warning);
    list[ciCross] = icon(cross);
    list[ciUpdate] = icon([](QPainter& p) {
        document(p);
        globe(p, QPointF(11.2, 11.2), 4.3);
    });
    list[ciCheckDocument] = icon([](QPainter& p) {
        document(p, false);
        tick(p, QColor(0x1a, 0x62, 0xd0), QPointF(4.5, 9.5), QPointF(7, 12.2), QPointF(11.5, 6.5));
    });
    list[ciDocument] = icon([](QPainter& p) { document(p); });
    list[ciSkipped] = icon([](QPainter& p) {
        document(p, false);
        skipMark(p);
    });
    list[ciPinned] = icon(pin);
    list[ciWindowTick] = icon(windowWithTick);
    list[ciHelpBook] = icon(helpBook);
    list[ciSpeechBubble] = icon(speechBubble);
    list[ciWaiting] = icon(clipboard);
    list[ciUpToDate] = icon([](QPainter& p) {
        clipboard(p);
        tick(p, QColor(0x1f, 0x9a, 0x3a), QPointF(5.2, 9), QPointF(7.3, 11.5), QPointF(11, 6.3));
    });
    return list;
}

namespace {

void paintApplicationIcon(QPainter& p) {
    // A blue box with a circular green arrow: products kept up to date.
    QLinearGradient box(0, 0, 0, 16);
    box.setColorAt(0, QColor(0x4a, 0x8e, 0xe0));
    box.setColorAt(1, QColor(0x1c, 0x4f, 0x9c));
    p.setPen(outline(QColor(0x0e, 0x2c, 0x5a), 0.8));
    p.setBrush(box);
    p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
    QPainterPath arc;
    arc.arcMoveTo(QRectF(4, 4, 8, 8), 120);
    // The arc starts at 120 degrees and sweeps 270 counter-clockwise, ending at 30 degrees, so a
    // quarter of the circle stays open.
    arc.arcTo(QRectF(4, 4, 8, 8), 120, 270);
    p.setBrush(Qt::NoBrush);
    p.setPen(outline(QColor(0x0e, 0x3a, 0x12), 2.8));
    p.drawPath(arc);
    p.setPen(outline(QColor(0x7c, 0xe5, 0x6e), 1.6));
    p.drawPath(arc);
    // The arrow head is placed relative to where the arc ends, so it follows the arc if the angles
    // change.
    const QPointF end = arc.currentPosition();
    QPolygonF head;
    head << end + QPointF(-2.6, -0.6) << end + QPointF(1.6, -2.4) << end + QPointF(1.0, 2.0);
    p.setPen(outline(QColor(0x0e, 0x3a, 0x12), 0.6));
    p.setBrush(QColor(0x7c, 0xe5, 0x6e));
    p.drawPolygon(head);
}

} // namespace

QIcon applicationIcon() {
    return icon(paintApplicationIcon);
}

QPixmap productPicture(int size) {
    // Uses the same painting as the window icon, at a single size the caller chooses: 112 gives a
    // scale of 7 pixels per unit.
    return render(size, 16, paintApplicationIcon);
}
