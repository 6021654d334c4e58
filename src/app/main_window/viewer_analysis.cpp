// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis and chart handlers of the main window.
#include "app/main_window/viewer.h"

#include "chart/chart1.h"
#include "base/checked.h"
#include "base/error.h"
#include "reading/labels.h"
#include "base/numbers.h"
#include "base/pairs.h"
#include "chart/plots.h"
#include "chart/price_mapping.h"
#include "app/shell/guard.h"
#include "reading/profiles.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QString>

#include <functional>

namespace pelmora {

namespace {

inline constexpr const char* kScrollbarOutOfRange = "Scrollbar property out of range";

std::string textOf(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

} // namespace

void TForm1::Button1Click(QObject*)
{
    // Read into a copy: a reading that fails part of the way leaves what it got, as before.
    ProfileSet profiles = document_.profiles();
    try {
        ReadProfiles(document_.pixels(PairDocument::Side::Trades), document_.pixels(PairDocument::Side::Orders),
                     profiles);
    } catch (...) {
        document_.setProfiles(std::move(profiles));
        document_.picturesRepainted();
        throw;
    }
    document_.setProfiles(std::move(profiles));
    // The reading repaints grey edge pixels; the pictures window shows them.
    document_.picturesRepainted();
    ShownReading reading;
    try {
        ResetAnalysis();
        analisysPan->setEnabled(true);
        chart1->setEnabled(true);
        SetPriceAxisRange();
        SetChecked(drawOrders, true);
        reading.row.id = document_.snapshotId().value_or(0);
        reading.row.pairKind = document_.pairKind();
        reading.row.takenAt = document_.snapshotTime().value_or(localClock()).toSecsSinceEpoch();
        reading.row.currentPrice = document_.priceApplied();
        reading.row.scaleTrades = ScaleRead(normTrade);
        reading.row.scaleOrders = ScaleRead(normOrder);
        reading.profiles = document_.profiles();
    } catch (...) {
        // The chart does not stand: neither do figures of this reading.
        document_.setReading(std::nullopt);
        throw;
    }
    document_.setReading(std::move(reading));
}

void TForm1::ShowZoomCaption()
{
    zoomInfo->setText("Current Zoom\nIn Pips : \n" + QString::fromStdString(format3d(zoomChart->value())));
}

void TForm1::zoomChartChange(QObject*)
{
    ShowZoomCaption();
    SetPriceAxisRange();
}

void TForm1::analysisModeClick(QObject*)
{
    ResetAnalysis();
}

// Runs a ticked box's drawing. One that fails part of the way (a price text
// that does not parse, an overflow) unticks its box again, which empties its
// series: a ticked box shows its whole drawing, never a part or none. The
// error still reaches the user.
void TForm1::drawForBox(QCheckBox* box, void (TForm1::*draw)())
{
    try {
        (this->*draw)();
    } catch (...) {
        SetChecked(box, false);
        throw;
    }
}

// Each picture has its own scale: trades are placed with normTrade, orders
// with normOrder.
std::function<double(int, int)> TForm1::columnPrices(const QLineEdit* scale)
{
    return [this, scale](int i, int dir) { return ColumnPrice(textOf(scale), i, dir); };
}

void TForm1::drawOrdersClick(QObject*)
{
    if (drawOrders->isChecked()) {
        drawForBox(drawOrders, &TForm1::DrawOrders);
    } else {
        chart1->clearSlot(kSlotOrderBuyers);
        chart1->clearSlot(kSlotOrderSellers);
    }
}

void TForm1::drawTradesClick(QObject*)
{
    if (drawTrades->isChecked()) {
        drawForBox(drawTrades, &TForm1::DrawTrades);
    } else {
        chart1->clearSlot(kSlotTradeBuyers);
        chart1->clearSlot(kSlotTradeSellers);
    }
}

void TForm1::differenceOrderClick(QObject*)
{
    if (differenceOrder->isChecked())
        drawForBox(differenceOrder, &TForm1::DrawOrderDifferences);
    else
        chart1->clearSlot(kSlotOrderDiff);
}

void TForm1::differenceTradesClick(QObject*)
{
    if (differenceTrades->isChecked())
        drawForBox(differenceTrades, &TForm1::DrawTradeDifferences);
    else
        chart1->clearSlot(kSlotTradeDiff);
}

void TForm1::ResetAnalysis()
{
    for (int slot = kSlotTradeBuyers; slot <= kSlotTradeDiff; ++slot)
        chart1->clearSlot(slot);
    SetChecked(differenceOrder, false);
    SetChecked(differenceTrades, false);
    SetChecked(drawOrders, false);
    SetChecked(drawTrades, false);
}

void TForm1::ApplyScales()
{
    button1->setEnabled(true);
    const DigitLayout layout = digitLayoutFor(document_.pairKind());
    const std::int32_t scaleTrades = ReadScale(document_.trades().picture, layout);
    const std::int32_t scaleOrders = ReadScale(document_.orders().picture, layout);
    document_.setScales(scaleTrades, scaleOrders);
    normTrade->setText(QString::fromStdString(format3d(scaleTrades)));
    normOrder->setText(QString::fromStdString(format3d(scaleOrders)));
    guard_.change([&] { zoomChart->setMinimum(1); });

    const long double orders = parseFloat(textOf(normOrder), format_);
    const long double trades = parseFloat(textOf(normTrade), format_);
    const int maximum = roundHalfEven<int>(orders < trades ? trades : orders);
    // Qt would quietly lift the maximum to the minimum; the bar refuses instead.
    if (maximum < zoomChart->minimum())
        throw Error(kScrollbarOutOfRange);
    // A position outside the new range moves to its nearest end, which runs
    // zoomChartChange; an error there reaches this command.
    guard_.change([&] { zoomChart->setMaximum(maximum); });
}

void TForm1::SetPriceAxisRange()
{
    pelmora::SetPriceAxisRange(chart1->priceLimits(), document_.priceApplied(), textOf(pipValue), zoomChart->value(),
                               format_);
}

double TForm1::ColumnPrice(const std::string& scale, int i, int dir)
{
    const std::string pip = textOf(pipValue);
    const std::string price = textOf(currentPrice);
    return pelmora::ColumnPrice(i, dir, {scale, pip, price}, format_);
}

// Every drawing takes the mode selected now and the column prices of the
// edits' texts at drawing time.
void TForm1::DrawOrders()
{
    chart1->setBarThickness(4);
    PlotBuyersAndSellers(*chart1, kSlotOrderBuyers, kSlotOrderSellers, orderProfiles(document_.profiles()),
                         analysisModeFromIndex(analysisMode->itemIndex()), columnPrices(normOrder));
}

void TForm1::DrawTrades()
{
    PlotBuyersAndSellers(*chart1, kSlotTradeBuyers, kSlotTradeSellers, tradeProfiles(document_.profiles()),
                         analysisModeFromIndex(analysisMode->itemIndex()), columnPrices(normTrade));
}

void TForm1::DrawOrderDifferences()
{
    PlotDifferences(*chart1, kSlotOrderDiff, orderProfiles(document_.profiles()),
                    analysisModeFromIndex(analysisMode->itemIndex()), columnPrices(normOrder));
}

void TForm1::DrawTradeDifferences()
{
    PlotDifferences(*chart1, kSlotTradeDiff, tradeProfiles(document_.profiles()),
                    analysisModeFromIndex(analysisMode->itemIndex()), columnPrices(normTrade));
}

} // namespace pelmora
