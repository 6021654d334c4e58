// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture box: shows a picture that the document holds, at its own size
// from the top-left corner and clipped to the box.
#include "reading/picture.h"

#include <QImage>
#include <QWidget>

#include <string>

namespace pelmora {

class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(const QString& name, QWidget* parent = nullptr);

    // The picture shown, which outlives the box; nullptr shows nothing.
    void showPicture(const Picture* picture);
    // Shows the picture as it now is.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Picture* picture_ = nullptr;
    QImage image_;
    bool stale_ = false;
};

} // namespace pelmora
