// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture_box.h"

#include "qt_colour.h"

#include <QPainter>

#include <utility>

namespace pelmora {

QImage toImage(const Picture& picture)
{
    if (picture.empty())
        return {};
    QImage image(picture.width(), picture.height(), QImage::Format_RGB32);
    const auto& pixels = picture.pixels();
    // Runs on across rows, as the pixels lie row after row without gaps: in a picture 3 wide, x 1
    // of row 2 is pixel 7.
    std::size_t i = 0;
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < picture.width(); ++x, ++i)
            line[x] = toQRgb(pixels[i]);
    }
    return image;
}

PictureBox::PictureBox(const QString& name, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(name);
}

void PictureBox::setPicture(Picture picture, PngBytes png, PictureOrigin origin)
{
    picture_ = std::move(picture);
    png_ = std::move(png);
    origin_ = std::move(origin);
    refresh();
}

void PictureBox::refresh()
{
    // The pixels are converted only in the next paintEvent, so several calls before one paint cost
    // a single conversion. Without the mark, the old image would be drawn again.
    stale_ = true;
    update();
}

void PictureBox::paintEvent(QPaintEvent*)
{
    if (stale_) {
        image_ = toImage(picture_);
        stale_ = false;
    }
    // An empty picture converts to a null image and leaves the box undrawn.
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.drawImage(0, 0, image_);
}

} // namespace pelmora
