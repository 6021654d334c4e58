// SPDX-License-Identifier: GPL-3.0-or-later
// The crosshair: two XOR lines that follow the mouse over the plot while
// Label1 shows the price and the value under the pointer. Following the
// mouse never replots the chart; erasing is drawing the same lines again.
#include "app/main_window/viewer.h"

#include "chart/chart1.h"
#include "base/checked.h"
#include "chart/series_slots.h"

namespace pelmora {

namespace {

// The chart is drawn flat: no depth offsets.
constexpr int Width3D = 0;
constexpr int Height3D = 0;

// The plotting rectangle as edges: right and bottom lie just outside it.
struct ChartEdges {
    int left;
    int top;
    int right;
    int bottom;
};

ChartEdges chartRect(const Chart1& chart)
{
    const QRect r = chart.plotRect();
    return {r.left(), r.top(), checkedAdd(r.left(), r.width()), checkedAdd(r.top(), r.height())};
}

} // namespace

void TForm1::DrawCrosshair(int x, int y)
{
    const ChartEdges r = chartRect(*chart1);
    XorLines lines;
    lines.first = QLine(x, checkedSub(r.top, Height3D), x, checkedSub(r.bottom, Height3D));
    lines.second = QLine(checkedAdd(r.left, Width3D), y, checkedAdd(r.right, Width3D), y);
    lines.colour = crossPenColor;
    lines.style = crossPenStyle;
    chart1->xorLines(lines);
}

void TForm1::chart1MouseMove(QObject*, Qt::KeyboardModifiers, int x, int y)
{
    if (crossX != -1) {
        DrawCrosshair(crossX, crossY);
        crossX = -1;
    }
    const ChartEdges r = chartRect(*chart1);
    const int px = checkedSub(x, Width3D);
    const int py = checkedAdd(y, Height3D);
    if (px < r.left || px >= r.right || py < r.top || py >= r.bottom)
        return;
    DrawCrosshair(x, y);
    crossX = x;
    crossY = y;

    // Slot 0 is always active: its bottom axis gives the value, its left axis the price.
    const QCPAbstractPlottable* first = chart1->series(kSlotTradeBuyers);
    const double value = first->keyAxis()->pixelToCoord(x);
    const double price = first->valueAxis()->pixelToCoord(y);
    Label1->setText(" Price = " + chart1->priceLabel(price) + "\n" + "Delta : " + chart1->valueLabel(value));
}

void TForm1::chart1AfterDraw(QObject*)
{
    // A replot wiped the lines: drawing them again would bring them back. A
    // drawing into a picture (a save) left them on the screen: erase them,
    // or the next move would leave a second crosshair beside them.
    if (crossX != -1 && !chart1->xorLinesShown().empty())
        DrawCrosshair(crossX, crossY);
    crossX = -1;
}

void TForm1::Panel2MouseMove(QObject*, Qt::KeyboardModifiers, int, int)
{
    // Left on the chart until its next drawing; the next crosshair is a new one.
    crossX = -1;
}

} // namespace pelmora
