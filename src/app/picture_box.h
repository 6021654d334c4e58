// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture box: the one store of a picture, shown at its own size from the
// top-left corner and clipped to the box.
#include "picture.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace pelmora {

class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(const QString& name, QWidget* parent = nullptr);

    const Picture& picture() const { return picture_; }
    // Readers that repaint pixels write here, then call refresh().
    Picture& picture() { return picture_; }
    // `png` and `file`: the encoded picture as it came and where from, kept
    // for the history; empty when not known.
    void setPicture(Picture picture, std::vector<std::uint8_t> png = {}, QString file = {});
    const std::vector<std::uint8_t>& png() const { return png_; }
    const QString& file() const { return file_; }
    // Shows the picture as it now is.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Picture picture_;
    std::vector<std::uint8_t> png_;
    QString file_;
    QImage image_;
    bool stale_ = false;
};

// The picture as Qt shows it; 0x00BBGGRR becomes opaque RGB.
QImage toImage(const Picture& picture);

} // namespace pelmora
