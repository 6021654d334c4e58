// SPDX-License-Identifier: GPL-3.0-or-later
// The download pair commands: both pictures from the picture server into
// trade.png and order.png, then into the picture boxes.
#include "viewer.h"

#include "chart1.h"
#include "download.h"
#include "pairs.h"
#include "pics.h"
#include "qt_base.h"

#include <QFile>
#include <QGuiApplication>
#include <QtGlobal>

namespace pelmora {

namespace {

const char* const kDownloadFailed = "Download failed! Use \"Get Data -> From File\"";

// The download blocks the window; the cursor says so until it is over,
// however it ends.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

void TForm1::EuroUS1Click(QObject*) { DownloadCommand(1); }
void TForm1::USDJPY1Click(QObject*) { DownloadCommand(2); }
void TForm1::USDCAD1Click(QObject*) { DownloadCommand(3); }
void TForm1::USDCHF1Click(QObject*) { DownloadCommand(4); }
void TForm1::EURGBP1Click(QObject*) { DownloadCommand(5); }

void TForm1::DownloadCommand(std::int16_t kind)
{
    const PairInfo& pair = *findPair(kind);
    // The what-if line shows while fetching; a failed download puts the
    // title back, so the window never names a pair whose pictures it lacks.
    const QStringList titleBefore = chart1->titleLines();
    SetChartTitle(qs(pair.text));
    const QString server = QString::fromStdString(settings_.pictureServer);
    bool downloaded = false;
    try {
        downloaded = DownloadPictures(server + qs(pair.tradesPath()), server + qs(pair.ordersPath()), kind);
    } catch (...) {
        chart1->setTitleLines(titleBefore);
        throw;
    }
    if (!downloaded) {
        chart1->setTitleLines(titleBefore);
        return;
    }
    ApplyScales();
    ShowPriceRead();
}

bool TForm1::DownloadPictures(const QString& tradesAddress, const QString& ordersAddress, std::int16_t kind)
{
    // The picture boxes hold no spare memory to give back here.
    // Both pictures are fetched and decoded before anything in the window
    // changes: a failure on the way leaves the old pair's pictures together.
    const std::optional<QString> trades = DownloadPicture("trade", "./", tradesAddress);
    if (!trades)
        return false;
    const std::optional<QString> orders = DownloadPicture("order", "./", ordersAddress);
    if (!orders)
        return false;
    PictureFile tradesPicture = DecodePicture(*trades, tradesAddress);
    PictureFile ordersPicture = DecodePicture(*orders, ordersAddress);

    // Set before any picture is read: the readers take their digit layout from it.
    state.PairKind = kind;
    ShowPicture(Form2->Trades, std::move(tradesPicture));
    ShowPicture(Form2->Orders, std::move(ordersPicture));
    ResetAnalysis();
    return true;
}

std::optional<QString> TForm1::DownloadPicture(const QString& base, const QString& folder, const QString& address)
{
    const QDateTime now = localClock();
    const QString local = folder + base + ".png";
    const std::string request = RequestAddress(address.toStdString(), toDateTime(now));
    const std::string file = QFile::encodeName(local).toStdString();

    // An old picture must not pass for the new one.
    QFile::remove(local);
    {
        const WaitCursor wait;
        DownloadOptions options;
        options.connectTimeout = settings_.downloadConnectTimeout;
        options.totalTimeout = settings_.downloadTotalTimeout;
        const DownloadResult result = DownloadToFile(request, file, options);
        // The transfer's own result decides: an old file that could not be
        // deleted must not pass for the new picture.
        if (result.ok && FileReadable(file))
            return local;
        qWarning("Download of %s failed: %s", request.c_str(),
                 result.ok ? "the file cannot be read" : result.error.c_str());
    }
    interaction_.showError(kDownloadFailed);
    return std::nullopt;
}

} // namespace pelmora
