// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis and chart handlers of the main window.
#include "viewer.h"

#include "numbers.h"

#include <QScrollBar>
#include <QString>

namespace pelmora {

// Answers the window's chart controls: a new zoom value goes out as text first and then on to the
// price axis, and a change of analysis mode runs the same reset as a finished download or history
// load.
void TForm1::Button1Click(QObject*)
{
}

void TForm1::zoomChartChange(QObject*)
{
    // The value follows the second line break, so it stands on its own line.
    zoomInfo->setText("Current Zoom\nIn Pips : \n" + QString::fromStdString(format3d(zoomChart->value())));
    SetPriceAxisRange();
}

void TForm1::analysisModeClick(QObject*)
{
    ResetAnalysis();
}

void TForm1::drawOrdersClick(QObject*)
{
}

void TForm1::drawTradesClick(QObject*)
{
}

void TForm1::differenceOrderClick(QObject*)
{
}

void TForm1::differenceTradesClick(QObject*)
{
}

void TForm1::ResetAnalysis()
{
}

void TForm1::ApplyScales()
{
}

void TForm1::SetPriceAxisRange()
{
}

double TForm1::ColumnPrice(int, int)
{
    return 0;
}

void TForm1::DrawOrders()
{
}

void TForm1::DrawTrades()
{
}

} // namespace pelmora
