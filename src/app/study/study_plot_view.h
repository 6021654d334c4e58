// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The study's picture in the Study window: the drawing of
// pelmora-history study --png, painted at the widget's size.
#include "draw/study_plot.h"

#include <QWidget>

#include <optional>

namespace pelmora {

class StudyPlotView : public QWidget {
    Q_OBJECT
public:
    explicit StudyPlotView(QWidget* parent = nullptr);

    // Shows the picture; none leaves the view blank.
    void setPicture(std::optional<StudyPicture> picture);
    const std::optional<StudyPicture>& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<StudyPicture> picture_;
};

} // namespace pelmora
