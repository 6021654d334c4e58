// SPDX-License-Identifier: GPL-3.0-or-later
#include "draw/study_plot.h"

#include "base/error.h"
#include "base/pairs.h"
#include "base/utf8_locale.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <qcustomplot.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

namespace pelmora {

namespace {

const QColor kPoints{QRgb(kStudyPointRgb)};
const QColor kMeans(230, 120, 20);
const QColor kDown(170, 30, 30);

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

QString intervalText(const StudyCorrelation& c)
{
    if (!c.spearman)
        return "no correlation";
    if (c.perfect || !c.low)
        return fixed(*c.spearman, 2) + (c.perfect ? " (perfect)" : " (no interval)");
    return QString("%1 [%2, %3]").arg(fixed(*c.spearman, 2), fixed(*c.low, 2), fixed(*c.high, 2));
}

QString titleText(const StudyRequest& request, const StudyResult& r)
{
    const PairInfo* pair = findPair(request.pairKind);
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

// The rank correlation of the whole period and of each half, with their
// intervals, in a strip of its own below the samples.
void drawHalves(QCustomPlot& plot, const StudyResult& r)
{
    QCPAxisRect* strip = nullptr;
    if (plot.plotLayout()->rowCount() < 3) {
        strip = new QCPAxisRect(&plot);
        plot.plotLayout()->addElement(2, 0, strip);
        plot.plotLayout()->setRowStretchFactor(2, 0.25);
        strip->axis(QCPAxis::atLeft)->setRange(-1, 1);
        strip->axis(QCPAxis::atBottom)->setRange(0.5, 3.5);
        auto ticker = QSharedPointer<QCPAxisTickerText>::create();
        ticker->addTick(1, "whole period");
        ticker->addTick(2, "first half");
        ticker->addTick(3, "second half");
        strip->axis(QCPAxis::atBottom)->setTicker(ticker);
        strip->axis(QCPAxis::atLeft)->setLabel("Spearman");
    } else {
        strip = qobject_cast<QCPAxisRect*>(plot.plotLayout()->element(2, 0));
    }
    if (!strip)
        return;
    QCPAxis* across = strip->axis(QCPAxis::atBottom);
    QCPAxis* up = strip->axis(QCPAxis::atLeft);
    QCPGraph* zero = plot.addGraph(across, up);
    zero->removeFromLegend();
    zero->setPen(QPen(Qt::gray, 1, Qt::DashLine));
    zero->addData(0.5, 0);
    zero->addData(3.5, 0);
    QCPGraph* rho = plot.addGraph(across, up);
    rho->removeFromLegend();
    rho->setLineStyle(QCPGraph::lsNone);
    rho->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, kMeans, kMeans, 7));
    auto* bars = new QCPErrorBars(across, up);
    bars->removeFromLegend();
    bars->setPen(QPen(kMeans, 1.5));
    QVector<double> keys, values, below, above;
    const StudyCorrelation* parts[] = {&r.whole, &r.halves[0].correlation, &r.halves[1].correlation};
    for (int k = 0; k < 3; ++k) {
        const StudyCorrelation& c = *parts[k];
        if (!c.spearman)
            continue;
        keys.push_back(k + 1);
        values.push_back(*c.spearman);
        below.push_back(c.low ? *c.spearman - *c.low : 0);
        above.push_back(c.high ? *c.high - *c.spearman : 0);
    }
    rho->setData(keys, values);
    bars->setDataPlottable(rho);
    bars->setData(below, above);
}

QCPRange paddedRange(double low, double high, double least)
{
    if (low > high)
        return {-least, least};
    const double pad = std::max((high - low) * 0.05, least / 10);
    return {low - pad, high + pad};
}

} // namespace

void drawStudy(QCustomPlot& plot, const StudyRequest& request, const StudyResult& result,
               const std::vector<StudySample>& samples)
{
    plot.clearPlottables();
    plot.clearItems();
    auto* title = qobject_cast<QCPTextElement*>(plot.plotLayout()->element(0, 0));
    if (!title) {
        plot.plotLayout()->insertRow(0);
        title = new QCPTextElement(&plot);
        plot.plotLayout()->addElement(0, 0, title);
    }
    title->setText(titleText(request, result));

    const bool change = request.signal == SignalName::LongShareChange;
    plot.xAxis->setLabel(QString::fromStdString(std::string(signalName(request.signal))) +
                         (change ? " (percentage points)" : " (%)"));
    plot.yAxis->setLabel("Move " + QString::fromStdString(horizonText(request.horizon)) + " later (pips)");
    plot.yAxis2->setVisible(true);
    plot.yAxis2->setLabel("Moves down, % (95% interval)");
    plot.yAxis2->setRange(0, 100);

    double signalLow = std::numeric_limits<double>::infinity();
    double signalHigh = -signalLow;
    double moveLow = signalLow;
    double moveHigh = -signalLow;
    QCPGraph* points = plot.addGraph(plot.xAxis, plot.yAxis);
    points->setName("A sample");
    points->setLineStyle(QCPGraph::lsNone);
    points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, kPoints, kPoints, 5));
    // Crisp points: their colour is exact, so a reader of the file finds them.
    points->setAntialiasedScatters(false);
    QVector<double> keys;
    QVector<double> values;
    keys.reserve(static_cast<qsizetype>(samples.size()));
    values.reserve(static_cast<qsizetype>(samples.size()));
    for (const StudySample& s : samples) {
        keys.push_back(s.signal);
        values.push_back(s.move);
        signalLow = std::min(signalLow, s.signal);
        signalHigh = std::max(signalHigh, s.signal);
        moveLow = std::min(moveLow, s.move);
        moveHigh = std::max(moveHigh, s.move);
    }
    points->setData(keys, values);

    // Each bucket's mean over its range; a bucket of one value is its two end marks.
    for (std::size_t k = 0; k < result.buckets.size(); ++k) {
        const StudyBucket& b = result.buckets[k];
        QCPGraph* mean = plot.addGraph(plot.xAxis, plot.yAxis);
        mean->setPen(QPen(kMeans, 3));
        mean->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDiamond, kMeans, kMeans, 7));
        mean->addData(b.from, b.meanMove);
        mean->addData(b.to, b.meanMove);
        if (k == 0)
            mean->setName("Mean move of a bucket");
        else
            mean->removeFromLegend();
    }

    // The share of moves down in each bucket on the right axis, with its interval.
    QCPGraph* down = plot.addGraph(plot.xAxis, plot.yAxis2);
    down->setName("Moves down in a bucket (of moves not 0)");
    down->setLineStyle(QCPGraph::lsNone);
    down->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssSquare, kDown, Qt::white, 7));
    auto* interval = new QCPErrorBars(plot.xAxis, plot.yAxis2);
    interval->removeFromLegend();
    interval->setPen(QPen(kDown, 1.5));
    QVector<double> downKeys;
    QVector<double> downValues;
    QVector<double> below;
    QVector<double> above;
    for (const StudyBucket& b : result.buckets) {
        if (!b.downShare)
            continue;
        downKeys.push_back((b.from + b.to) / 2);
        downValues.push_back(100 * *b.downShare);
        below.push_back(100 * (*b.downShare - *b.downLow));
        above.push_back(100 * (*b.downHigh - *b.downShare));
    }
    down->setData(downKeys, downValues);
    interval->setDataPlottable(down);
    interval->setData(below, above);

    const QCPRange across = paddedRange(signalLow, signalHigh, 1);
    drawHalves(plot, result);
    if (result.downShareAll) {
        // The period's own trend: what a bucket's share is read against.
        QCPGraph* all = plot.addGraph(plot.xAxis, plot.yAxis2);
        all->setName("Moves down, all samples (of moves not 0)");
        all->setPen(QPen(kDown, 1.5, Qt::DashLine));
        all->addData(across.lower, 100 * *result.downShareAll);
        all->addData(across.upper, 100 * *result.downShareAll);
    }

    plot.xAxis->setRange(across);
    plot.yAxis->setRange(paddedRange(moveLow, moveHigh, 10));
    plot.yAxis2->setTickLabels(true);
    plot.legend->setVisible(true);
    plot.legend->setFont(QFont(plot.font().family(), 8));
    plot.axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
}

QImage studyImage(const StudyRequest& request, const StudyResult& result, const std::vector<StudySample>& samples,
                  int width, int height)
{
    QCustomPlot plot;
    plot.resize(width, height);
    drawStudy(plot, request, result, samples);
    return plot.toPixmap(width, height).toImage();
}

WriteFailure writeStudyPicture(const std::string& file, const StudyRequest& request, const StudyResult& result,
                               const std::vector<StudySample>& samples)
{
    static int argc = 1;
    static char name[] = "pelmora";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> own;
    if (!QCoreApplication::instance()) {
        // Drawn off the screen: no display is needed, and none is asked for where none is named.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        preferUtf8CharacterSet();
        own = std::make_unique<QApplication>(argc, argv);
    } else if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return {"cannot draw " + quotedFileName(file) + ": the program has no window system", "no window system"};
    }
    QByteArray png;
    {
        const QImage image = studyImage(request, result, samples);
        QBuffer buffer(&png);
        if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            return {"cannot draw " + quotedFileName(file) + ": the picture could not be encoded", "not encoded"};
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(png.constData());
    return WriteFileReplacing(file, {bytes, static_cast<std::size_t>(png.size())});
}

} // namespace pelmora
