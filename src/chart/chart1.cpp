// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart/chart1.h"

#include "chart/axis_labels.h"
#include "base/error.h"
#include "chart/qt_colour.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>

#include <algorithm>

namespace pelmora {

namespace {

enum class SlotKind { Points, Bars };

struct SlotDescription {
    const char* component;
    SlotKind kind;
    const char* title;
    Colour colour;
    QCPScatterStyle::ScatterShape shape;
    int halfSize;  // pointer half-width and half-height in pixels
    Colour brush;
};

constexpr std::array<SlotDescription, kSeriesSlotCount> kSlots{{
    {"Series1", SlotKind::Points, "Trade Long Loss", clLime, QCPScatterStyle::ssDiamond, 4, clLime},
    {"Series2", SlotKind::Points, "Trade Short Profit", clRed, QCPScatterStyle::ssDiamond, 4, clRed},
    {"Series3", SlotKind::Bars, "Order Long Up", clGreen, QCPScatterStyle::ssNone, 0, clGreen},
    {"Series4", SlotKind::Bars, "orderShortUp", clMaroon, QCPScatterStyle::ssNone, 0, clMaroon},
    {"Series5", SlotKind::Points, "orderDiff", clDarkPurple, QCPScatterStyle::ssDiamond, 2, clDarkPurple},
    {"Series6", SlotKind::Points, "tradeDiff", clBlue, QCPScatterStyle::ssStar, 2, clBlue},
    {"Series9", SlotKind::Points, "price", clYellow, QCPScatterStyle::ssCircle, 2, clYellow},
    {"Series11", SlotKind::Points, "priceNow", clYellow, QCPScatterStyle::ssCircle, 4, clLightYellow},
}};

constexpr int kDefaultBarThickness = 4;

// Whole-number value labels "#,##0"; no fractional steps, which would print
// the same number twice.
class ValueTicker : public QCPAxisTicker {
public:
    explicit ValueTicker(const Chart1& chart) : chart_(chart) { setTickCount(4); }

protected:
    double getTickStep(const QCPRange& range) override
    {
        return std::max(1.0, QCPAxisTicker::getTickStep(range));
    }
    int getSubTickCount(double) override { return 0; }
    QString getTickLabel(double tick, const QLocale&, QChar, int) override { return chart_.valueLabel(tick); }

private:
    const Chart1& chart_;
};

} // namespace

// Price labels "0.####" at multiples of the desired increment, widened where
// they would crowd.
class Chart1::PriceTicker : public QCPAxisTicker {
public:
    explicit PriceTicker(const Chart1& chart) : chart_(chart) {}

protected:
    double getTickStep(const QCPRange& range) override
    {
        const QCPAxis* axis = chart_.priceAxis();
        double pixels = axis->axisRect()->height();
        if (pixels <= 0)
            pixels = chart_.height();
        usedHeight_ = axis->axisRect()->height();
        const double label = QFontMetrics(axis->tickLabelFont()).height();
        return priceLabelStep(range.size(), pixels, label);
    }
    int getSubTickCount(double) override { return 0; }
    QString getTickLabel(double tick, const QLocale&, QChar, int) override { return chart_.priceLabel(tick); }

public:
    // The plot height the last step was made for.
    int usedHeight() const { return usedHeight_; }

private:
    const Chart1& chart_;
    int usedHeight_ = -1;
};

// The price axis's limits; every change is shown on the axis at once.
class Chart1::PriceAxisLimits : public AxisRange {
public:
    explicit PriceAxisLimits(Chart1& chart) : AxisRange(0, 333), chart_(chart) {}

protected:
    void storeLimits(double minimum, double maximum) override
    {
        AxisRange::storeLimits(minimum, maximum);
        chart_.applyPriceRange();
    }

private:
    Chart1& chart_;
};

Chart1::Chart1(QWidget* parent, const ChartSettings& settings)
    : QCustomPlot(parent), settings_(settings), priceLimits_(std::make_unique<PriceAxisLimits>(*this))
{
    setObjectName("chart1");
    setCursor(Qt::CrossCursor);
    // The background brush covers every pixel: nothing behind needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setupLayout();
    setupSeries();
    applyPriceRange();
    connect(this, &QCustomPlot::beforeReplot, this, &Chart1::fitValueAxis);
    // Cleared before the drawing: an immediate replot repaints before afterReplot.
    connect(this, &QCustomPlot::beforeReplot, this, [this] { xorLines_.clear(); });
    connect(this, &QCustomPlot::afterReplot, this, &Chart1::afterDraw);
}

Chart1::~Chart1() = default;

void Chart1::setupLayout()
{
    setBackground(Qt::white);
    // Nothing is drawn on the overlay layer; in a buffer of its own (the
    // default) it would cost a plot-size image and one more copy per repaint.
    layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    plotArea_ = axisRect();
    plotArea_->setBackground(Qt::NoBrush);  // transparent back wall
    legend->setVisible(false);
    plotLayout()->setMargins(QMargins(0, 0, 0, 0));
    plotLayout()->setRowSpacing(0);

    QFont small = font();
    small.setPixelSize(11);

    title_ = new QCPTextElement(this, QString(), small);
    title_->setTextFlags(Qt::AlignRight | Qt::AlignVCenter);
    title_->setTextColor(Qt::black);
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, title_);

    QFont footFont(QStringLiteral("Arial"));
    footFont.setPixelSize(13);
    footFont.setBold(true);
    foot_ = new QCPTextElement(this, QString(), footFont);
    foot_->setTextColor(fromBgr(clBlue));
    plotLayout()->addElement(2, 0, foot_);
    setTitleLines({QString(), QString()});
    setFootLines(settings_.footLine1, settings_.footLine2);

    xAxis2->setVisible(false);
    yAxis2->setVisible(false);

    yAxis->setLabel(QStringLiteral("Price"));
    priceTicker_ = new PriceTicker(*this);
    yAxis->setTicker(QSharedPointer<QCPAxisTicker>(priceTicker_));
    xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new ValueTicker(*this)));
    QFont labels = font();
    labels.setPixelSize(10);
    xAxis->setTickLabelFont(labels);
    yAxis->setTickLabelFont(labels);
    xAxis->setRange(-10, 10);
}

void Chart1::setupSeries()
{
    for (std::size_t k = 0; k < kSlots.size(); ++k) {
        const SlotDescription& desc = kSlots[k];
        const QColor colour = fromBgr(desc.colour);
        QCPAbstractPlottable* p = nullptr;
        if (desc.kind == SlotKind::Bars) {
            auto* bars = new QCPBars(yAxis, xAxis);
            bars->setPen(Qt::NoPen);
            bars->setBrush(colour);
            bars->setBaseValue(0);
            bars->setWidthType(QCPBars::wtAbsolute);
            bars->setWidth(kDefaultBarThickness);
            bars->setAntialiased(false);
            p = bars;
        } else {
            auto* graph = new QCPGraph(xAxis, yAxis);
            graph->setLineStyle(QCPGraph::lsNone);
            graph->setScatterStyle(QCPScatterStyle(desc.shape, colour, fromBgr(desc.brush), 2 * desc.halfSize + 1));
            graph->setPen(QPen(colour));
            p = graph;
        }
        p->setObjectName(QString::fromLatin1(desc.component));
        p->setName(QString::fromLatin1(desc.title));
        slots_[k] = p;
    }
}

void Chart1::checkSlot(int slot) const
{
    if (slot < 0 || slot >= kSeriesSlotCount)
        throw Error(kRangeCheckError);
}

QCPAbstractPlottable* Chart1::series(int slot) const
{
    checkSlot(slot);
    return slots_[static_cast<std::size_t>(slot)];
}

void Chart1::addPoint(int slot, double value, double price)
{
    QCPAbstractPlottable* p = series(slot);
    if (auto* bars = qobject_cast<QCPBars*>(p))
        bars->addData(price, value);
    else
        static_cast<QCPGraph*>(p)->addData(value, price);
    replot(rpQueuedReplot);
}

void Chart1::clearSlot(int slot)
{
    QCPAbstractPlottable* p = series(slot);
    if (auto* bars = qobject_cast<QCPBars*>(p))
        bars->data()->clear();
    else
        static_cast<QCPGraph*>(p)->data()->clear();
    replot(rpQueuedReplot);
}

std::vector<SeriesPoint> Chart1::points(int slot) const
{
    QCPAbstractPlottable* p = series(slot);
    std::vector<SeriesPoint> out;
    if (auto* bars = qobject_cast<QCPBars*>(p)) {
        out.reserve(static_cast<std::size_t>(bars->data()->size()));
        for (const QCPBarsData& d : *bars->data())
            out.push_back({d.value, d.key});
    } else {
        auto* graph = static_cast<QCPGraph*>(p);
        out.reserve(static_cast<std::size_t>(graph->data()->size()));
        for (const QCPGraphData& d : *graph->data())
            out.push_back({d.key, d.value});
    }
    return out;
}

int Chart1::pointCount(int slot) const
{
    QCPAbstractPlottable* p = series(slot);
    if (auto* bars = qobject_cast<QCPBars*>(p))
        return bars->data()->size();
    return static_cast<QCPGraph*>(p)->data()->size();
}

void Chart1::setBarThickness(int pixels)
{
    for (int slot : {kSlotOrderBuyers, kSlotOrderSellers}) {
        auto* bars = static_cast<QCPBars*>(series(slot));
        bars->setWidthType(QCPBars::wtAbsolute);
        bars->setWidth(pixels);
    }
    replot(rpQueuedReplot);
}

AxisLimits& Chart1::priceLimits()
{
    return *priceLimits_;
}

double Chart1::priceAxisMinimum() const
{
    return priceLimits_->minimum();
}

double Chart1::priceAxisMaximum() const
{
    return priceLimits_->maximum();
}

void Chart1::applyPriceRange()
{
    QCPRange range(priceLimits_->minimum(), priceLimits_->maximum());
    if (!QCPRange::validRange(range)) {
        // A zero-height axis (pip value 0): show a sliver around its price.
        const double centre = range.center();
        const double half = 0.001 * std::max(1.0, std::fabs(centre));
        range = QCPRange(centre - half, centre + half);
    }
    yAxis->setRange(range);
    replot(rpQueuedReplot);
}

void Chart1::updateLayout()
{
    // The price labels' step depends on the plot's height, which the layout
    // only learns while it places the title: when that height changed, lay
    // out again so the labels drawn are made for the plot they are drawn on.
    QCustomPlot::updateLayout();
    if (priceTicker_->usedHeight() != plotArea_->height())
        QCustomPlot::updateLayout();
}

void Chart1::fitValueAxis()
{
    QCPRange plotted;
    bool any = false;
    for (QCPAbstractPlottable* p : slots_) {
        // Empty bars still claim their base line; only drawn plotted counts.
        if (!p->realVisibility() || p->interface1D()->dataCount() == 0)
            continue;
        bool found = false;
        const QCPRange r = p->keyAxis() == xAxis ? p->getKeyRange(found) : p->getValueRange(found);
        if (!found)
            continue;
        if (any)
            plotted.expand(r);
        else
            plotted = r;
        any = true;
    }
    // Nothing plotted, or everything at one value: a fixed range around it,
    // so redrawing the same plotted never widens the axis.
    constexpr double kFlatHalfRange = 10;
    if (!any) {
        xAxis->setRange(-kFlatHalfRange, kFlatHalfRange);
        return;
    }
    if (plotted.size() <= 0) {
        xAxis->setRange(plotted.lower - kFlatHalfRange, plotted.upper + kFlatHalfRange);
        return;
    }
    // Room for the pointers at both ends.
    const double pad = std::max(1.0, plotted.size() * 0.05);
    xAxis->setRange(plotted.lower - pad, plotted.upper + pad);
}

QString Chart1::joinLines(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

void Chart1::setTitleLines(const QStringList& lines)
{
    titleLines_ = lines;
    title_->setText(joinLines(lines));
    // A title of empty lines takes no room above the plot.
    const bool shown = std::any_of(lines.begin(), lines.end(), [](const QString& l) { return !l.isEmpty(); });
    title_->setVisible(shown);
    title_->setMaximumSize(QWIDGETSIZE_MAX, shown ? QWIDGETSIZE_MAX : 0);
    replot(rpQueuedReplot);
}

void Chart1::appendTitleLine(const QString& line)
{
    QStringList lines = titleLines_;
    lines.append(line);
    setTitleLines(lines);
}

void Chart1::setFootLines(const QString& line1, const QString& line2)
{
    footLines_ = QStringList{line1, line2};
    QStringList shown;
    for (const QString& l : footLines_)
        if (!l.isEmpty())
            shown.append(l);
    foot_->setText(joinLines(shown));
    foot_->setVisible(!shown.isEmpty());
    foot_->setMaximumSize(QWIDGETSIZE_MAX, shown.isEmpty() ? 0 : QWIDGETSIZE_MAX);
    replot(rpQueuedReplot);
}

void Chart1::setNumberFormats(const FormatSettings& numbers, const std::string& thousandsSeparator)
{
    settings_.numbers = numbers;
    settings_.thousandsSeparator = thousandsSeparator;
    replot(rpQueuedReplot);
}

namespace {

// The pixels a line from p1 up to p2 (p2 itself left out) covers.
QRect lineBounds(const QLine& line)
{
    return QRect(line.p1(), line.p2()).normalized().adjusted(-1, -1, 1, 1);
}

} // namespace

void Chart1::xorLines(const XorLines& lines)
{
    // XOR twice gives the pixels back: the same lines again leave the list.
    const auto same = std::find(xorLines_.begin(), xorLines_.end(), lines);
    if (same != xorLines_.end())
        xorLines_.erase(same);
    else
        xorLines_.push_back(lines);
    update(QRegion(lineBounds(lines.first)) + lineBounds(lines.second));
}

void Chart1::paintEvent(QPaintEvent* event)
{
    if (!qFuzzyCompare(bufferDevicePixelRatio(), devicePixelRatioF())) {
        // Moved to a screen of another pixel ratio: the plot replots for it.
        QCustomPlot::paintEvent(event);
        return;
    }
    // The plot's own painting, rectangle by rectangle: a moving crosshair
    // repaints a few thin strips, and the raster engine copies into one
    // rectangle directly, where a region of strips goes through its span
    // functions and their threads, at many times the cost.
    QCPPainter painter(this);
    if (!painter.isActive())
        return;
    for (const QRect& r : event->region()) {
        painter.setClipRect(r);
        if (mBackgroundBrush.style() != Qt::NoBrush)
            painter.fillRect(mViewport, mBackgroundBrush);
        drawBackground(&painter);
        for (const QSharedPointer<QCPAbstractPaintBuffer>& buffer : std::as_const(mPaintBuffers))
            buffer->draw(&painter);
    }
    painter.setClipping(false);
    if (xorLines_.empty())
        return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    for (const XorLines& l : xorLines_) {
        // A flat cap leaves the end point out; a cosmetic pen stays one pixel wide.
        QPen pen(l.colour, 1, l.style, Qt::FlatCap);
        pen.setCosmetic(true);
        painter.setPen(pen);
        drawStraightLine(painter, l.first);
        drawStraightLine(painter, l.second);
    }
}

void Chart1::drawStraightLine(QPainter& painter, const QLine& line)
{
    // A line drawn as a line reaches the raster engine as one span per
    // pixel, and more than about a hundred spans in one call go to its
    // threads, whose hand-over costs far more than the pixels. A straight
    // solid line is the same pixels as a one-pixel rectangle (from the lesser
    // end up to, not including, the greater, as a flat cap draws it), which
    // is one span per row; pieces of 64 rows stay on this thread.
    constexpr int kRows = 64;
    const QPen pen = painter.pen();
    if ((line.dx() != 0 && line.dy() != 0) || pen.style() != Qt::SolidLine) {
        painter.drawLine(line);
        return;
    }
    const QRect r = QRect(line.p1(), line.p2()).normalized();
    if (line.dy() == 0) {
        painter.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), pen.color());
        return;
    }
    for (int y = r.top(); y < r.bottom(); y += kRows)
        painter.fillRect(QRect(r.left(), y, 1, std::min(kRows, r.bottom() - y)), pen.color());
}

QImage Chart1::drawToImage()
{
    QImage image(size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, toPixmap(width(), height(), 1.0));
    painter.end();
    emit afterDraw();
    return image;
}

QString Chart1::priceLabel(double price) const
{
    return QString::fromStdString(formatPriceLabel(price, settings_.numbers));
}

QString Chart1::valueLabel(double value) const
{
    return QString::fromStdString(formatValueLabel(value, settings_.thousandsSeparator));
}

} // namespace pelmora
