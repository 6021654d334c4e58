// SPDX-License-Identifier: GPL-3.0-or-later
#include "draw/study_plot.h"

#include "base/application_on_demand.h"
#include "base/error.h"
#include "base/pairs.h"

#include <QBuffer>
#include <QByteArray>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <tuple>

namespace pelmora {

namespace {

// Draws a study of a signal against later price moves: samples, bucket means and shares of moves
// down in a main plot, with rank correlations in a strip below. studyPicture first turns the
// samples into counted dots and padded ranges, and paintStudy then lays out and paints that
// picture on whatever painter it is given. studyImage paints it into an image, which
// writeStudyPicture encodes as PNG and writes to a file. The drawing helpers leave their pen and
// brush set on the painter, so each step sets its own before drawing.
const QColor kPoints{QRgb(kStudyPointRgb)};
const QColor kMeans(230, 120, 20);
const QColor kDown(170, 30, 30);
const QColor kGrid(200, 200, 200);

// Opacity grows with the log of the samples on a point, the same in every
// picture: a lone sample is faint but plain, ten are half way, a hundred solid.
constexpr double kOneSampleOpacity = 0.25;
constexpr double kSolidCount = 100;

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

// Gives "0.42 [0.10, 0.66]" when there is an interval. Only low is tested before high is read, so
// a correlation must carry both ends or neither.
QString intervalText(const StudyCorrelation& c)
{
    if (!c.spearman)
        return "no correlation";
    if (c.perfect || !c.low)
        return fixed(*c.spearman, 2) + (c.perfect ? " (perfect)" : " (no interval)");
    return QString("%1 [%2, %3]").arg(fixed(*c.spearman, 2), fixed(*c.low, 2), fixed(*c.high, 2));
}

// The line break matters to paintStudy, which splits there, sets the first line in bold and fits
// each line to the width by itself.
QString titleText(const StudyRequest& request, const StudyResult& r)
{
    const PairInfo* pair = findPair(request.pairKind());
    QString text = QString("%1 %2, move %3 later")
                       .arg(pair ? QString::fromStdString(std::string(pair->text)) : QString(),
                            QString::fromStdString(std::string(signalName(request.signal))),
                            QString::fromStdString(horizonText(request.horizon)));
    const QString counts = QString("%1 samples, blocks of %2 min").arg(r.n).arg(r.blockMinutes, 0, 'f', 0);
    if (r.whole.spearman)
        text += QString("\nSpearman %1; halves %2 and %3; %4; evidence: %5")
                    .arg(intervalText(r.whole), intervalText(r.halves[0].correlation),
                         intervalText(r.halves[1].correlation), counts, r.evidence ? "yes" : "no");
    else
        text += "\nno correlation can be given; " + counts;
    return text;
}

std::pair<double, double> paddedRange(double low, double high, double least)
{
    // low above high means there were no samples: studyPicture starts from plus and minus
    // infinity. A range around 0 is given instead, so the axes can still be drawn.
    if (low > high)
        return {-least, least};
    // Five percent on each side, but at least a tenth of least, so that equal values never give a
    // range of zero width for Scale to divide by. From 0 to 100 becomes -5 to 105; a lone signal
    // of 50 with least 1 becomes 49.9 to 50.1.
    const double pad = std::max((high - low) * 0.05, least / 10);
    return {low - pad, high + pad};
}

// Values to pixels within a rectangle.
struct Scale {
    double low, high;
    double from, to;  // pixels of low and high
    // low and high must differ. from may be the larger pixel, and the vertical scales use that to
    // make greater values go up: with -4 to 104 on pixels 400 to 76, the value 50 lies half way,
    // at 238.
    double operator()(double v) const { return from + (v - low) / (high - low) * (to - from); }
};

void drawDisc(QPainter& p, QPointF at, double diameter, const QColor& fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // drawEllipse takes radii here, hence the halves. Without a pen no outline widens the disc.
    p.drawEllipse(at, diameter / 2, diameter / 2);
}

void drawDiamond(QPainter& p, QPointF at, double size, const QColor& colour)
{
    const double r = size / 2;
    QPainterPath path;
    path.moveTo(at.x(), at.y() - r);
    path.lineTo(at.x() + r, at.y());
    path.lineTo(at.x(), at.y() + r);
    path.lineTo(at.x() - r, at.y());
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.fillPath(path, colour);
}

// The white filling hides the interval line behind the mark, so the square has to be drawn after
// drawInterval.
void drawSquare(QPainter& p, QPointF at, double size)
{
    p.setPen(QPen(kDown, 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(at.x() - size / 2, at.y() - size / 2, size, size));
}

// A vertical interval with whiskers.
void drawInterval(QPainter& p, double x, double top, double bottom, const QColor& colour)
{
    p.setPen(QPen(colour, 1.5));
    p.drawLine(QPointF(x, top), QPointF(x, bottom));
    p.drawLine(QPointF(x - 4.5, top), QPointF(x + 4.5, top));
    p.drawLine(QPointF(x - 4.5, bottom), QPointF(x + 4.5, bottom));
}

void drawVerticalText(QPainter& p, const QRectF& box, const QString& text, const QColor& colour, bool down)
{
    p.save();
    // Smaller where the side is short: the whole label, never a cut one.
    QFont font = p.font();
    // The loop works on pixel sizes, so the painter's font must have been set in pixels, as
    // paintStudy does. At 8 pixels it stops, even if the text is still too long.
    while (font.pixelSize() > 8 && QFontMetricsF(font).horizontalAdvance(text) > box.height())
        font.setPixelSize(font.pixelSize() - 1);
    p.setFont(font);
    // With the origin at the box's centre, the rotation turns the text in place.
    p.translate(box.center());
    p.rotate(down ? 90 : -90);
    p.setPen(colour);
    // The box as seen from the turned painter, with width and height exchanged: one 20 wide and
    // 300 high becomes a rectangle from (-150, -10), 300 by 20.
    const QRectF turned(-box.height() / 2, -box.width() / 2, box.height(), box.width());
    p.drawText(turned, Qt::AlignCenter, text);
    p.restore();
}

// A legend entry: its mark in a box of its own, then its text.
struct LegendEntry {
    QString text;
    std::function<void(QPainter&, const QRectF&)> mark;
};

// The marks are functions that layoutLegend runs later, possibly after a pass that only measures.
// They capture what they need by value, since this function's locals are gone by then.
std::vector<LegendEntry> legendEntries(const StudyPicture& picture)
{
    std::vector<LegendEntry> entries;
    const int most = picture.mostOnOnePoint;
    entries.push_back({most > 1 ? QString("A sample; darker where samples coincide (up to %1 on one point)").arg(most)
                                : QString("A sample"),
                       [most](QPainter& p, const QRectF& box) {
                           QColor one = kPoints;
                           one.setAlphaF(static_cast<float>(studyDotOpacity(1)));
                           drawDisc(p, {box.center().x() - 5, box.center().y()}, 6, one);
                           QColor many = kPoints;
                           // At least ten samples are assumed for the dark dot, so that it differs
                           // from the faint one even when no samples coincide: opacity 0.625
                           // against 0.25.
                           many.setAlphaF(static_cast<float>(studyDotOpacity(std::max(most, 10))));
                           drawDisc(p, {box.center().x() + 5, box.center().y()}, 6, many);
                       }});
    if (!picture.result.buckets.empty())
        entries.push_back({"Mean move of a bucket", [](QPainter& p, const QRectF& box) {
                               p.setPen(QPen(kMeans, 3));
                               p.drawLine(QPointF(box.left() + 2, box.center().y()),
                                          QPointF(box.right() - 2, box.center().y()));
                               drawDiamond(p, box.center(), 7, kMeans);
                           }});
    entries.push_back({"Moves down in a bucket (of moves not 0), right axis",
                       [](QPainter& p, const QRectF& box) { drawSquare(p, box.center(), 7); }});
    if (picture.result.downShareAll)
        entries.push_back({"Moves down, all samples (of moves not 0), right axis", [](QPainter& p, const QRectF& box) {
                               p.setPen(QPen(kDown, 1.5, Qt::DashLine));
                               p.drawLine(QPointF(box.left(), box.center().y()),
                                          QPointF(box.right(), box.center().y()));
                           }});
    return entries;
}

// The entries in rows across `width`, from the top left; the height they take.
int layoutLegend(QPainter* p, const QFont& font, const std::vector<LegendEntry>& entries, QPointF origin,
                 double width)
{
    // With a null painter the loop only measures; paintStudy needs the legend's height before it
    // can place the plot.
    const QFontMetricsF metrics(font);
    const double line = metrics.height() + 4;
    const double markWidth = 26;
    double x = 0;
    double y = 0;
    for (const LegendEntry& e : entries) {
        const double w = markWidth + 4 + metrics.horizontalAdvance(e.text) + 18;
        // The test of x keeps an entry wider than the whole row from leaving an empty row above
        // it.
        if (x > 0 && x + w > width) {
            x = 0;
            y += line;
        }
        if (p) {
            const QRectF mark(origin.x() + x, origin.y() + y, markWidth, line);
            e.mark(*p, mark);
            p->setPen(Qt::black);
            p->setFont(font);
            p->drawText(QRectF(mark.right() + 4, mark.top(), w, line), Qt::AlignLeft | Qt::AlignVCenter, e.text);
        }
        x += w;
    }
    // y is the top of the last row, so one more line is added. Rounding up keeps the plot from
    // starting inside the legend.
    return static_cast<int>(std::ceil(y + line));
}

// Tick marks inside the frame and their labels outside it, on its left or right side.
void drawSideAxis(QPainter& p, const QRectF& plot, const Scale& up, const StudyTicks& ticks, const QColor& colour,
                  bool right, bool grid)
{
    const QFontMetricsF metrics(p.font());
    const double edge = right ? plot.right() : plot.left();
    // Values and labels run in parallel; studyTicks adds one of each per tick.
    for (std::size_t k = 0; k < ticks.values.size(); ++k) {
        const double y = up(ticks.values[k]);
        const QString label = QString::fromStdString(ticks.labels[k]);
        if (grid) {
            p.setPen(QPen(kGrid, 0, Qt::DotLine));
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        }
        p.setPen(QPen(colour, 1));
        p.drawLine(QPointF(edge, y), QPointF(edge + (right ? -5 : 5), y));
        const double w = metrics.horizontalAdvance(label);
        // The label sits 5 pixels outside the frame. The extra pixel of width leaves room for
        // rounding in the measured text.
        p.drawText(QRectF(right ? edge + 5 : edge - 5 - w, y - metrics.height() / 2, w + 1, metrics.height()),
                   Qt::AlignVCenter | (right ? Qt::AlignLeft : Qt::AlignRight), label);
    }
    p.setPen(QPen(colour, 1));
    p.drawLine(QPointF(edge, plot.top()), QPointF(edge, plot.bottom()));
}

// Gives 0 when there are no ticks, so the margins then shrink to their fixed parts.
double labelWidth(const QFontMetricsF& metrics, const StudyTicks& ticks)
{
    double w = 0;
    for (const std::string& label : ticks.labels)
        w = std::max(w, metrics.horizontalAdvance(QString::fromStdString(label)));
    return w;
}

} // namespace

// Picks a step of 1, 2, 2.5, 5 or 10 times a power of ten, so that ticks stand roughly 70 pixels
// apart or more. For -5 to 105 on 350 pixels, 110 / 5 asks for 22; with a power of 10, 20 is too
// small and 25 is taken, giving 0, 25, 50, 75 and 100.
StudyTicks studyTicks(double low, double high, double pixels)
{
    StudyTicks ticks;
    const double span = high - low;
    // Written as a negation so that NaN is caught along with an empty or reversed range. The
    // caller then gets no ticks, and the step below never divides by zero.
    if (!(span > 0) || !std::isfinite(span))
        return ticks;
    const double wanted = span / std::max(2.0, pixels / 70);
    const double power = std::pow(10.0, std::floor(std::log10(wanted)));
    // Stands when even 5 times the power is too small: a wanted step of 7 becomes 10.
    double step = 10 * power;
    for (const double m : {1.0, 2.0, 2.5, 5.0})
        if (m * power >= wanted) {
            step = m * power;
            break;
        }
    // The decimals of the step itself: 2.5 has one, 0.25 two, 20 none.
    while (ticks.decimals < 12) {
        const double scaled = step * std::pow(10.0, ticks.decimals);
        // The tolerance is relative to the step, because a step such as 0.1 has no exact binary
        // form and would hardly ever equal a rounded number. The limit of 12 decimals ends the
        // loop in any case.
        if (std::fabs(scaled - std::round(scaled)) < 1e-6 * scaled)
            break;
        ++ticks.decimals;
    }
    // The slack of a billionth of a step, here and at the upper end, keeps a tick that lies on the
    // edge but misses it by a rounding error. Each tick is k times the step, not a running sum, so
    // errors do not pile up.
    const double first = std::ceil(low / step - 1e-9);
    for (double k = first; k * step <= high + step * 1e-9; ++k) {
        // Rounding up a small negative number gives minus zero, which also equals 0; the plain 0.0
        // keeps a minus sign out of the label.
        ticks.values.push_back(k == 0 ? 0.0 : k * step);
        ticks.labels.push_back(fixed(ticks.values.back(), ticks.decimals).toStdString());
    }
    return ticks;
}

std::vector<StudyDot> studyDots(const std::vector<StudySample>& samples)
{
    // Samples coincide only when both numbers are exactly equal. The map also sorts the dots by
    // signal and then by move, so the drawing order does not depend on the order of the samples.
    std::map<std::pair<double, double>, int> counts;
    for (const StudySample& s : samples)
        ++counts[{s.signal, s.move}];
    std::vector<StudyDot> dots;
    dots.reserve(counts.size());
    for (const auto& [at, count] : counts)
        dots.push_back({at.first, at.second, count});
    return dots;
}

double studyDotOpacity(int count)
{
    // The logarithm below needs a count of at least 1.
    if (count < 1)
        return 0;
    // One sample gives 0.25, ten give 0.25 + 0.75 * 0.5 = 0.625, and from a hundred on the value
    // stays at 1.
    return std::min(1.0, kOneSampleOpacity + (1 - kOneSampleOpacity) * std::log(count) / std::log(kSolidCount));
}

StudyPicture studyPicture(const StudyRequest& request, const StudyResult& result,
                          const std::vector<StudySample>& samples)
{
    StudyPicture picture;
    picture.request = request;
    picture.result = result;
    picture.dots = studyDots(samples);
    // The infinities give way to the first dot. With no dots they stay, low above high, which
    // paddedRange takes as the empty case.
    double signalLow = std::numeric_limits<double>::infinity();
    double signalHigh = -signalLow;
    double moveLow = signalLow;
    double moveHigh = -signalLow;
    for (const StudyDot& d : picture.dots) {
        picture.mostOnOnePoint = std::max(picture.mostOnOnePoint, d.count);
        signalLow = std::min(signalLow, d.signal);
        signalHigh = std::max(signalHigh, d.signal);
        moveLow = std::min(moveLow, d.move);
        moveHigh = std::max(moveHigh, d.move);
    }
    // The least spans are in the units of each axis: 1 for the signal, 10 pips for the move.
    std::tie(picture.signalLow, picture.signalHigh) = paddedRange(signalLow, signalHigh, 1);
    std::tie(picture.moveLow, picture.moveHigh) = paddedRange(moveLow, moveHigh, 10);
    return picture;
}

// Works from top to bottom: title, legend, main plot, strip. All sizes are settled before the plot
// is drawn, and within the plot later marks cover earlier ones, so the order of the drawing steps
// is part of the result. The painter's state is restored at the end.
void paintStudy(QPainter& p, const QRect& area, const StudyPicture& picture)
{
    const StudyResult& r = picture.result;
    p.save();
    // On a small area the least heights further down can ask for more room than there is; the clip
    // keeps the surplus from being painted outside the area.
    p.setClipRect(area);
    p.fillRect(area, Qt::white);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    QFont font = p.font();
    font.setPixelSize(12);
    QFont titleFont = font;
    titleFont.setPixelSize(14);
    titleFont.setBold(true);
    QFont legendFont = font;
    legendFont.setPixelSize(11);
    const QFontMetricsF metrics(font);
    const double line = metrics.height();

    double top = area.top() + 6;
    // Each line of the title in one row: a long one in a smaller font.
    const QStringList title = titleText(picture.request, r).split('\n');
    for (int k = 0; k < title.size(); ++k) {
        QFont f = titleFont;
        // Set before measuring, because bold text is wider.
        f.setBold(k == 0);
        while (f.pixelSize() > 9 && QFontMetricsF(f).horizontalAdvance(title[k]) > area.width() - 12)
            f.setPixelSize(f.pixelSize() - 1);
        const double h = QFontMetricsF(f).height();
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QRectF(area.left(), top, area.width(), h), Qt::AlignHCenter | Qt::AlignTop, title[k]);
        top += h;
    }
    top += 6;

    const bool change = picture.request.signal == SignalName::LongShareChange;
    const QString acrossLabel = QString::fromStdString(std::string(signalName(picture.request.signal))) +
                                (change ? " (percentage points)" : " (%)");
    const QString upLabel = "Move " + QString::fromStdString(horizonText(picture.request.horizon)) + " later (pips)";
    const QString rightLabel = "Moves down, % (95% interval)";

    // The heights first: the ticks depend on them, the margins on the ticks.
    const std::vector<LegendEntry> legend = legendEntries(picture);
    const double legendWidth = area.width() - 20.0;
    const int legendHeight = layoutLegend(nullptr, legendFont, legend, {}, legendWidth);
    const double below = line + 6 + line + 6;  // tick labels and the axis label
    const double stripBelow = line + 6;
    // The height left for the main plot, the strip and their labels once title and legend have
    // theirs.
    const double rest = area.bottom() - (top + legendHeight + 6) - 4;
    // Four fifths go to the plot and one fifth to the strip, each less its own labels. With 600
    // pixels left and a line of 15, below is 42 and the plot gets 480 - 42 = 438; the strip gets
    // 120 - 21 - 8 = 91.
    const double mainHeight = std::max(40.0, rest * 0.8 - below);
    const double stripHeight = std::max(20.0, rest * 0.2 - stripBelow - 8);

    const StudyTicks upTicks = studyTicks(picture.moveLow, picture.moveHigh, mainHeight);
    // The same -4 to 104 as the share scale further down; change both together, or ticks may fall
    // outside the frame or be missing from it.
    const StudyTicks rightTicks = studyTicks(-4, 104, mainHeight);
    // The factor lets ticks stand about 44 pixels apart instead of 70, as the strip is low.
    const StudyTicks stripTicks = studyTicks(-1, 1, stripHeight * 1.6);
    // The plot and the strip share their left edge, so the wider labels of the two decide. The
    // rest is the gap to the labels, the upright axis title of one line and some space.
    const double leftMargin =
        std::max(labelWidth(metrics, upTicks), labelWidth(metrics, stripTicks)) + 5 + 6 + line + 8;
    const double rightMargin = labelWidth(metrics, rightTicks) + 5 + 6 + line + 8;

    // The legend above the data, so that it hides no mark.
    const QRectF plot(area.left() + leftMargin, top + legendHeight + 6, area.width() - leftMargin - rightMargin,
                      mainHeight);
    layoutLegend(&p, legendFont, legend, {plot.left(), top}, std::max(legendWidth - leftMargin, 100.0));
    p.setFont(font);

    // The vertical scales run from bottom to top, since pixels count downwards.
    const Scale across{picture.signalLow, picture.signalHigh, plot.left(), plot.right()};
    const Scale up{picture.moveLow, picture.moveHigh, plot.bottom(), plot.top()};
    // A share of 0 or 100% is a whole mark inside the frame.
    const Scale share{-4, 104, plot.bottom(), plot.top()};

    // Axes: the bottom one with its grid, the move on the left, the share of
    // moves down on the right in the colour of what it measures.
    const StudyTicks acrossTicks = studyTicks(across.low, across.high, plot.width());
    for (std::size_t k = 0; k < acrossTicks.values.size(); ++k) {
        const double x = across(acrossTicks.values[k]);
        p.setPen(QPen(kGrid, 0, Qt::DotLine));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() - 5));
        p.drawText(QRectF(x - 40, plot.bottom() + 3, 80, line), Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromStdString(acrossTicks.labels[k]));
    }
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawText(QRectF(plot.left(), plot.bottom() + 3 + line + 3, plot.width(), line), Qt::AlignHCenter | Qt::AlignTop,
               acrossLabel);
    drawSideAxis(p, plot, up, upTicks, Qt::black, false, true);
    // No grid for the shares: the dotted horizontal lines belong to the move axis, and a second
    // set would be taken for it.
    drawSideAxis(p, plot, share, rightTicks, kDown, true, false);
    drawVerticalText(p, QRectF(area.left() + 2, plot.top(), line + 4, plot.height()), upLabel, Qt::black, false);
    drawVerticalText(p, QRectF(area.left() + area.width() - line - 6, plot.top(), line + 4, plot.height()),
                     rightLabel, kDown, true);

    p.save();
    // Intersecting keeps the clip to the area in force as well. The extra pixel keeps lines on the
    // right and bottom edges. The strip lies outside this clip, so it is drawn only after the
    // restore.
    p.setClipRect(plot.adjusted(0, 0, 1, 1), Qt::IntersectClip);
    // Each bucket's mean over its range, below the samples: a line that
    // runs through them hides none.
    QColor meanMark = kMeans;
    meanMark.setAlpha(200);
    for (const StudyBucket& b : r.buckets) {
        p.setPen(QPen(meanMark, 3));
        p.drawLine(QPointF(across(b.from), up(b.meanMove)), QPointF(across(b.to), up(b.meanMove)));
    }
    // The samples, translucent: where they coincide the point is darker.
    for (const StudyDot& d : picture.dots) {
        QColor colour = kPoints;
        // Each distinct point is painted once, with the opacity of its count, instead of once per
        // sample; stacked discs would darken by another rule than the legend shows.
        colour.setAlphaF(static_cast<float>(studyDotOpacity(d.count)));
        drawDisc(p, {across(d.signal), up(d.move)}, 6, colour);
    }
    // The ends of each mean, translucent over the samples at the bucket's edges.
    for (const StudyBucket& b : r.buckets) {
        drawDiamond(p, {across(b.from), up(b.meanMove)}, 7, meanMark);
        drawDiamond(p, {across(b.to), up(b.meanMove)}, 7, meanMark);
    }
    // The period's own trend: what a bucket's share is read against.
    if (r.downShareAll) {
        p.setPen(QPen(kDown, 1.5, Qt::DashLine));
        // Shares are fractions and the axis is in percent: 0.54 is drawn at 54.
        const double y = share(100 * *r.downShareAll);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    for (const StudyBucket& b : r.buckets) {
        // A bucket without a share gets no mark. Where the share is set, both ends of its interval
        // are read untested, so they must be set with it.
        if (!b.downShare)
            continue;
        const double x = across((b.from + b.to) / 2);
        // Drawn before the square, which covers the middle of the line. The high end comes first,
        // as it is the upper pixel.
        drawInterval(p, x, share(100 * *b.downHigh), share(100 * *b.downLow), kDown);
        drawSquare(p, {x, share(100 * *b.downShare)}, 7);
    }
    p.restore();

    // The rank correlation of the whole period and of each half, with their
    // intervals, in a strip of its own below the samples.
    const QRectF strip(plot.left(), plot.bottom() + below + 8, plot.width(), stripHeight);
    // Places 1, 2 and 3 fall at one sixth, one half and five sixths of the width, so each part has
    // an equal column.
    const Scale part{0.5, 3.5, strip.left(), strip.right()};
    const Scale rho{-1, 1, strip.bottom(), strip.top()};
    drawSideAxis(p, strip, rho, stripTicks, Qt::black, false, true);
    drawVerticalText(p, QRectF(area.left() + 2, strip.top(), line + 4, strip.height()), "Spearman", Qt::black, false);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(strip.bottomLeft(), strip.bottomRight());
    // In the same order as the correlations below; the two arrays are matched by index.
    const char* parts[] = {"whole period", "first half", "second half"};
    for (int k = 0; k < 3; ++k) {
        const double x = part(k + 1);
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(QPointF(x, strip.bottom()), QPointF(x, strip.bottom() - 5));
        p.drawText(QRectF(x - 80, strip.bottom() + 3, 160, line), Qt::AlignHCenter | Qt::AlignTop, parts[k]);
    }
    p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    p.drawLine(QPointF(strip.left(), rho(0)), QPointF(strip.right(), rho(0)));
    const StudyCorrelation* correlations[] = {&r.whole, &r.halves[0].correlation, &r.halves[1].correlation};
    for (int k = 0; k < 3; ++k) {
        const StudyCorrelation& c = *correlations[k];
        // Leaves the column empty under its label, so the other two keep their places.
        if (!c.spearman)
            continue;
        const double x = part(k + 1);
        // Without an interval both ends fall back on the value itself, and only a short bar shows
        // behind the disc.
        drawInterval(p, x, rho(c.high ? *c.high : *c.spearman), rho(c.low ? *c.low : *c.spearman), kMeans);
        drawDisc(p, {x, rho(*c.spearman)}, 7, kMeans);
    }
    p.restore();
}

QImage studyImage(const StudyPicture& picture, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintStudy(painter, image.rect(), picture);
    // The painter is ended before the image is returned, so that nothing is still painting on it.
    painter.end();
    return image;
}

WriteFailure writeStudyPicture(const std::string& file, const StudyRequest& request, const StudyResult& result,
                               const std::vector<StudySample>& samples)
{
    // A process can hold only one Qt application. If one without a window system already exists, a
    // QGuiApplication, which text drawing needs, cannot be added, so this is reported as a
    // failure.
    if (QCoreApplication::instance() && !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {"cannot draw " + quotedFileName(file) + ": the program has no window system", "no window system"};
    // Drawn off the screen: no display is needed, and none is asked for where none is named.
    const ApplicationOnDemand<QGuiApplication> app(true);
    QByteArray png;
    {
        // Declared after the application object, so the image is destroyed before it.
        const QImage image = studyImage(studyPicture(request, result, samples));
        QBuffer buffer(&png);
        // The format is named because a buffer, unlike a file name, has no ending to tell it from.
        if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            return {"cannot draw " + quotedFileName(file) + ": the picture could not be encoded", "not encoded"};
    }
    // Only a view of the bytes: png has to live until the write returns, which is why it is
    // declared outside the block above.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(png.constData());
    return WriteFileReplacing(file, {bytes, static_cast<std::size_t>(png.size())});
}

} // namespace pelmora
