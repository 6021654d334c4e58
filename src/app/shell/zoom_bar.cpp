// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/zoom_bar.h"

#include <QAbstractSlider>
#include <QPaintEvent>
#include <QPalette>
#include <QPen>
#include <QWidget>
#include <QPainter>

#include <algorithm>

namespace pelmora {

// A scroll bar that refits its page step when its range changes and draws a frame over the style's
// painting while focused.
ZoomBar::ZoomBar(QWidget* parent)
    : QScrollBar(Qt::Vertical, parent)
{
    // A click or Tab gives it the keys.
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractSlider::rangeChanged, this, [this] { fitPage(); });
    fitPage();
}

void ZoomBar::fitPage()
{
    // Both ends count: 0 to 99 gives (99 - 0 + 1) / 10 = 10. Fewer than ten values would divide to
    // 0, so 1 is the least.
    setPageStep(std::max(1, (maximum() - minimum() + 1) / 10));
}

void ZoomBar::paintEvent(QPaintEvent* event)
{
    QScrollBar::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace pelmora
