// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture box: the one store of a picture, shown at its own size from the
// top-left corner and clipped to the box.
#include "reading/picture.h"
#include "history/store/snapshot.h"

#include <QImage>
#include <QWidget>

#include <string>

namespace pelmora {

// Where a picture came from: a file path, or the address it was downloaded from.
struct PictureOrigin {
    SourceKind kind = SourceKind::Files;
    std::string where;
};

class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(const QString& name, QWidget* parent = nullptr);

    const Picture& picture() const { return picture_; }
    // Readers that repaint pixels write here, then call refresh().
    Picture& picture() { return picture_; }
    // `png` and `origin`: the encoded picture as it came and where from,
    // kept for the history; empty when not known.
    void setPicture(Picture picture, PngBytes png = {}, PictureOrigin origin = {});
    const PngBytes& png() const { return png_; }
    const PictureOrigin& origin() const { return origin_; }
    // Shows the picture as it now is.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Picture picture_;
    PngBytes png_;
    PictureOrigin origin_;
    QImage image_;
    bool stale_ = false;
};

// The picture's top-left part of at most `limit` as Qt shows it; 0x00BBGGRR
// becomes opaque RGB.
QImage toImage(const Picture& picture, QSize limit);

} // namespace pelmora
