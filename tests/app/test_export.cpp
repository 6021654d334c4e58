// SPDX-License-Identifier: GPL-3.0-or-later
// The spreadsheet export and the chart picture save, driven from the window.
#include "app_fixture.h"

#include "chart/chart1.h"
#include "locale_scope.h"
#include "reading/png.h"
#include "test_system.h"
#include "unprivileged_scope.h"
#include "workbook_reader.h"

#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <string>

namespace pelmora::testing {
namespace {

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

class ExportFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        prepare();
    }

    // A fresh window writes into the test's folder at 14 December 2009 10:05:33.
    void prepare()
    {
        ASSERT_TRUE(dir.isValid());
        form1().exportFolder = dir.filePath("exports");
        const QDateTime at(QDate(2009, 12, 14), QTime(10, 5, 33));
        form1().localClock = [at] { return at; };
    }

    void startWith(const FormatSettings& format)
    {
        start(format);
        prepare();
    }

    // The EUR/USD sample read and its price applied: profiles, basePrice, texts
    // with the window's decimal separator.
    void applySample()
    {
        const QChar separator = QChar::fromLatin1(format().decimalSeparator);
        document().setPicture(PairDocument::Side::Trades,
                             {loadPngFile(testPicture("eurusd_basic", "trades.png").toStdString()), {}, {}});
        document().setPicture(PairDocument::Side::Orders,
                             {loadPngFile(testPicture("eurusd_basic", "orders.png").toStdString()), {}, {}});
        document().setPairKind(1);
        widget<QLineEdit>("normOrder")->setText("300");
        widget<QLineEdit>("normTrade")->setText("150");
        widget<QLineEdit>("pipValue")->setText(QString("0.0001").replace('.', separator));
        widget<QLineEdit>("currentPrice")->setText(QString("1.2345").replace('.', separator));
        widget<QLineEdit>("currentPrice")->show();
        QTest::mouseDClick(widget<QLineEdit>("currentPrice"), Qt::LeftButton);
        ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
        ASSERT_EQ(document().priceApplied(), 1.2345);
    }

    void clickExport() { QTest::mouseClick(widget<QToolButton>("SpeedButton1"), Qt::LeftButton); }
    void clickSave() { QTest::mouseClick(widget<QToolButton>("saveChart1"), Qt::LeftButton); }

    // The workbook handed to the spreadsheet application last.
    test::Workbook handedOver()
    {
        if (interaction.urls.empty())
            throw std::runtime_error("nothing handed over");
        return test::ReadWorkbook(QFile::encodeName(interaction.urls.back().toLocalFile()).toStdString());
    }

    QStringList exportedFiles() const
    {
        return QDir(dir.filePath("exports")).entryList(QDir::Files, QDir::Name);
    }

    QString target(const char* name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

using Export = ExportFixture;
using SavePicture = ExportFixture;

TEST_F(Export, HandsANewWorkbookToTheSpreadsheetApplication)
{
    applySample();
    const ProfileSet& p = document().profiles();
    ASSERT_NE(p, ProfileSet{});
    // Changed after the price was applied: row 181 keeps basePrice, the rest follow the text.
    widget<QLineEdit>("currentPrice")->setText("1.2400");
    clickExport();

    ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    ASSERT_EQ(interaction.urls.size(), 1u);
    const QUrl url = interaction.urls.front();
    ASSERT_TRUE(url.isLocalFile());
    EXPECT_EQ(QFileInfo(url.toLocalFile()).absolutePath(), QDir(dir.filePath("exports")).absolutePath());
    EXPECT_EQ(QFileInfo(url.toLocalFile()).suffix(), "xlsx");

    const test::Workbook book = handedOver();
    EXPECT_EQ(book.sheetNames, std::vector<std::string>{"EUR_USD 10-05  14.12.09"});
    EXPECT_EQ(book.cell("A1")->value, "Price");
    EXPECT_NEAR(book.number("A2"), 1.24 + 0.03 * 179 / 180, 1e-12);  // column 179 of 300 pips
    EXPECT_NEAR(book.number("A360"), 1.24 - 0.03 * 179 / 180, 1e-12);
    EXPECT_EQ(book.number("A181"), 1.2345);
    EXPECT_EQ(book.cell("B181")->value, "Current Price");
    EXPECT_EQ(book.number("B180"), p.OrderBuyAbove[1]);
    EXPECT_EQ(book.number("E180"), p.TradeSellAbove[1]);
    EXPECT_EQ(book.number("B182"), p.OrderBuyBelow[1]);
    EXPECT_EQ(book.number("B2"), p.OrderBuyAbove[179] - p.OrderBuyAbove[178]);
    EXPECT_EQ(book.number("D360"), p.TradeBuyBelow[179] - p.TradeBuyBelow[178]);
    // Column F: the trades values' prices, in the trades picture's scale.
    EXPECT_EQ(book.cell("F1")->value, "Trades Price");
    EXPECT_NEAR(book.number("F2"), 1.24 + 0.015 * 179 / 180, 1e-12);  // of 150 pips
    EXPECT_NEAR(book.number("F360"), 1.24 - 0.015 * 179 / 180, 1e-12);
    EXPECT_EQ(book.number("F181"), 1.2345);
}

TEST_F(Export, BeforeAnyPairTheSheetIsTheTimeAlone)
{
    clickExport();
    ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    const test::Workbook book = handedOver();
    EXPECT_EQ(book.sheetNames, std::vector<std::string>{"10-05  14.12.09"});
    EXPECT_EQ(book.number("A181"), 0);
    EXPECT_EQ(book.number("B2"), 0);
    EXPECT_EQ(book.number("E360"), 0);
}

TEST_F(Export, NoApplicationForTheWorkbookIsReportedAndTheFileStays)
{
    interaction.desktopOpensUrls = false;
    clickExport();
    ASSERT_EQ(interaction.urls.size(), 1u);
    const QString path = interaction.urls.front().toLocalFile();
    ASSERT_EQ(interaction.errors.size(), 1u);
    EXPECT_EQ(interaction.errors.front(), "No spreadsheet application opened the workbook. It is saved as \"" +
                                              QDir::toNativeSeparators(path) + "\".");
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(Export, TwoExportsInOneMinuteMakeTwoFilesWithTheSameSheetName)
{
    applySample();
    clickExport();
    clickExport();
    ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    ASSERT_EQ(interaction.urls.size(), 2u);
    EXPECT_NE(interaction.urls[0], interaction.urls[1]);
    EXPECT_EQ(exportedFiles().size(), 2);  // the first one is still there
    EXPECT_EQ(test::ReadWorkbook(QFile::encodeName(interaction.urls[0].toLocalFile()).toStdString()).sheetNames,
              handedOver().sheetNames);
}

TEST_F(Export, TheModeDoesNotChangeTheCells)
{
    applySample();
    widget<RadioGroup>("analysisMode")->setItemIndex(0);
    clickExport();
    widget<RadioGroup>("analysisMode")->setItemIndex(1);
    clickExport();
    ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    ASSERT_EQ(interaction.urls.size(), 2u);
    const test::Workbook absolute = test::ReadWorkbook(QFile::encodeName(interaction.urls[0].toLocalFile()).toStdString());
    const test::Workbook incremental = handedOver();
    ASSERT_EQ(absolute.cells.size(), incremental.cells.size());
    for (const auto& [ref, cell] : absolute.cells)
        EXPECT_EQ(cell.value, incremental.cell(ref)->value) << ref;
}

TEST_F(Export, CommaLocaleReadsCommaTextsAndKeepsTheFilesFormatCode)
{
    startWith(FormatSettings{',', ':'});
    widget<QLineEdit>("normOrder")->setText("800");
    widget<QLineEdit>("pipValue")->setText("0,0001");
    widget<QLineEdit>("currentPrice")->setText("1,25");
    clickExport();
    ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    const test::Workbook book = handedOver();
    EXPECT_NEAR(book.number("A2"), 1.25 + 0.08 * 179 / 180, 1e-12);
    EXPECT_NEAR(book.number("A360"), 1.25 - 0.08 * 179 / 180, 1e-12);
    // Format codes in a workbook always use "."; a comma locale shows 0,0000.
    const test::CellStyle& style = book.styles.at(static_cast<std::size_t>(book.cell("A2")->style));
    EXPECT_EQ(style.numberFormat, "0.0000");
}

// Under a decimal-comma locale, set for the process as the application sets
// it, the workbook holds the same parts as under the C locale: every number
// in its XML keeps the point.
TEST_F(Export, CommaLocaleWritesTheSameWorkbook)
{
    applySample();
    clickExport();
    {
        const test::LocaleScope comma(test::kCommaLocale);
        if (!comma.ok())
            GTEST_SKIP() << test::kCommaLocale << " is not available";
        startWith(FormatSettings{',', '.'});
        applySample();
        clickExport();
    }
    ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    ASSERT_EQ(interaction.urls.size(), 2u);
    EXPECT_EQ(test::PartsDiffer(QFile::encodeName(interaction.urls[0].toLocalFile()).toStdString(),
                                QFile::encodeName(interaction.urls[1].toLocalFile()).toStdString()),
              "");
    const test::Workbook book = handedOver();
    EXPECT_EQ(book.number("A181"), 1.2345);
    EXPECT_NEAR(book.number("A2"), 1.2345 + 0.03 * 179 / 180, 1e-12);
    EXPECT_EQ(book.column(1)->width, 7.7109375);  // "1.2643" and the margins
}

TEST_F(Export, FailuresLeaveNoWorkbook)
{
    struct Case {
        const char* what;
        const char* price;
        bool folderIsAFile;
        QString message;
    };
    const Case cases[] = {
        {"bad price text", "abc", false, "'abc' is not a valid floating point value"},
        {"folder cannot be made", "1.25", true, "Cannot create the folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startWith(FormatSettings{'.', ':'});
        interaction.errors.clear();
        widget<QLineEdit>("currentPrice")->setText(c.price);
        if (c.folderIsAFile) {
            QFile blocker(dir.filePath("blocker"));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            form1().exportFolder = dir.filePath("blocker/exports");
        }
        clickExport();
        ASSERT_EQ(interaction.errors.size(), 1u);
        EXPECT_TRUE(interaction.errors.front().startsWith(c.message)) << interaction.errors.front().toStdString();
        EXPECT_TRUE(interaction.urls.empty());
        EXPECT_TRUE(exportedFiles().isEmpty());
    }
}

// --- the chart picture ---

QByteArray fileStart(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(8) : QByteArray();
}

TEST_F(SavePicture, AppendsPngToTheChosenNameAlways)
{
    const std::pair<const char*, const char*> cases[] = {{"chart", "chart.png"}, {"chart.png", "chart.png.png"}};
    for (const auto& [chosen, written] : cases) {
        SCOPED_TRACE(chosen);
        interaction.saveAnswers.push_back({{}, target(chosen)});
        clickSave();
        EXPECT_TRUE(interaction.errors.empty());
        EXPECT_EQ(fileStart(target(written)), kPngSignature);
        const QImage saved(target(written));
        EXPECT_EQ(saved.size(), widget<Chart1>("chart1")->size());
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), (QStringList{"chart.png", "chart.png.png"}));
}

// A cancel writes nothing, before and after a save under a chosen name.
TEST_F(SavePicture, CancelSavesNothing)
{
    interaction.saveAnswers.push_back({{}, std::nullopt});
    clickSave();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    interaction.saveAnswers.push_back({{}, target("chart")});
    clickSave();
    {
        QFile f(target("chart.png"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("kept as it is");
    }
    interaction.saveAnswers.push_back({{}, std::nullopt});
    clickSave();
    EXPECT_TRUE(interaction.errors.empty());
    EXPECT_EQ(fileStart(target("chart.png")), QByteArray("kept as "));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"chart.png"});
}

#ifdef _WIN32
// Windows ignores a folder's read-only attribute and has no users to drop
// to; a read-only picture stays as it was, a writable one is saved over.
TEST_F(SavePicture, ReadOnlyPictureStaysAWritableOneIsSavedOver)
{
    if (const std::string why = test::ReadOnlyFilesStay(test::Utf8Path(dir.path().toStdString())); !why.empty())
        GTEST_SKIP() << why;
    const QString writable = target("writable.png");
    const QString locked = target("locked.png");
    for (const QString& name : {writable, locked}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner));
    interaction.saveAnswers.push_back({{}, target("writable")});
    clickSave();
    EXPECT_TRUE(interaction.errors.empty());
    interaction.saveAnswers.push_back({{}, target("locked")});
    clickSave();
    EXPECT_EQ(interaction.errors, std::vector<QString>{"saving failed"});
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QImage saved(writable);
    EXPECT_EQ(saved.size(), widget<Chart1>("chart1")->size());
    EXPECT_EQ(fileStart(locked), QByteArray("earlier"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), (QStringList{"locked.png", "writable.png"}));
}
#else
// A writable picture in a folder that takes no new files is saved over in
// place; where the file is not writable either, it stays as it was.
TEST_F(SavePicture, ReadOnlyFolderSavesOverAWritableFile)
{
    const QString folder = dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString writable = folder + "/writable.png";
    const QString locked = folder + "/locked.png";
    for (const QString& name : {writable, locked}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    ::chmod(QFile::encodeName(writable).constData(), 0666);
    ::chmod(QFile::encodeName(locked).constData(), 0444);
    {
        const test::UnprivilegedScope user;
        if (!user.active())
            GTEST_SKIP() << user.reason();
        interaction.saveAnswers.push_back({{}, folder + "/writable"});
        clickSave();
        EXPECT_TRUE(interaction.errors.empty());
        interaction.saveAnswers.push_back({{}, folder + "/locked"});
        clickSave();
        EXPECT_EQ(interaction.errors, std::vector<QString>{"saving failed"});
    }
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    const QImage saved(writable);
    EXPECT_EQ(saved.size(), widget<Chart1>("chart1")->size());
    EXPECT_EQ(fileStart(locked), QByteArray("earlier"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), (QStringList{"locked.png", "writable.png"}));
}
#endif

// The fixed line first; below it the file and the system's reason.
TEST_F(SavePicture, UnwritableTargetSaysSavingFailedAndWhy)
{
    interaction.saveAnswers.push_back({{}, target("no such folder/chart")});
    clickSave();
    EXPECT_EQ(interaction.errors, std::vector<QString>{"saving failed"});
    ASSERT_EQ(interaction.errorDetails.size(), 1u);
#ifdef _WIN32
    // Named as Windows writes it, in its own words.
    EXPECT_TRUE(interaction.errorDetails[0].startsWith(
        "Cannot write \"" + QDir::toNativeSeparators(target("no such folder/chart.png")) + "\": "))
        << interaction.errorDetails[0].toStdString();
#else
    EXPECT_EQ(interaction.errorDetails[0],
              "Cannot write \"" + target("no such folder/chart.png") + "\": No such file or directory");
#endif
    EXPECT_FALSE(QFileInfo::exists(target("no such folder")));
}

#ifdef _WIN32
// A folder or a device's reserved name (NUL.png is the device NUL in any
// folder) is never written; Windows has no FIFOs, and the links QFile makes
// there are shortcuts, which the save dialog follows itself.
TEST_F(SavePicture, TargetThatIsNoRegularFileIsRefused)
{
    ASSERT_TRUE(QDir().mkdir(target("folder.png")));
    for (const char* name : {"folder", "NUL", "nul"}) {
        SCOPED_TRACE(name);
        interaction.errors.clear();
        interaction.errorDetails.clear();
        interaction.saveAnswers.push_back({{}, target(name)});
        clickSave();
        EXPECT_EQ(interaction.errors, std::vector<QString>{"saving failed"});
        ASSERT_EQ(interaction.errorDetails.size(), 1u);
        EXPECT_TRUE(interaction.errorDetails[0].startsWith(
            "Cannot write \"" + QDir::toNativeSeparators(target(name)) + ".png\": "))
            << interaction.errorDetails[0].toStdString();
    }
    EXPECT_TRUE(QFileInfo(target("folder.png")).isDir());
    EXPECT_TRUE(QDir(target("folder.png")).isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{});
}
#else
// A FIFO, a folder or a device under the name is never replaced; a link to
// a picture is saved through and stays a link.
TEST_F(SavePicture, TargetThatIsNoRegularFileIsRefusedALinkIsFollowed)
{
    const QByteArray fifo = QFile::encodeName(target("fifo.png"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(target("folder.png")));
    // The device numbers of /dev/null, made here: never the real node.
    const QByteArray device = QFile::encodeName(target("device.png"));
    const bool haveDevice = ::mknod(device.constData(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    for (const char* name : {"fifo", "folder", "device"}) {
        SCOPED_TRACE(name);
        if (std::string(name) == "device" && !haveDevice)
            continue;  // no CAP_MKNOD here
        interaction.errors.clear();
        interaction.errorDetails.clear();
        interaction.saveAnswers.push_back({{}, target(name)});
        clickSave();
        EXPECT_EQ(interaction.errors, std::vector<QString>{"saving failed"});
        ASSERT_EQ(interaction.errorDetails.size(), 1u);
        EXPECT_TRUE(interaction.errorDetails[0].startsWith("Cannot write \"" + target(name) + ".png\": "))
            << interaction.errorDetails[0].toStdString();
    }
    const QFileInfo fifoInfo(target("fifo.png"));
    EXPECT_FALSE(fifoInfo.isFile());
    EXPECT_TRUE(fifoInfo.exists());
    EXPECT_TRUE(QFileInfo(target("folder.png")).isDir());
    EXPECT_TRUE(QDir(target("folder.png")).isEmpty());

    {
        QFile real(target("real.png"));
        ASSERT_TRUE(real.open(QIODevice::WriteOnly));
        real.write("earlier");
    }
    // The earlier file's permissions stay.
    ::chmod(QFile::encodeName(target("real.png")).constData(), 0640);
    ASSERT_TRUE(QFile::link(target("real.png"), target("link.png")));
    interaction.errors.clear();
    interaction.saveAnswers.push_back({{}, target("link")});
    clickSave();
    EXPECT_TRUE(interaction.errors.empty());
    EXPECT_TRUE(QFileInfo(target("link.png")).isSymLink());
    EXPECT_EQ(fileStart(target("real.png")), kPngSignature);
    struct stat real {};
    ASSERT_EQ(::stat(QFile::encodeName(target("real.png")).constData(), &real), 0);
    EXPECT_EQ(real.st_mode & 0777, 0640u);

    // A link to no file yet: the picture appears where it leads.
    ASSERT_TRUE(QFile::link(target("new.png"), target("dangling.png")));
    interaction.saveAnswers.push_back({{}, target("dangling")});
    clickSave();
    EXPECT_TRUE(interaction.errors.empty());
    EXPECT_TRUE(QFileInfo(target("dangling.png")).isSymLink());
    EXPECT_EQ(fileStart(target("new.png")), kPngSignature);
}
#endif

// Pixels of two same-sized pictures whose colours differ by more than a shade.
int differingPixels(const QImage& a, const QImage& b)
{
    EXPECT_EQ(a.size(), b.size());
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int row = 0; row < std::min(x.height(), y.height()); ++row) {
        for (int col = 0; col < std::min(x.width(), y.width()); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            const int shade = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                        std::abs(qBlue(p) - qBlue(q))});
            count += shade > 48 ? 1 : 0;
        }
    }
    return count;
}

TEST_F(SavePicture, ShowsTheChartWithoutTheCrosshair)
{
    showMain();
    applySample();
    Chart1& chart = *widget<Chart1>("chart1");
    chart.replot();
    QCoreApplication::processEvents();

    interaction.saveAnswers.push_back({{}, target("plain")});
    clickSave();
    const QImage plain(target("plain.png"));
    ASSERT_FALSE(plain.isNull());
    // What the screen shows, less what only the widget paints. Text and
    // antialiased edges may differ slightly between the screen's cached
    // drawing and a fresh one.
    const int area = plain.width() * plain.height();
    EXPECT_LT(differingPixels(plain, chart.grab().toImage()), area / 500);

    const QPoint at = chart.plotRect().center();
    // Sent straight to the chart: a move to where the cursor already is (an
    // earlier test, a repeated run) never reaches a widget through QTest.
    QMouseEvent move(QEvent::MouseMove, at, chart.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &move);
    ASSERT_EQ(form1().crossX, at.x());
    // On the screen the two lines cross the plot.
    ASSERT_GT(differingPixels(plain, chart.grab().toImage()), chart.plotRect().height());

    interaction.saveAnswers.push_back({{}, target("crossed")});
    clickSave();
    EXPECT_TRUE(interaction.errors.empty());
    EXPECT_EQ(QImage(target("crossed.png")), plain);
    // The save is a drawing of the chart: the crosshair is erased from the
    // screen and forgotten, so the next move shows one crosshair, not two.
    EXPECT_EQ(form1().crossX, -1);
    EXPECT_TRUE(chart.xorLinesShown().empty());
    const QPoint next = at + QPoint(5, 5);
    QMouseEvent again(QEvent::MouseMove, next, chart.mapToGlobal(next), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &again);
    EXPECT_EQ(chart.xorLinesShown().size(), 1u);
}

// The real save dialog takes a name that exists without a question: the
// chart goes under that name with ".png" appended, which it never sees.
TEST(SaveDialog, AsksNothingAboutAnExistingName)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("chart");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    FileDialogState state{.title = {}, .defaultSuffix = {}, .filter = "Portable Network Graphics (*.png)",
                          .fileName = existing};
    bool asked = false;
    bool dialogSeen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialogSeen = true;
        // A question would open inside accept(): note it and say no.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = true;
                box->reject();
            }
        });
        static_cast<QDialog*>(dialog)->accept();  // the dialog's own accept, with its checks
        if (dialog->isVisible())
            dialog->reject();
    });
    // Nothing may keep the test waiting on a modal window.
    QTimer::singleShot(10'000, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    DesktopInteraction desktop;
    const bool confirmed = desktop.askSaveFile(state);
    ASSERT_TRUE(dialogSeen);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(QFileInfo(state.fileName), QFileInfo(existing));
}

} // namespace
} // namespace pelmora::testing
