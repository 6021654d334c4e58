// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture of a study, one drawing for the window and the command line,
// with Qt Gui alone: each kept sample as a point (the signal across, the
// move in pips up), each bucket's mean move as a line over its range of the
// signal, and on the right axis each bucket's share of moves down with its
// interval, beside the share of all samples; below, the rank correlation
// of the whole period and of each half.
#include "history/analysis/study.h"
#include "base/write_target.h"

#include <string>
#include <vector>

class QImage;
class QPainter;
class QRect;

namespace pelmora {

// The samples' colour, 0xRRGGBB: nothing else in the picture has its hue.
inline constexpr unsigned kStudyPointRgb = 0x1e5abe;

// Samples at the same signal and move, drawn as one point.
struct StudyDot {
    double signal = 0;
    double move = 0;
    int count = 0;
};

// The samples grouped where they coincide, in order of signal, then move.
std::vector<StudyDot> studyDots(const std::vector<StudySample>& samples);

// The opacity of a point of `count` samples, 0 for none: it grows with the
// count, the same in every picture, from a lone sample's that stays plainly
// visible to opaque at a hundred.
double studyDotOpacity(int count);

// Ticks at a round step (1, 2, 2.5 or 5 times a power of ten) across
// [low, high], about one per 70 pixels of an axis `pixels` long; every label
// with the step's decimals, so that 2.5, 5.0 and 7.5 read alike.
struct StudyTicks {
    std::vector<double> values;
    std::vector<std::string> labels;
    int decimals = 0;
};
StudyTicks studyTicks(double low, double high, double pixels);

// What is drawn, worked out once; the painting only places it.
struct StudyPicture {
    StudyRequest request;
    StudyResult result;
    std::vector<StudyDot> dots;
    int mostOnOnePoint = 0;
    double signalLow = -1, signalHigh = 1;  // the axes' ranges
    double moveLow = -10, moveHigh = 10;
};
StudyPicture studyPicture(const StudyRequest& request, const StudyResult& result,
                          const std::vector<StudySample>& samples);

// Paints the picture into `area` of the painter's device, white behind.
void paintStudy(QPainter& painter, const QRect& area, const StudyPicture& picture);

// The drawing off the screen at the given size. Needs a QGuiApplication.
QImage studyImage(const StudyPicture& picture, int width = 960, int height = 640);

// Draws the study and writes it as a PNG beside `file` and renamed into
// place. A process without a Qt application gets one for the drawing, on the
// offscreen platform when no display is named.
WriteFailure writeStudyPicture(const std::string& file, const StudyRequest& request, const StudyResult& result,
                               const std::vector<StudySample>& samples);

} // namespace pelmora
