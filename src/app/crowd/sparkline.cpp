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
    const QRectF area = QRectF(rect()).adjusted(3, 3, -3, -3);
    // A point a pixel column, the mean of the values that fall in it: a week
    // of snapshots every few minutes is many to a pixel, and their scatter
    // would hide the course.
    const int columns = std::max(1, static_cast<int>(area.width()));
    const auto columnOf = [&](double x) {
        return std::clamp(static_cast<int>((x - from_) / (to_ - from_) * columns), 0, columns - 1);
    };
    std::vector<QPointF> means;
    for (std::size_t k = 0; k < points_.size();) {
        const int column = columnOf(points_[k].x());
        QPointF sum;
        std::size_t n = 0;
        for (; k < points_.size() && columnOf(points_[k].x()) == column; ++k, ++n)
            sum += points_[k];
        means.push_back(sum / static_cast<double>(n));
    }
    // The newest value as it is, where the row's figures are read.
    const QPointF newest = points_.back();
    double bottom = newest.y();
    double top = newest.y();
    for (const QPointF& p : means) {
        bottom = std::min(bottom, p.y());
        top = std::max(top, p.y());
    }
    if (top - bottom < kLeastSpan) {
        const double middle = (top + bottom) / 2;
        bottom = middle - kLeastSpan / 2;
        top = middle + kLeastSpan / 2;
    }
    const auto at = [&](const QPointF& p) {
        return QPointF(area.left() + (p.x() - from_) / (to_ - from_) * area.width(),
                       area.bottom() - (p.y() - bottom) / (top - bottom) * area.height());
    };
    QPainterPath line(at(means.front()));
    for (std::size_t k = 1; k < means.size(); ++k)
        line.lineTo(at(means[k]));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Text), 1.2));
    painter.drawPath(line);
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(at(newest), 2.5, 2.5);
}

} // namespace pelmora
