// SPDX-License-Identifier: GPL-3.0-or-later
// The file pair commands, the applied current price and the chart title.
#include "app/main_window/viewer.h"

#include "chart/chart1.h"
#include "reading/labels.h"
#include "base/numbers.h"
#include "base/pairs.h"
#include "app/shell/qt_base.h"
#include "chart/title_text.h"

#include <QDir>
#include <QLineEdit>
#include <QString>

namespace pelmora {

void TForm1::FileCommand(std::int16_t kind)
{
    // Set first: the scale and price readers take their digit layout from it.
    document_.setPairKind(kind);
    PrepareFromFiles();
    ShowPriceRead();
}

void TForm1::PrepareFromFiles()
{
    // The picture boxes hold no spare memory to give back here.
    LoadPicturesFromFiles();
    ResetAnalysis();
    ApplyScales();
}

void TForm1::ShowPriceRead()
{
    const std::int16_t kind = document_.pairKind();
    document_.setPipSize(pipSizeText(kind, format_));
    pipValue->setText(QString::fromStdString(document_.pipSize()));
    const double price = ReadCurrentPrice(document_.orders().picture, digitLayoutFor(kind));
    document_.setPriceRead(price);
    currentPrice->setText(QString::fromStdString(formatPrice(price, kind, format_)));
    currentPrice->show();
    Label3->show();
    // Read and not yet applied: what the history keeps of every pair command.
    StoreSnapshot();
}

void TForm1::currentPriceDblClick(QObject*)
{
    document_.setPriceApplied(static_cast<double>(parseFloat(currentPrice->text().toStdString(), format_)));
    StampChart(document_.pairKind(), document_.priceApplied(), document_.snapshotTime().value_or(localClock()));
    currentPrice->hide();
    Label3->hide();
    Button1Click(this);
}

void TForm1::StampChart(std::int16_t kind, double price, const QDateTime& time)
{
    StampInput in;
    in.kind = kind;
    in.price = price;
    in.time = toDateTime(time);
    in.utcOffsetHours = UtcOffsetHours();
    in.normOrder = normOrder->text().toStdString();
    in.normTrade = normTrade->text().toStdString();
    in.stampMinute = state.stampMinute;
    const ChartStamp stamp = stampTexts(in, format_);

    if (stamp.snapshot) {
        currentPrice->setText(QString::fromStdString(stamp.priceText));
        // One level only; an existing folder or a missing pics folder is no matter.
        QDir().mkdir(QString::fromStdString(stamp.snapshotFolder));
    }
    QStringList lines;
    for (const std::string& line : stamp.lines)
        lines.append(QString::fromStdString(line));
    chart1->setTitleLines(lines);

    chart1->clearSlot(kSlotPriceNow);
    chart1->addPoint(kSlotPriceNow, 0, price);
}

void TForm1::SetChartTitle(const QString& pairCaption)
{
    chart1->setTitleLines({QString::fromStdString(whatIfTitle(pairCaption.toStdString()))});
}

} // namespace pelmora
