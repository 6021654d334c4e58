// SPDX-License-Identifier: GPL-3.0-or-later
// The spreadsheet export and the chart picture save.
#include "app/main_window/viewer.h"

#include "chart/chart1.h"
#include "base/error.h"
#include "base/pairs.h"
#include "export/sheet.h"
#include "app/shell/picture_save.h"
#include "app/shell/qt_base.h"
#include "export/xlsx_writer.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QStandardPaths>
#include <QString>
#include <QUrl>

namespace pelmora {

namespace {

constexpr int kMaxSameSecondExports = 1000;

// A new, empty file for one export: "Pelmora EUR_USD 2009-12-14 10-05-33.xlsx",
// with " (2)", " (3)"... when that name is taken. The file is made here, so
// two exports never pick the same name, even from two running programs.
QString ReserveExportFile(const QString& folder, std::int16_t pairKind, const DateTime& time)
{
    if (!QDir().mkpath(folder))
        throw Error("Cannot create the folder \"" + QDir::toNativeSeparators(folder).toStdString() + "\"");
    const QString stem = folder + "/Pelmora " + qs(sheetPrefixFor(pairKind)) +
                         qs(std::to_string(time.year) + formatDateTime("-mm-dd hh-nn-ss", time, FormatSettings{}));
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
    // Pictures from the history carry the time they were taken.
    const DateTime clickTime = toDateTime(document_.snapshotTime().value_or(localClock()));
    // Every price is computed before a file exists: a bad text leaves nothing behind.
    const SheetPrices prices{
        [this](int i, int dir) { return ColumnPrice(normOrder->text().toStdString(), i, dir); },
        [this](int i, int dir) { return ColumnPrice(normTrade->text().toStdString(), i, dir); },
    };
    const Sheet sheet =
        BuildSheet(document_.profiles(), prices, document_.priceApplied(), document_.pairKind(), clickTime);

    // Each export is a new workbook of its own; the spreadsheet application
    // the desktop chooses opens it, and the file stays for the user.
    const QString path = ReserveExportFile(exportFolder, document_.pairKind(), clickTime);
    try {
        WriteWorkbook(sheet, corePath(path));
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    if (!interaction_.openUrl(QUrl::fromLocalFile(path)))
        throw Error("No spreadsheet application opened the workbook. It is saved as \"" +
                    QDir::toNativeSeparators(path).toStdString() + "\".");
}

void TForm1::saveChart1Click(QObject*)
{
    SavePictureAs(interaction_, SavePictureDialog1, [this] { return chart1->drawToImage(); });
}

} // namespace pelmora
