// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The price chart of the main window: price on the vertical (left) axis, the
// plotted value on the horizontal (bottom) axis, eight series in fixed slots.
#include "base/numbers.h"
#include "chart/price_mapping.h"
#include "chart/series_slots.h"

#include <QColor>
#include <QImage>
#include <QLine>
#include <qcustomplot.h>

#include <array>
#include <string>
#include <vector>

namespace pelmora {

// Two lines drawn in XOR over the chart: every pixel under them becomes
// pixel XOR colour. Lines run from p1 up to, not including, p2.
struct XorLines {
    QLine first;
    QLine second;
    QColor colour;
    Qt::PenStyle style = Qt::SolidLine;
    bool operator==(const XorLines&) const = default;
};

struct ChartSettings {
    FormatSettings numbers;               // decimal separator of the price labels
    std::string thousandsSeparator = ",";  // of the value labels, UTF-8
    QString footLine1;
    QString footLine2;
};

class Chart1 : public QCustomPlot, public SeriesSlots {
    Q_OBJECT
public:
    Chart1(QWidget* parent, const ChartSettings& settings);
    ~Chart1() override;

    // Series slots.
    void addPoint(int slot, double value, double price) override;
    void clearSlot(int slot) override;
    std::vector<SeriesPoint> points(int slot) const override;
    int pointCount(int slot) const override;
    QCPAbstractPlottable* series(int slot) const;
    // Thickness of the order bars (slots 2 and 3) in pixels.
    void setBarThickness(int pixels);

    // The price axis: always manual, its limits checked.
    AxisLimits& priceLimits();
    double priceAxisMinimum() const;
    double priceAxisMaximum() const;
    QCPAxis* priceAxis() const { return yAxis; }
    QCPAxis* valueAxis() const { return xAxis; }

    // Title lines (right-aligned, above the plot; two empty ones at start) and
    // the two foot lines.
    QStringList titleLines() const { return titleLines_; }
    void setTitleLines(const QStringList& lines);
    void clearTitle() { setTitleLines({}); }
    void appendTitleLine(const QString& line);
    QStringList footLines() const { return footLines_; }
    void setFootLines(const QString& line1, const QString& line2);

    // Number formats of the labels; the crosshair read-out writes the same texts.
    void setNumberFormats(const FormatSettings& numbers, const std::string& thousandsSeparator);
    QString priceLabel(double price) const;
    QString valueLabel(double value) const;

    // The plotting rectangle in widget pixels.
    QRect plotRect() const { return plotArea_->rect(); }

    // XOR lines over the chart, painted without a replot. Drawing the same
    // lines again erases them, as XOR does; a replot wipes them all. A
    // repaint from the plot's buffer (an expose) shows them again, so what
    // is on the screen stays what the list says.
    void xorLines(const XorLines& lines);
    const std::vector<XorLines>& xorLinesShown() const { return xorLines_; }

    // A fresh drawing of the whole chart at its size over white, as for a
    // saved picture. The XOR lines are the screen's alone: they are not in
    // it and stay on the screen. It is a drawing all the same, so afterDraw
    // follows and whoever remembers the lines forgets them.
    QImage drawToImage();

signals:
    // After every drawing of the chart: a replot, which also wipes the XOR
    // lines, or a drawing into a picture. A repaint from the buffer is no drawing.
    void afterDraw();

protected:
    void paintEvent(QPaintEvent* event) override;

    // Lays out the chart; again when the plot height changed under the price labels.
    void updateLayout() override;

private:
    class PriceAxisLimits;
    class PriceTicker;

    void setupLayout();
    void setupSeries();
    void applyPriceRange();
    void fitValueAxis();
    static QString joinLines(const QStringList& lines);
    void checkSlot(int slot) const;
    static void drawStraightLine(QPainter& painter, const QLine& line);

    ChartSettings settings_;
    QStringList titleLines_;
    QStringList footLines_;
    QCPTextElement* title_ = nullptr;
    QCPTextElement* foot_ = nullptr;
    QCPAxisRect* plotArea_ = nullptr;  // axisRect() looks it up through the whole layout
    std::array<QCPAbstractPlottable*, kSeriesSlotCount> slots_{};
    std::unique_ptr<PriceAxisLimits> priceLimits_;
    PriceTicker* priceTicker_ = nullptr;  // owned by the price axis
    std::vector<XorLines> xorLines_;
};

} // namespace pelmora
