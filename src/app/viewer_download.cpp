// SPDX-License-Identifier: GPL-3.0-or-later
// The download pair commands: both pictures from the picture server into
// trade.png and order.png, then into the picture boxes.
#include "viewer.h"

#include "chart1.h"
#include "download.h"
#include "pairs.h"
#include "picture_server.h"
#include "picture_server_dialog.h"
#include "pics.h"
#include "png.h"
#include "error.h"
#include "qt_base.h"

#include <QDialog>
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
    // The address as it stands at this moment: a new setting applies to the next command.
    const std::optional<std::string> usable = UsablePictureServer();
    if (!usable)
        return;
    const PairInfo& pair = *findPair(kind);
    // The what-if line shows while fetching; a failed download puts the
    // title back, so the window never names a pair whose pictures it lacks.
    const QStringList titleBefore = chart1->titleLines();
    SetChartTitle(qs(pair.text));
    const QString server = QString::fromStdString(*usable);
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

std::optional<std::string> TForm1::UsablePictureServer()
{
    const auto choose = [this] { return ChoosePictureServer(std::nullopt, settings_.configFile, settings_.pictureServer); };
    std::string problem = PictureServerProblem(choose());
    if (problem.empty())
        return CheckServerAddress(choose().address).address;
    PictureServerDialog dialog(settings_, localClock, this);
    dialog.setReason("Pelmora needs the address of the picture server before it can download pictures.");
    if (interaction_.execDialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    const PictureServerChoice now = choose();
    problem = PictureServerProblem(now);
    if (problem.empty())
        return CheckServerAddress(now.address).address;
    // The environment still names an address that cannot work.
    interaction_.showError(QString::fromStdString(problem));
    return std::nullopt;
}

void TForm1::PictureServer1Click(QObject*)
{
    PictureServerDialog dialog(settings_, localClock, this);
    interaction_.execDialog(dialog);
}

bool TForm1::DownloadPictures(const QString& tradesAddress, const QString& ordersAddress, std::int16_t kind)
{
    // The picture boxes hold no spare memory to give back here.
    // Both pictures are fetched and decoded before anything in the window
    // changes: a failure on the way leaves the old pair's pictures together.
    // What is shown and stored is what this command received, never a file
    // read back later, which another window in the same folder may have
    // replaced meanwhile.
    std::optional<PictureFile> tradesPicture = DownloadPicture("trade", "./", tradesAddress);
    if (!tradesPicture)
        return false;
    std::optional<PictureFile> ordersPicture = DownloadPicture("order", "./", ordersAddress);
    if (!ordersPicture)
        return false;

    // Set before any picture is read: the readers take their digit layout from it.
    state.PairKind = kind;
    ShowPicture(Form2->Trades, std::move(*tradesPicture));
    ShowPicture(Form2->Orders, std::move(*ordersPicture));
    ResetAnalysis();
    return true;
}

std::optional<PictureFile> TForm1::DownloadPicture(const QString& base, const QString& folder, const QString& address)
{
    const QDateTime now = localClock();
    const QString local = folder + base + ".png";
    const std::string file = QFile::encodeName(local).toStdString();

    // An old picture must not pass for the new one.
    QFile::remove(local);
    std::string failure;
    {
        const WaitCursor wait;
        DownloadOptions options;
        options.connectTimeout = settings_.downloadConnectTimeout;
        options.totalTimeout = settings_.downloadTotalTimeout;
        PictureDownload fetched = FetchPicture(address.toStdString(), toDateTime(now), options);
        if (fetched.failure.empty()) {
            const std::string written = WriteFileReplacing(file, fetched.png);
            if (written.empty()) {
                PictureFile picture;
                picture.picture = decodePng(fetched.png, quotedFileName(file));
                picture.png = std::move(fetched.png);
                picture.origin = PictureOrigin{SourceKind::Download, address.toStdString()};
                return picture;
            }
            failure = DownloadFailureText(address.toStdString(), written);
        } else {
            failure = std::move(fetched.failure);
        }
    }
    interaction_.showFailure(kDownloadFailed, QString::fromStdString(failure));
    return std::nullopt;
}

} // namespace pelmora
