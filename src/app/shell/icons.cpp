// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

namespace pelmora {

namespace {

// Bars of the program icon: length to the right (buyers) and to the left
// (sellers) at each row; desktop/pelmora.svg draws the same picture.
struct IconBar {
    // Top edge of the bar on the icon's 64-unit grid; the lengths use the same units.
    int y;
    int buy;
    int sell;
};
// The first row spans y 14 to 19: its buy bar runs from x 32 to 44, its sell bar from 26 to 32.
constexpr std::array<IconBar, 5> kIconBars{{{14, 12, 6}, {22, 20, 10}, {30, 8, 22}, {38, 16, 14}, {46, 6, 18}}};

QPixmap drawProgramIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // All shapes below use a 64-unit grid. At size 16 the factor is 0.25, so a bar 5 units high
    // becomes 1.25 pixels, which antialiasing blends.
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x3a, 0x5f));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 8, 8);
    for (const IconBar& bar : kIconBars) {
        p.setBrush(QColor(0x2e, 0xcc, 0x40));
        p.drawRect(QRectF(32, bar.y, bar.buy, 5));
        p.setBrush(QColor(0xe0, 0x40, 0x40));
        p.drawRect(QRectF(32 - bar.sell, bar.y, bar.sell, 5));
    }
    // Drawn after the bars, so the axis from x 31 to 33 covers one unit of each bar's inner end.
    p.setBrush(Qt::white);
    p.drawRect(QRectF(31, 9, 2, 46));
    return pixmap;
}

QPixmap drawSpreadsheet()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(0x1d, 0x6f, 0x42));
    p.setBrush(Qt::white);
    // A pen outline reaches one pixel past the given size: 13 from pixel 1 ends on pixel 14. The
    // fillRect below has no outline and covers exactly columns 2 to 13.
    p.drawRect(1, 1, 13, 13);
    p.fillRect(2, 2, 12, 3, QColor(0x1d, 0x6f, 0x42));
    p.setPen(QColor(0x7f, 0xa8, 0x8f));
    // Gives rows at y 8 and 11; the next step, 14, would fall on the border.
    for (int y = 8; y < 14; y += 3)
        p.drawLine(2, y, 13, y);
    // Columns at x 5, 9 and 13, starting under the header band.
    for (int x = 5; x < 14; x += 4)
        p.drawLine(x, 5, x, 13);
    return pixmap;
}

QPixmap drawSavePicture()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A framed landscape...
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(QColor(0xbf, 0xdf, 0xff));
    // The half-pixel offset centres the one-pixel pen on whole pixels; at whole coordinates
    // antialiasing would smear the frame over two.
    p.drawRect(QRectF(0.5, 0.5, 12, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3c, 0x9a, 0x3c));
    QPainterPath hill;
    hill.moveTo(1, 10.5);
    hill.lineTo(5, 5);
    hill.lineTo(8, 8);
    hill.lineTo(10, 6.5);
    hill.lineTo(12.5, 10.5);
    hill.closeSubpath();
    p.drawPath(hill);
    // ...and an arrow down into it.
    p.setBrush(QColor(0x20, 0x50, 0xc0));
    QPainterPath arrow;
    arrow.moveTo(12, 7);
    arrow.lineTo(14, 7);
    arrow.lineTo(14, 11);
    arrow.lineTo(15.8, 11);
    arrow.lineTo(13, 15.5);
    arrow.lineTo(10.2, 11);
    arrow.lineTo(12, 11);
    arrow.closeSubpath();
    p.drawPath(arrow);
    return pixmap;
}

QPixmap drawTick()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x00, 0x80, 0x00), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
    return pixmap;
}

} // namespace

// Draws each size anew from the shapes, so the small icons are not shrunk copies of a large one.
// Pixmaps need a running GUI application, so this must not be called before one exists.
QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(drawProgramIcon(size));
    return icon;
}

// Holds a single 16-pixel drawing, which QIcon can shrink but does not enlarge.
QIcon spreadsheetGlyph()
{
    return QIcon(drawSpreadsheet());
}

QIcon savePictureGlyph()
{
    return QIcon(drawSavePicture());
}

QIcon tickGlyph()
{
    return QIcon(drawTick());
}

} // namespace pelmora
