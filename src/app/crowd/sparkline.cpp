// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/crowd/sparkline.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace pelmora {

namespace {

// Less than this apart, the highest and the lowest value are drawn as this far:
// noise of a tenth of a point is not blown up to the whole height.
constexpr double kLeastSpan = 2;

} // namespace

Sparkline::Sparkline(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void Sparkline::setLine(std::vector<QPointF> points, double from, double to)
{
    points_ = std::move(points);
    from_ = from;
    to_ = to > from ? to : from + 1;
    update();
}

QSize Sparkline::sizeHint() const
{
    return {120, 22};
}

void Sparkline::paintEvent(QPaintEvent*)
{
    if (points_.empty())
        return;
    const auto [low, high] = std::minmax_element(points_.begin(), points_.end(),
                                                 [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    double bottom = low->y();
    double top = high->y();
    if (top - bottom < kLeastSpan) {
        const double middle = (top + bottom) / 2;
        bottom = middle - kLeastSpan / 2;
        top = middle + kLeastSpan / 2;
    }
    const QRectF area = QRectF(rect()).adjusted(3, 3, -3, -3);
    const auto at = [&](const QPointF& p) {
        return QPointF(area.left() + (p.x() - from_) / (to_ - from_) * area.width(),
                       area.bottom() - (p.y() - bottom) / (top - bottom) * area.height());
    };
    QPainterPath line(at(points_.front()));
    for (std::size_t k = 1; k < points_.size(); ++k)
        line.lineTo(at(points_[k]));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Text), 1.2));
    painter.drawPath(line);
    // The newest value, where the row's figures are read.
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(at(points_.back()), 2.5, 2.5);
}

} // namespace pelmora
