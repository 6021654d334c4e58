// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small line of a figure over time, without axes, in a table's cell: its
// own extent fills the height, so that a move of a few points shows.
#include <QPointF>
#include <QWidget>

#include <vector>

namespace pelmora {

class Sparkline : public QWidget {
    Q_OBJECT
public:
    explicit Sparkline(QWidget* parent = nullptr);

    // x: time, y: the figure; oldest first. x from `from` to `to` spans the width.
    void setLine(std::vector<QPointF> points, double from, double to);
    const std::vector<QPointF>& points() const { return points_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QPointF> points_;
    double from_ = 0;
    double to_ = 1;
};

} // namespace pelmora
