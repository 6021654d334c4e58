// SPDX-License-Identifier: GPL-3.0-or-later
// The download pair commands: both pictures from the picture server into
// trade.png and order.png, then into the picture boxes.
#include "viewer.h"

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
    SetChartTitle(qs(pair.text));
    // Set before any picture is read: the readers take their digit layout from it.
    state.PairKind = kind;
    const QString server = QString::fromStdString(settings_.pictureServer);
    if (!DownloadPictures(server + qs(pair.tradesPath()), server + qs(pair.ordersPath())))
        return;
    ApplyScales();
    ShowPriceRead();
}

bool TForm1::DownloadPictures(const QString& tradesAddress, const QString& ordersAddress)
{
    // The picture boxes hold no spare memory to give back here.
    const std::optional<QString> trades = DownloadPicture("trade", "./", tradesAddress);
    if (!trades)
        return false;
    LoadPicture(Form2->Trades, *trades);
    const std::optional<QString> orders = DownloadPicture("order", "./", ordersAddress);
    if (!orders)
        return false;
    LoadPicture(Form2->Orders, *orders);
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
        if (!result.ok)
            qWarning("Download of %s failed: %s", request.c_str(), result.error.c_str());
    }
    if (FileReadable(file))
        return local;
    interaction_.showError(kDownloadFailed);
    return std::nullopt;
}

} // namespace pelmora
