// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart/chart1.h"

#include "base/error.h"
#include "chart/series_slots.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <vector>

namespace pelmora {
namespace {

// The decimal sign is a comma and the thousands separator a dot, unlike C++ defaults, so a label
// that ignores the settings shows up: 1.2436 has to read "1,2436".
ChartSettings testSettings()
{
    ChartSettings s;
    s.numbers = {',', ':'};
    s.thousandsSeparator = ".";
    s.footLine1 = "first foot";
    s.footLine2 = "second foot";
    return s;
}

// GoogleTest builds a new fixture for each test, so points, limits and titles do not carry over.
// The chart has no parent and is destroyed with the fixture. Like any QWidget it needs a
// QApplication before it is built.
class Chart1Widget : public ::testing::Test {
protected:
    Chart1 chart{nullptr, testSettings()};
};

// Shape and size are compared for graphs only; in the rows of bars they are fillers.
struct SlotLook {
    const char* component;
    const char* title;
    bool bars;
    QColor colour;
    QCPScatterStyle::ScatterShape shape;
    double size;
};

TEST_F(Chart1Widget, EightSlotsInTheirFixedOrder)
{
    const SlotLook expected[] = {
        {"Series1", "Trade Long Loss", false, QColor(0, 255, 0), QCPScatterStyle::ssDiamond, 9},
        {"Series2", "Trade Short Profit", false, QColor(255, 0, 0), QCPScatterStyle::ssDiamond, 9},
        {"Series3", "Order Long Up", true, QColor(0, 128, 0), QCPScatterStyle::ssNone, 0},
        {"Series4", "orderShortUp", true, QColor(128, 0, 0), QCPScatterStyle::ssNone, 0},
        {"Series5", "orderDiff", false, QColor(64, 0, 64), QCPScatterStyle::ssDiamond, 5},
        {"Series6", "tradeDiff", false, QColor(0, 0, 255), QCPScatterStyle::ssStar, 5},
        {"Series9", "price", false, QColor(255, 255, 0), QCPScatterStyle::ssCircle, 5},
        {"Series11", "priceNow", false, QColor(255, 255, 0), QCPScatterStyle::ssCircle, 9},
    };
    // An ASSERT, because the loop indexes both the chart and the table by slot.
    ASSERT_EQ(chart.plottableCount(), kSeriesSlotCount);
    for (int slot = 0; slot < kSeriesSlotCount; ++slot) {
        const SlotLook& e = expected[slot];
        SCOPED_TRACE(e.component);
        QCPAbstractPlottable* p = chart.series(slot);
        // A slot number is also the index QCustomPlot gives the plottable, so the order in which
        // the chart adds its series matters.
        EXPECT_EQ(p, chart.plottable(slot));
        EXPECT_EQ(p->objectName(), e.component);
        EXPECT_EQ(p->name(), e.title);
        // Bars grow from their key axis along their value axis. With price as the key they lie
        // horizontally, while the point series have the value as their key. Code that touches the
        // data directly has to mind this swap.
        EXPECT_EQ(p->keyAxis(), e.bars ? chart.priceAxis() : chart.valueAxis());
        EXPECT_EQ(p->valueAxis(), e.bars ? chart.valueAxis() : chart.priceAxis());
        // The cast finds the real type, and the check of e.bars in either branch makes sure the
        // table expects that type.
        if (auto* bars = qobject_cast<QCPBars*>(p)) {
            EXPECT_TRUE(e.bars);
            EXPECT_EQ(bars->brush().color(), e.colour);
            EXPECT_EQ(bars->pen().style(), Qt::NoPen);
            EXPECT_EQ(bars->baseValue(), 0);
            EXPECT_EQ(bars->widthType(), QCPBars::wtAbsolute);
            // With wtAbsolute the width is in pixels, so a bar stays 4 pixels thick whatever the
            // price range.
            EXPECT_EQ(bars->width(), 4);
            // Bars are neither stacked nor grouped, so those of both slots start at value 0 and
            // stay centred on their price.
            EXPECT_EQ(bars->barBelow(), nullptr);
            EXPECT_EQ(bars->barsGroup(), nullptr);
        } else {
            auto* graph = qobject_cast<QCPGraph*>(p);
            ASSERT_NE(graph, nullptr);
            EXPECT_FALSE(e.bars);
            EXPECT_EQ(graph->lineStyle(), QCPGraph::lsNone);
            EXPECT_EQ(graph->scatterStyle().shape(), e.shape);
            EXPECT_EQ(graph->scatterStyle().pen().color(), e.colour);
            EXPECT_EQ(graph->scatterStyle().size(), e.size);
        }
    }
    auto* marker = qobject_cast<QCPGraph*>(chart.series(kSlotPriceNow));
    EXPECT_EQ(marker->scatterStyle().brush().color(), QColor(255, 255, 128));
    // The slots run from 0 to 7, so 8 and -1 are the nearest numbers outside on either side.
    EXPECT_THROW(chart.series(8), Error);
    EXPECT_THROW(chart.addPoint(-1, 0, 0), Error);
}

TEST_F(Chart1Widget, LayoutAtStart)
{
    EXPECT_EQ(chart.objectName(), "chart1");
    EXPECT_EQ(chart.cursor().shape(), Qt::CrossCursor);
    EXPECT_FALSE(chart.legend->visible());
    EXPECT_EQ(chart.axisRect()->backgroundBrush().style(), Qt::NoBrush);
    EXPECT_EQ(chart.plotLayout()->margins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(chart.titleLines(), (QStringList{"", ""}));
    auto* title = qobject_cast<QCPTextElement*>(chart.plotLayout()->element(0, 0));
    // The next lines use the pointer, so the test has to stop here if the cell holds something
    // else.
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->textFlags() & Qt::AlignRight);
    EXPECT_FALSE(title->visible()) << "empty lines take no room";
    EXPECT_EQ(chart.footLines(), (QStringList{"first foot", "second foot"}));
    EXPECT_EQ(chart.priceAxis(), chart.yAxis);
    EXPECT_EQ(chart.valueAxis(), chart.xAxis);
    EXPECT_EQ(chart.priceAxis()->label(), "Price");
    EXPECT_FALSE(chart.xAxis2->visible());
    EXPECT_FALSE(chart.yAxis2->visible());
    EXPECT_EQ(chart.priceAxisMinimum(), 0);
    EXPECT_EQ(chart.priceAxisMaximum(), 333);
    // The limits and the range QCustomPlot draws are checked apart, because they can differ: see
    // the zero-height axis in PriceLimitsAreChecked.
    EXPECT_EQ(chart.priceAxis()->range(), QCPRange(0, 333));
    for (int slot = 0; slot < kSeriesSlotCount; ++slot)
        EXPECT_EQ(chart.pointCount(slot), 0);
}

TEST_F(Chart1Widget, FootIsArialBoldBlue)
{
    const QCPTextElement* foot = nullptr;
    // The foot is found by its text, not by its row, so the test holds when the layout gains or
    // loses rows.
    for (int k = 0; k < chart.plotLayout()->elementCount(); ++k)
        if (auto* t = qobject_cast<QCPTextElement*>(chart.plotLayout()->elementAt(k)))
            if (t->text().contains("first foot"))
                foot = t;
    ASSERT_NE(foot, nullptr);
    EXPECT_EQ(foot->text(), "first foot\nsecond foot");
    EXPECT_EQ(foot->font().family(), "Arial");
    // pixelSize is -1 for a font set in points, so this also checks that the size is given in
    // pixels and does not follow the screen's resolution.
    EXPECT_EQ(foot->font().pixelSize(), 13);
    EXPECT_TRUE(foot->font().bold());
    EXPECT_EQ(foot->textColor(), QColor(0, 0, 255));
}

TEST_F(Chart1Widget, PointsGoInAndComeBackAsValueAndPrice)
{
    chart.addPoint(kSlotOrderBuyers, 30, 1.2508);
    chart.addPoint(kSlotOrderBuyers, 7, 1.2492);
    chart.addPoint(kSlotTradeSellers, -12, 1.2508);
    chart.addPoint(kSlotPriceNow, 0, 1.25);
    EXPECT_EQ(chart.pointCount(kSlotOrderBuyers), 2);
    // Sorted by price here, so the test does not depend on the order in which points() returns
    // them.
    auto bars = chart.points(kSlotOrderBuyers);
    std::sort(bars.begin(), bars.end(), [](auto& a, auto& b) { return a.price < b.price; });
    EXPECT_EQ(bars, (std::vector<SeriesPoint>{{7, 1.2492}, {30, 1.2508}}));
    // This slot is a graph and the one before holds bars, so their axes are swapped inside; both
    // still come back as value, then price.
    EXPECT_EQ(chart.points(kSlotTradeSellers), (std::vector<SeriesPoint>{{-12, 1.2508}}));
    EXPECT_EQ(chart.points(kSlotPriceNow), (std::vector<SeriesPoint>{{0, 1.25}}));
    chart.clearSlot(kSlotOrderBuyers);
    EXPECT_EQ(chart.pointCount(kSlotOrderBuyers), 0);
    EXPECT_EQ(chart.pointCount(kSlotTradeSellers), 1);
}

TEST_F(Chart1Widget, PriceLimitsAreChecked)
{
    try {
        // The maximum is still 333, so a minimum of 400 would turn the axis upside down.
        chart.priceLimits().setMinimum(400);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Axis Minimum Value must be <= Maximum");
    }
    // The same rule from the other side: -5 lies below the minimum of 0. The next line shows that
    // neither refused call moved the axis.
    EXPECT_THROW(chart.priceLimits().setMaximum(-5), Error);
    EXPECT_EQ(chart.priceAxis()->range(), QCPRange(0, 333));
    // The range is the price plus and minus 70 steps: 70 * 0.0001 = 0.007, which gives 1.243 to
    // 1.257. The step is text and is read with the decimal sign passed last.
    SetPriceAxisRange(chart.priceLimits(), 1.25, "0,0001", 70, {',', ':'});
    EXPECT_DOUBLE_EQ(chart.priceAxis()->range().lower, 1.243);
    EXPECT_DOUBLE_EQ(chart.priceAxis()->range().upper, 1.257);
    // A zero-height axis keeps its limits and is still drawn.
    SetPriceAxisRange(chart.priceLimits(), 1.25, "0", 70, {',', ':'});
    EXPECT_EQ(chart.priceAxisMinimum(), 1.25);
    EXPECT_EQ(chart.priceAxisMaximum(), 1.25);
    // QCustomPlot ignores a range without height, so the axis needs a real range around the price
    // while the limits go on reporting 1.25 twice.
    EXPECT_TRUE(chart.priceAxis()->range().contains(1.25));
    chart.resize(201, 505);
    EXPECT_FALSE(chart.toPixmap(201, 505).isNull());
}

// afterDraw marks a drawing of the chart, which wipes the XOR lines; a
// repaint from the buffer (grab, an expose) draws nothing anew.
TEST_F(Chart1Widget, ReportsEachDrawingNotEachRepaint)
{
    int draws = 0;
    // Shown, as on the screen: grabbing a hidden widget resizes it first.
    chart.resize(201, 505);
    chart.show();
    // Lets the drawings that come with showing the window happen before the counter is connected.
    QCoreApplication::processEvents();
    QObject::connect(&chart, &Chart1::afterDraw, [&] { ++draws; });
    chart.replot();
    // The drawing into the buffer is done inside replot, and only the repaint of the screen may
    // wait, so the count is right without running events.
    EXPECT_EQ(draws, 1);
    chart.grab();
    EXPECT_EQ(draws, 1);
    // The immediate repaint adds no drawing of its own: the count goes up by one, as before.
    chart.replot(QCustomPlot::rpImmediateRefresh);
    EXPECT_EQ(draws, 2);
    // A drawing into a picture is a drawing too, though the screen stays as it was.
    EXPECT_EQ(chart.drawToImage().size(), chart.size());
    EXPECT_EQ(draws, 3);
    EXPECT_TRUE(chart.rect().contains(chart.plotRect()));
    EXPECT_GT(chart.plotRect().height(), 300);
}

// The pixels that differ between two pictures of the same size.
std::vector<QPoint> changedPixels(const QImage& before, const QImage& after)
{
    std::vector<QPoint> out;
    // Each pixel is visited once, so the size of the result is the number of changed pixels. A
    // smaller second picture would be read outside its bounds.
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                out.emplace_back(x, y);
    return out;
}

// Brings the chart to a settled state with a few bars, keeps a picture of it in clean and counts
// the replots from then on, so a test can tell lines laid over the picture from a new drawing.
class Chart1Xor : public Chart1Widget {
protected:
    void SetUp() override
    {
        chart.resize(201, 505);
        chart.priceLimits().setMinimum(1.243);
        chart.priceLimits().setMaximum(1.257);
        // Something under the lines besides the white background.
        chart.addPoint(kSlotOrderBuyers, 8, 1.25);
        chart.addPoint(kSlotOrderSellers, -5, 1.251);
        chart.show();
        QCoreApplication::processEvents();
        chart.replot();
        // Connected after the last replot of the set-up, so replots starts at 0 for the test.
        QObject::connect(&chart, &QCustomPlot::afterReplot, [this] { ++replots; });
        clean = grab();
    }

    // One fixed format without alpha lets pictures be compared directly. Grabbing paints from the
    // buffer and leaves the XOR lines in place.
    QImage grab() { return chart.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // A crosshair through (x, y) across the plotting rectangle.
    XorLines cross(int x, int y, QColor colour = QColor(180, 180, 180)) const
    {
        // Each line ends one pixel past the rectangle, as QRect's bottom is top + height - 1: with
        // top 10 and height 5 the last row is 14 and the line ends at 15. The end point itself is
        // not drawn, so the line fills the rectangle exactly.
        const QRect r = chart.plotRect();
        return {QLine(x, r.top(), x, r.top() + r.height()), QLine(r.left(), y, r.left() + r.width(), y), colour,
                Qt::SolidLine};
    }

    int replots = 0;
    QImage clean;
};

TEST_F(Chart1Xor, LinesXorThePlotWithoutReplottingAndTwiceRestoreIt)
{
    const QRect r = chart.plotRect();
    const QPoint at = r.center();
    const QColor pen(180, 180, 180);
    chart.xorLines(cross(at.x(), at.y(), pen));
    const QImage drawn = grab();
    EXPECT_EQ(chart.xorLinesShown().size(), 1u);

    // Exactly the rectangle's column and row change, their end points left
    // out, and the pixel where they cross is XORed twice: unchanged.
    const std::vector<QPoint> changed = changedPixels(clean, drawn);
    // In a rectangle of 100 by 300 the lines cover 300 and 100 pixels. The crossing belongs to
    // both and ends unchanged, which leaves 299 + 99 = 398, or width + height - 2.
    EXPECT_EQ(changed.size(), static_cast<std::size_t>(r.width() + r.height() - 2));
    for (const QPoint& p : changed) {
        ASSERT_TRUE(r.contains(p)) << p.x() << "," << p.y();
        ASSERT_TRUE(p.x() == at.x() || p.y() == at.y()) << p.x() << "," << p.y();
        // On white each channel becomes 255 ^ 180 = 75. The mask drops the alpha byte, which is
        // 0xFF in both colours and would XOR to 0, while the drawn pixel has 0xFF there.
        ASSERT_EQ(drawn.pixel(p) & 0xFFFFFF, (clean.pixel(p) ^ pen.rgb()) & 0xFFFFFF) << p.x() << "," << p.y();
    }
    EXPECT_EQ(drawn.pixel(at), clean.pixel(at));

    // XOR with the same colour is its own inverse, so the same lines drawn again bring the old
    // pixels back, and the pair leaves the list.
    chart.xorLines(cross(at.x(), at.y(), pen));
    EXPECT_TRUE(chart.xorLinesShown().empty());
    EXPECT_EQ(grab(), clean);
    // Runs the waiting events first, so that a replot queued by xorLines would be counted as well.
    QCoreApplication::processEvents();
    EXPECT_EQ(replots, 0);
}

TEST_F(Chart1Xor, ReplotWipesEveryPairRepaintKeepsThem)
{
    const QRect r = chart.plotRect();
    chart.xorLines(cross(r.left() + 20, r.top() + 30));
    chart.xorLines(cross(r.left() + 60, r.top() + 90));
    const QImage two = grab();
    EXPECT_EQ(chart.xorLinesShown().size(), 2u);
    // A repaint from the buffer shows the same picture again.
    EXPECT_EQ(grab(), two);
    EXPECT_NE(two, clean);

    for (auto priority : {QCustomPlot::rpRefreshHint, QCustomPlot::rpImmediateRefresh}) {
        // In the first round both crosses are still shown, so this call takes the first one off
        // again and the one at 60, 90 remains. In the second round the list is empty and the call
        // adds the cross anew. Either way there is something for replot to wipe.
        chart.xorLines(cross(r.left() + 20, r.top() + 30));
        ASSERT_FALSE(chart.xorLinesShown().empty());
        chart.replot(priority);
        EXPECT_TRUE(chart.xorLinesShown().empty());
        EXPECT_EQ(grab(), clean);
    }
}

TEST_F(Chart1Widget, TitleLines)
{
    // A new chart has two empty title lines, and appended lines would come after them.
    chart.clearTitle();
    chart.appendTitleLine(" EUR/USD  14-12-09 (GMT+2)");
    chart.appendTitleLine("Scale orders :800 Scale trades :800");
    EXPECT_EQ(chart.titleLines(),
              (QStringList{" EUR/USD  14-12-09 (GMT+2)", "Scale orders :800 Scale trades :800"}));
    EXPECT_TRUE(chart.plotLayout()->element(0, 0)->visible());
    chart.clearTitle();
    // Clearing leaves no lines at all, not the two empty ones of the start; the title is hidden in
    // both cases.
    EXPECT_TRUE(chart.titleLines().isEmpty());
    EXPECT_FALSE(chart.plotLayout()->element(0, 0)->visible());
}

TEST_F(Chart1Widget, LabelsUseTheGivenSeparators)
{
    EXPECT_EQ(chart.priceLabel(1.2436), "1,2436");
    EXPECT_EQ(chart.valueLabel(-1234), "-1.234");
    // The new separators hold from the next label on, without a replot.
    chart.setNumberFormats({'.', ':'}, ",");
    EXPECT_EQ(chart.priceLabel(1.2436), "1.2436");
    EXPECT_EQ(chart.valueLabel(-1234), "-1,234");
}

// Counts the pixels of one colour left and right of a pixel column.
std::pair<int, int> countSides(const QImage& img, QColor colour, int column)
{
    int left = 0, right = 0;
    // Only exact matches count, so blended edge pixels are left out. The column itself counts as
    // right, which is where a bar that starts at zero and grows to the right has its first pixel.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == colour)
                (x < column ? left : right)++;
    return {left, right};
}

TEST_F(Chart1Widget, BarsDrawFromZeroBuyersRightSellersLeft)
{
    chart.resize(201, 505);
    chart.setNumberFormats({'.', ':'}, ",");
    SetPriceAxisRange(chart.priceLimits(), 1.25, "0.0001", 70, {'.', ':'});
    // The farthest bars are 20 * 0.0003 = 0.006 from 1.25, inside the limits of 1.243 and 1.257.
    // Leaving out 0 gives 40 bars for each slot.
    for (int k = -20; k <= 20; ++k) {
        if (k == 0)
            continue;
        chart.addPoint(kSlotOrderBuyers, 40, 1.25 + k * 0.0003);
        chart.addPoint(kSlotOrderSellers, -25, 1.25 + k * 0.0003);
    }
    chart.replot();
    const QImage img = chart.toPixmap(201, 505).toImage();
    // Read after the replot, because drawing fits the value axis to the data and so moves the
    // column of zero.
    const int zero = qRound(chart.valueAxis()->coordToPixel(0));
    EXPECT_GT(chart.valueAxis()->range().upper, 40);
    EXPECT_LT(chart.valueAxis()->range().lower, -25);
    const auto [greenLeft, greenRight] = countSides(img, QColor(0, 128, 0), zero);
    const auto [maroonLeft, maroonRight] = countSides(img, QColor(128, 0, 0), zero);
    EXPECT_EQ(greenLeft, 0);
    // 40 bars, each 4 pixels thick and on average more than 10 pixels long. The sellers' bars are
    // shorter, 25 against 40, so 5 pixels are enough for them.
    EXPECT_GT(greenRight, 40 * 4 * 10);
    EXPECT_GT(maroonLeft, 40 * 4 * 5);
    EXPECT_EQ(maroonRight, 0);
    // Price labels have at most four decimals and do not overlap.
    QVector<double> ticks;
    QVector<QString> labels;
    chart.priceAxis()->ticker()->generate(chart.priceAxis()->range(), QLocale::c(), 'g', 6, ticks, nullptr, &labels);
    ASSERT_GE(labels.size(), 3);
    // Counts the characters after the dot: "1.2436" gives 6 - 1 - 1 = 4. This relies on the dot
    // set above; with a comma indexOf is -1 and the whole length would count.
    for (const QString& l : labels)
        EXPECT_LE(l.size() - l.indexOf('.') - 1, 4) << l.toStdString();
    // Pixels count downwards while prices rise upwards, so the plain difference is negative.
    const double spacing = std::abs(chart.priceAxis()->coordToPixel(ticks[1]) - chart.priceAxis()->coordToPixel(ticks[0]));
    EXPECT_GE(spacing, QFontMetrics(chart.priceAxis()->tickLabelFont()).height());
}

// Data all at one value gets a fixed range around it; redrawing the same
// data again and again (a zoom drag) never moves the axis.
TEST_F(Chart1Widget, FlatDataKeepsAFixedValueRange)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, double>> points;  // slot, value
        double lower, upper;
    };
    // Equal values get 10 on either side, so 5 gives -5 to 15, and no data counts as zero. The
    // spread from -100 to 100 also gains 10 at each end.
    const Case cases[] = {
        {"nothing", {}, -10, 10},
        {"the price marker alone", {{kSlotPriceNow, 0}}, -10, 10},
        {"a row of zeros", {{kSlotOrderBuyers, 0}, {kSlotOrderBuyers, 0}, {kSlotPriceNow, 0}}, -10, 10},
        {"points at 5", {{kSlotTradeBuyers, 5}, {kSlotTradeBuyers, 5}}, -5, 15},
        {"a spread", {{kSlotTradeBuyers, -100}, {kSlotTradeBuyers, 100}, {kSlotPriceNow, 0}}, -110, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int slot = 0; slot < kSeriesSlotCount; ++slot)
            chart.clearSlot(slot);
        double price = 1.25;
        // The price goes up before each use, so points with equal values still lie at different
        // prices.
        for (const auto& [slot, value] : c.points)
            chart.addPoint(slot, value, price += 0.0001);
        // A margin added to the axis's last range instead of to the data would grow with each
        // round and be plain after 25.
        for (int redraw = 0; redraw < 25; ++redraw)
            chart.replot();
        EXPECT_DOUBLE_EQ(chart.valueAxis()->range().lower, c.lower);
        EXPECT_DOUBLE_EQ(chart.valueAxis()->range().upper, c.upper);
    }
}

// The price labels are spaced for the plot they are drawn on, also in the
// drawing right after the title gained lines and the plot shrank.
TEST_F(Chart1Widget, PriceLabelsFitThePlotRightAfterTheTitleGrows)
{
    chart.resize(201, 330);
    // 44 steps of 0.0001 on either side: 1.2456 to 1.2544.
    SetPriceAxisRange(chart.priceLimits(), 1.25, "0.0001", 44, {'.', ':'});
    // This drawing spaces the labels for the tall plot without a title, the spacing that must not
    // survive into the next one.
    chart.replot();
    chart.setTitleLines({"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"});
    // Just one replot, as a second would hide labels that lag one drawing behind the layout.
    chart.replot();
    const QCPAxis& axis = *chart.priceAxis();
    // These are the ticks of the last drawing itself; asking the ticker anew would already use the
    // smaller plot.
    const QVector<double> ticks = axis.tickVector();
    ASSERT_GE(ticks.size(), 2);
    const double spacing = std::abs(axis.coordToPixel(ticks[1]) - axis.coordToPixel(ticks[0]));
    // The labels need 5 percent more than the height of their text. On failure the step between
    // two ticks is printed as a price.
    EXPECT_GE(spacing, QFontMetrics(axis.tickLabelFont()).height() * 1.05) << ticks[1] - ticks[0];
}

} // namespace
} // namespace pelmora
