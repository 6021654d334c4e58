// SPDX-License-Identifier: GPL-3.0-or-later
// The spreadsheet export and the chart picture save.
#include "viewer.h"

#include "chart1.h"
#include "error.h"
#include "pairs.h"
#include "sheet.h"
#include "xlsx_writer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QStandardPaths>
#include <QString>
#include <QUrl>

namespace pelmora {

namespace {

constexpr const char* kSavingFailed = "saving failed";
constexpr int kMaxSameSecondExports = 1000;

DateTime dateTimeOf(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime c = t.time();
    return {d.year(), d.month(), d.day(), c.hour(), c.minute(), c.second()};
}

// A new, empty file for one export: "Pelmora EUR_USD 2009-12-14 10-05-33.xlsx",
// with " (2)", " (3)"... when that name is taken. The file is made here, so
// two exports never pick the same name, even from two running programs.
QString ReserveExportFile(const QString& folder, std::int16_t pairKind, const QDateTime& time)
{
    if (!QDir().mkpath(folder))
        throw Error("Cannot create the folder \"" + QDir::toNativeSeparators(folder).toStdString() + "\"");
    const QString stem = folder + "/Pelmora " + QString::fromUtf8(sheetPrefixFor(pairKind)) +
                         time.toString("yyyy-MM-dd hh-mm-ss");
    for (int n = 1; n <= kMaxSameSecondExports; ++n) {
        const QString path = stem + (n == 1 ? QString() : QString(" (%1)").arg(n)) + ".xlsx";
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        if (!file.exists())
            throw Error("Cannot create the file \"" + QDir::toNativeSeparators(path).toStdString() +
                        "\": " + file.errorString().toStdString());
    }
    throw Error("Too many exports in the same second in \"" + QDir::toNativeSeparators(folder).toStdString() +
                "\"");
}

// A fresh drawing of the whole chart at its on-screen size over white. Only
// the chart's layers are drawn, not the widget: what is painted on the screen
// alone (the crosshair) stays out, and the screen is left as it is.
QImage RenderChart(QCustomPlot& chart)
{
    const QSize size = chart.size();
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, chart.toPixmap(size.width(), size.height(), 1.0));
    painter.end();
    return image;
}

// Writes beside the target and renames at the end, so a failed save leaves
// an earlier file of that name as it was.
void SavePng(const QImage& image, const QString& target)
{
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(file.errorString().toStdString());
    if (!image.save(&file, "PNG"))
        throw Error("Cannot encode the chart picture");
    if (!file.commit())
        throw Error(file.errorString().toStdString());
}

} // namespace

QString DefaultExportFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    return base + "/Pelmora";
}

void TForm1::SpeedButton1Click(QObject*)
{
    const QDateTime clickTime = localClock();
    // Every price is computed before a file exists: a bad text leaves nothing behind.
    const Sheet sheet = BuildSheet(
        state.profileSet, [this](int i, int dir) { return ColumnPrice(i, dir); }, state.basePrice,
        state.PairKind, dateTimeOf(clickTime));

    // Each export is a new workbook of its own; the spreadsheet application
    // the desktop chooses opens it, and the file stays for the user.
    const QString path = ReserveExportFile(exportFolder, state.PairKind, clickTime);
    try {
        WriteWorkbook(sheet, QFile::encodeName(path).toStdString());
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    interaction().openUrl(QUrl::fromLocalFile(path));
}

void TForm1::saveChart1Click(QObject*)
{
    try {
        // A cancel keeps the name chosen last, so the chart is saved there again.
        interaction().askSaveFile(SavePictureDialog1);
        if (SavePictureDialog1.fileName.isEmpty())
            return;
        // Appended always, also to a name that already ends in ".png".
        const QString target = SavePictureDialog1.fileName + ".png";
        SavePng(RenderChart(*chart1), target);
    } catch (...) {
        interaction().showError(kSavingFailed);
    }
}

} // namespace pelmora
