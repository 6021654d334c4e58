// SPDX-License-Identifier: GPL-3.0-or-later
// The download pair commands: both pictures from the picture server into
// trade.png and order.png, then into the picture boxes.
#include "app/main_window/viewer.h"

#include "chart/chart1.h"
#include "acquire/download.h"
#include "base/error.h"
#include "base/pairs.h"
#include "base/platform.h"
#include "base/picture_server.h"
#include "reading/png.h"
#include "app/dialogs/picture_server_dialog.h"
#include "app/shell/qt_base.h"
#include "app/shell/work_progress.h"
#include "base/write_target.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <filesystem>
#include <functional>
#include <system_error>

namespace pelmora {

namespace {

const char* const kDownloadFailed = "Download failed! Use \"Get Data -> From File\"";

// Runs on the download's thread and touches no widget. The picture at the
// address, fetched into memory, written to folder + base + ".png" and
// decoded from those same bytes, into `picture`; true then. A failed
// download says why in `failure`. A file that cannot be written is told in
// `unsaved` (the first only) and costs nothing else. A picture that does
// not decode raises the decoder's error.
bool DownloadPicture(const QString& base, const QString& folder, const QString& address,
                     const std::function<QDateTime()>& clock, const DownloadOptions& options,
                     std::optional<PictureFile>& picture, std::string& failure, WriteFailure& unsaved)
{
    const QDateTime now = clock();
    const std::string file = corePath(folder + base + ".png");

    // An old picture must not pass for the new one.
    std::error_code ignored;
    std::filesystem::remove(PathFromUtf8(file), ignored);
    PictureDownload fetched = FetchPicture(address.toStdString(), toDateTime(now), options);
    if (!fetched.failure.empty()) {
        failure = std::move(fetched.failure);
        return false;
    }
    // The picture in memory is what counts: a folder that takes no file
    // costs the copy on disk, not the download.
    if (WriteFailure written = WriteFileReplacing(file, fetched.png); written.failed() && !unsaved.failed())
        unsaved = std::move(written);
    PictureFile read;
    read.picture = decodePng(fetched.png, quotedFileName(file));
    read.png = std::move(fetched.png);
    read.origin = PictureOrigin{SourceKind::Download, address.toStdString()};
    picture = std::move(read);
    return true;
}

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
    PictureServerDialog dialog(settings_, localClock, interaction_, this);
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
    PictureServerDialog dialog(settings_, localClock, interaction_, this);
    interaction_.execDialog(dialog);
}

bool TForm1::DownloadPictures(const QString& tradesAddress, const QString& ordersAddress, std::int16_t kind)
{
    // The picture boxes hold no spare memory to give back here.
    // Both pictures are fetched and decoded before anything in the window
    // changes: a failure or a cancel on the way leaves the old pair's
    // pictures together. What is shown and stored is what this command
    // received, never a file read back later, which another window in the
    // same folder may have replaced meanwhile.
    const QString pairText = qs(findPair(kind)->text);
    struct Fetch {
        const char* base;
        QString address;
        QString what;
        std::optional<PictureFile> picture;
        std::string failure;
    };
    Fetch fetches[] = {{"trade", tradesAddress, "trades", {}, {}}, {"order", ordersAddress, "orders", {}, {}}};
    WriteFailure unsaved;
    DownloadOptions options;
    options.connectTimeout = settings_.downloadConnectTimeout;
    options.totalTimeout = settings_.downloadTotalTimeout;

    WorkProgress progress("Downloading " + pairText, this);
    runningDownload_ = &progress;
    const struct Ended {
        WorkProgress*& running;
        ~Ended() { running = nullptr; }
    } ended{runningDownload_};
    // The worker calls its own copy of the clock, never a member of the window.
    const std::function<QDateTime()> clock = localClock;
    progress.start([&](WorkProgress& work) {
        options.watch = &work.watch();
        for (Fetch& f : fetches) {
            work.setStep(QString("Fetching the %1 picture of %2 from\n%3").arg(f.what, pairText, f.address));
            if (!DownloadPicture(f.base, "./", f.address, clock, options, f.picture, f.failure, unsaved))
                return;
        }
    });
    interaction_.runProgress(progress);
    progress.waitForEnd();
    // A cancel changes nothing and needs no box.
    if (progress.cancelled())
        return false;
    // A picture that does not decode: the decoder's error, after the file was written.
    progress.rethrowError();
    for (const Fetch& f : fetches) {
        if (!f.failure.empty()) {
            interaction_.showFailure(kDownloadFailed, QString::fromStdString(f.failure));
            return false;
        }
    }

    // Set before any picture is read: the readers take their digit layout from it.
    document_.setPairKind(kind);
    document_.setPicture(PairDocument::Side::Trades, std::move(*fetches[0].picture));
    document_.setPicture(PairDocument::Side::Orders, std::move(*fetches[1].picture));
    ResetAnalysis();
    if (unsaved.failed())
        interaction_.showWarning(
            QString("The pictures were read, but they could not be saved in the folder \"%1\": %2.")
                .arg(QDir::toNativeSeparators(QDir::currentPath()), QString::fromStdString(unsaved.reason)),
            QString::fromStdString(unsaved.text));
    return true;
}

} // namespace pelmora
