// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/pictures/picture_box.h"

#include "chart/qt_colour.h"

#include <QPainter>

#include <algorithm>

namespace pelmora {

namespace {

// The picture's top-left part of at most `limit` as Qt shows it; 0x00BBGGRR
// becomes opaque RGB.
QImage toImage(const Picture& picture, QSize limit)
{
    const int width = std::min(picture.width(), limit.width());
    const int height = std::min(picture.height(), limit.height());
    if (width <= 0 || height <= 0)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    const auto& pixels = picture.pixels();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const auto* from = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width());
        for (int x = 0; x < width; ++x)
            line[x] = toQRgb(from[x]);
    }
    return image;
}

} // namespace

PictureBox::PictureBox(const QString& name, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(name);
}

void PictureBox::showPicture(const Picture* picture)
{
    picture_ = picture;
    refresh();
}

void PictureBox::refresh()
{
    stale_ = true;
    update();
}

void PictureBox::paintEvent(QPaintEvent*)
{
    // Only what the box can show: a picture larger than the box costs no
    // second copy of its own size.
    if (!picture_)
        return;
    const QSize shown(std::min(width(), picture_->width()), std::min(height(), picture_->height()));
    if (stale_ || image_.size() != shown) {
        image_ = toImage(*picture_, shown);
        stale_ = false;
    }
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.drawImage(0, 0, image_);
}

} // namespace pelmora
