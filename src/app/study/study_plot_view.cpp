// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/study/study_plot_view.h"

#include <QPainter>

namespace pelmora {

// Paints the held picture, or plain white without one. The opaque attribute stops Qt clearing the
// background first, so paintEvent has to cover the whole widget itself.
StudyPlotView::StudyPlotView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StudyPlotView::setPicture(std::optional<StudyPicture> picture)
{
    picture_ = std::move(picture);
    update();
}

void StudyPlotView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (picture_)
        paintStudy(painter, rect(), *picture_);
    else
        painter.fillRect(rect(), Qt::white);
}

} // namespace pelmora
