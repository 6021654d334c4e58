// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture box: the one store of a picture, shown at its own size from the
// top-left corner and clipped to the box.
#include "picture.h"

#include <QImage>
#include <QWidget>

namespace pelmora {

class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(const QString& name, QWidget* parent = nullptr);

    const Picture& picture() const { return picture_; }
    // Readers that repaint pixels write here, then call refresh().
    Picture& picture() { return picture_; }
    void setPicture(Picture picture);
    // Shows the picture as it now is.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Picture picture_;
    QImage image_;
    bool stale_ = false;
};

// The picture's top-left part of at most `limit` as Qt shows it; 0x00BBGGRR
// becomes opaque RGB.
QImage toImage(const Picture& picture, QSize limit);

} // namespace pelmora
