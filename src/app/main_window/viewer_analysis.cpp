// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis and chart handlers of the main window.
#include "app/main_window/viewer.h"

#include "app/chart/chart1.h"
#include "base/checked.h"
#include "base/error.h"
#include "reading/labels.h"
#include "base/numbers.h"
#include "base/pairs.h"
#include "app/pictures/pics.h"
#include "chart/plots.h"
#include "chart/price_mapping.h"
#include "app/shell/guard.h"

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

// What every drawing takes from the window: the mode selected now and the
// column prices of the edits' texts at drawing time.
AnalysisMode selectedMode(const TForm1& form)
{
    return analysisModeFromIndex(form.analysisMode->itemIndex());
}

// Each picture has its own scale: trades are placed with normTrade, orders
// with normOrder.
ColumnPriceFn columnPrices(TForm1& form, const QLineEdit* scale)
{
    return [&form, scale](int i, int dir) { return form.ColumnPrice(textOf(scale), i, dir); };
}

// Runs a ticked box's drawing. One that fails part of the way (a price text
// that does not parse, an overflow) unticks its box again, which empties its
// series: a ticked box shows its whole drawing, never a part or none. The
// error still reaches the user.
void drawForBox(TForm1& form, QCheckBox* box, const std::function<void()>& draw)
{
    try {
        draw();
    } catch (...) {
        form.SetChecked(box, false);
        throw;
    }
}

} // namespace

void TForm1::Button1Click(QObject*)
{
    ReadProfiles(Form2->Trades->picture(), Form2->Orders->picture(), state.profileSet);
    // The reading repaints grey edge pixels; the boxes show them.
    Form2->Trades->refresh();
    Form2->Orders->refresh();
    ShownReading reading;
    try {
        ResetAnalysis();
        analisysPan->setEnabled(true);
        chart1->setEnabled(true);
        SetPriceAxisRange();
        SetChecked(drawOrders, true);
        reading.row.id = shownSnapshotId_.value_or(0);
        reading.row.pairKind = state.PairKind;
        reading.row.takenAt = state.snapshotTime.value_or(localClock()).toSecsSinceEpoch();
        reading.row.currentPrice = state.basePrice;
        reading.row.scaleTrades = ScaleRead(normTrade);
        reading.row.scaleOrders = ScaleRead(normOrder);
        reading.profiles = state.profileSet;
    } catch (...) {
        // The chart does not stand: neither do figures of this reading.
        setShownReading(std::nullopt);
        throw;
    }
    setShownReading(std::move(reading));
}

void TForm1::setShownReading(std::optional<ShownReading> reading)
{
    shownReading = std::move(reading);
    emit shownDataChanged();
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

void TForm1::drawOrdersClick(QObject*)
{
    if (drawOrders->isChecked()) {
        drawForBox(*this, drawOrders, [this] { DrawOrders(); });
    } else {
        chart1->clearSlot(kSlotOrderBuyers);
        chart1->clearSlot(kSlotOrderSellers);
    }
}

void TForm1::drawTradesClick(QObject*)
{
    if (drawTrades->isChecked()) {
        drawForBox(*this, drawTrades, [this] { DrawTrades(); });
    } else {
        chart1->clearSlot(kSlotTradeBuyers);
        chart1->clearSlot(kSlotTradeSellers);
    }
}

void TForm1::differenceOrderClick(QObject*)
{
    if (differenceOrder->isChecked())
        drawForBox(*this, differenceOrder, [this] {
            PlotDifferences(*chart1, kSlotOrderDiff, orderProfiles(state.profileSet), selectedMode(*this),
                            columnPrices(*this, normOrder));
        });
    else
        chart1->clearSlot(kSlotOrderDiff);
}

void TForm1::differenceTradesClick(QObject*)
{
    if (differenceTrades->isChecked())
        drawForBox(*this, differenceTrades, [this] {
            PlotDifferences(*chart1, kSlotTradeDiff, tradeProfiles(state.profileSet), selectedMode(*this),
                            columnPrices(*this, normTrade));
        });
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
    const DigitLayout layout = digitLayoutFor(state.PairKind);
    normTrade->setText(QString::fromStdString(format3d(ReadScale(Form2->Trades->picture(), layout))));
    normOrder->setText(QString::fromStdString(format3d(ReadScale(Form2->Orders->picture(), layout))));
    guard().change([&] { zoomChart->setMinimum(1); });

    const long double orders = parseFloat(textOf(normOrder), formatSettings());
    const long double trades = parseFloat(textOf(normTrade), formatSettings());
    const int maximum = roundHalfEven<int>(orders < trades ? trades : orders);
    // Qt would quietly lift the maximum to the minimum; the bar refuses instead.
    if (maximum < zoomChart->minimum())
        throw Error(kScrollbarOutOfRange);
    // A position outside the new range moves to its nearest end, which runs
    // zoomChartChange; an error there reaches this command.
    guard().change([&] { zoomChart->setMaximum(maximum); });
}

void TForm1::SetPriceAxisRange()
{
    pelmora::SetPriceAxisRange(chart1->priceLimits(), state.basePrice, textOf(pipValue), zoomChart->value(),
                               formatSettings());
}

double TForm1::ColumnPrice(const std::string& scale, int i, int dir)
{
    const std::string pip = textOf(pipValue);
    const std::string price = textOf(currentPrice);
    return pelmora::ColumnPrice(i, dir, {scale, pip, price}, formatSettings());
}

void TForm1::DrawOrders()
{
    chart1->setBarThickness(4);
    PlotBuyersAndSellers(*chart1, kSlotOrderBuyers, kSlotOrderSellers, orderProfiles(state.profileSet),
                         selectedMode(*this), columnPrices(*this, normOrder));
}

void TForm1::DrawTrades()
{
    PlotBuyersAndSellers(*chart1, kSlotTradeBuyers, kSlotTradeSellers, tradeProfiles(state.profileSet),
                         selectedMode(*this), columnPrices(*this, normTrade));
}

} // namespace pelmora
