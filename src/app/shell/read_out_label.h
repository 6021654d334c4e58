// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The crosshair's read-out: a label laid out once per text.
#include "app/shell/label.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QSize>
#include <QStaticText>
#include <QString>

#include <vector>

namespace pelmora {

// A label whose text changes at every mouse move. Each new text is laid out
// once, its lines kept for both the size and the painting; a QLabel lays it
// out twice (size hint and paint), which is most of what a crosshair move
// costs. Lines, centring and colours are the label's own.
class ReadOutLabel : public Label {
    Q_OBJECT
public:
    ReadOutLabel(const QString& name, const QString& caption, QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Line {
        QString text;
        qreal naturalWidth = 0;
        int width = 0;
        bool shaped = false;
        QGlyphRun glyphs;
        QStaticText laidOut;
    };
    Line layOutLine(const QString& text) const;
    void layOut() const;

    // Laid out on demand: the base constructor asks for the size first.
    mutable QString laidOut_;
    mutable bool valid_ = false;
    mutable QRawFont rawFont_;
    mutable std::vector<Line> lines_;
    mutable QSize textSize_;
};

} // namespace pelmora
