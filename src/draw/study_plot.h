// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture of a study, one drawing for the window and the command line:
// each kept sample as a point (the signal across, the move in pips up), each
// bucket's mean move as a line over its range of the signal, and on the
// right axis each bucket's share of moves down with its interval, beside the
// share of all samples.
#include "history/analysis/study.h"
#include "base/write_target.h"

#include <string>
#include <vector>

class QCustomPlot;
class QImage;

namespace pelmora {

// The samples' colour, 0xRRGGBB: nothing else in the picture has it.
inline constexpr unsigned kStudyPointRgb = 0x1e5abe;

// Clears the plot and draws the study on it; the caller replots.
void drawStudy(QCustomPlot& plot, const StudyRequest& request, const StudyResult& result,
               const std::vector<StudySample>& samples);

// The drawing off the screen at the given size. Needs a QApplication.
QImage studyImage(const StudyRequest& request, const StudyResult& result, const std::vector<StudySample>& samples,
                  int width = 960, int height = 640);

// Draws the study and writes it as a PNG beside `file` and renamed into
// place. A process without a QApplication gets one for the drawing, on the
// offscreen platform when no display is named.
WriteFailure writeStudyPicture(const std::string& file, const StudyRequest& request, const StudyResult& result,
                               const std::vector<StudySample>& samples);

} // namespace pelmora
