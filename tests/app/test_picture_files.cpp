// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_fixture.h"

#include "reading/png.h"

#include <QCheckBox>
#include <QFile>
#include <QDir>
#include <QTemporaryDir>

namespace pelmora::testing {
namespace {


class PictureFiles : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        trades = testPicture("eurusd_basic", "trades.png");
        orders = testPicture("eurusd_basic", "orders.png");
        tradesPicture = loadPngFile(trades.toStdString());
        ordersPicture = loadPngFile(orders.toStdString());
        ASSERT_NE(tradesPicture, ordersPicture);
    }

    void answer(std::optional<QString> tradesFile, std::optional<QString> ordersFile)
    {
        interaction.openAnswers.push_back({kTradesTitle, std::move(tradesFile)});
        interaction.openAnswers.push_back({kOrdersTitle, std::move(ordersFile)});
    }

    QString trades;
    QString orders;
    Picture tradesPicture;
    Picture ordersPicture;
};

TEST_F(PictureFiles, BothFilesChosenAreLoadedAndTheWindowShown)
{
    answer(trades, orders);
    trigger(action("USDCAD2"));
    EXPECT_EQ(document().pairKind(), 3);
    EXPECT_EQ(document().trades().picture, tradesPicture);
    EXPECT_EQ(document().orders().picture, ordersPicture);
    EXPECT_TRUE(pictureBox("Trades")->isEnabled());
    EXPECT_TRUE(pictureBox("Orders")->isEnabled());
    EXPECT_TRUE(form2().isVisible());
    EXPECT_FALSE(widget<QCheckBox>("originalPics")->isChecked());
    EXPECT_EQ(interaction.openTitles, (std::vector<QString>{kTradesTitle, kOrdersTitle}));
    EXPECT_TRUE(interaction.errors.empty());
}

// A cancel is a picture not chosen, wherever it comes: the message, the
// command ends, the program runs on, and nothing loads from the cancelled
// request (the name kept from the last choice included).
TEST_F(PictureFiles, CancelEndsTheCommandAndLoadsNothingFromIt)
{
    struct Case {
        const char* what;
        bool earlierCommand;  // a file command chose both pictures before
        bool tradesChosen;    // else the first request is cancelled
    };
    const Case cases[] = {
        {"first request of the run cancelled", false, false},
        {"orders request cancelled", false, true},
        {"later command, trades request cancelled", true, false},
        {"later command, orders request cancelled", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(FormatSettings{'.', ':'});
        interaction.errors.clear();
        interaction.openTitles.clear();
        showMain();
        if (c.earlierCommand) {
            answer(orders, trades);  // swapped, so a reload would show
            trigger(action("EURUSD1"));
            widget<QLineEdit>("currentPrice")->setText("edited");
        }
        const Picture tradesBefore = document().trades().picture;
        const Picture ordersBefore = document().orders().picture;
        const QString priceBefore = widget<QLineEdit>("currentPrice")->text();
        interaction.errors.clear();
        interaction.openTitles.clear();

        if (c.tradesChosen)
            answer(trades, std::nullopt);
        else
            interaction.openAnswers.push_back({kTradesTitle, std::nullopt});
        trigger(action("USDCHF2"));

        EXPECT_EQ(interaction.errors, std::vector<QString>{"File was not chosen! Termination!"});
        EXPECT_EQ(interaction.openTitles.size(), c.tradesChosen ? 2u : 1u);
        EXPECT_TRUE(form1().isVisible());
        // A trades picture chosen by this command stays, as after a failed orders load.
        EXPECT_EQ(document().trades().picture, c.tradesChosen ? tradesPicture : tradesBefore);
        EXPECT_EQ(document().orders().picture, ordersBefore);
        EXPECT_EQ(pictureBox("Orders")->isEnabled(), c.earlierCommand);
        EXPECT_EQ(widget<QLineEdit>("currentPrice")->text(), priceBefore);
    }
}

TEST_F(PictureFiles, FileThatIsNoPngIsReportedAndTheBoxKeepsItsPicture)
{
    answer(trades, orders);
    trigger(action("EURUSD1"));

    QTemporaryDir dir;
    const QString bogus = dir.filePath("fake.png");
    {
        QFile f(bogus);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("This is a text, not a picture.\n");
    }
    // The decoder's words for the file named as the system writes it.
    QString decoderError;
    try {
        loadPngFile(QDir::toNativeSeparators(bogus).toStdString());
    } catch (const std::exception& e) {
        decoderError = QString::fromUtf8(e.what());
    }
    ASSERT_FALSE(decoderError.isEmpty());

    form2().hide();
    interaction.openAnswers.push_back({kTradesTitle, bogus});
    trigger(action("USDGBP1"));
    EXPECT_EQ(interaction.errors, std::vector<QString>{decoderError});
    EXPECT_EQ(document().trades().picture, tradesPicture);
    EXPECT_EQ(document().orders().picture, ordersPicture);
    // The command stopped at the failed load: no orders request, no window.
    EXPECT_EQ(interaction.openTitles.size(), 3u);
    EXPECT_FALSE(form2().isVisible());
}

// The orders load fails: the trades picture loaded a step before stays, the
// orders box keeps its picture and the command goes no further.
TEST_F(PictureFiles, FailedOrdersLoadKeepsTheTradesPictureJustLoaded)
{
    answer(trades, orders);
    trigger(action("EURUSD1"));
    form2().hide();

    const QString newTrades = testPicture("usdjpy_basic", "trades.png");
    const Picture newTradesPicture = loadPngFile(newTrades.toStdString());
    ASSERT_NE(newTradesPicture, tradesPicture);
    answer(newTrades, QString(PELMORA_TEST_DATA) + "/no/such/orders.png");
    trigger(action("USD1"));

    ASSERT_EQ(interaction.errors.size(), 1u);
    EXPECT_TRUE(interaction.errors[0].contains(QDir::toNativeSeparators("no/such/orders.png")))
        << interaction.errors[0].toStdString();
    EXPECT_EQ(document().trades().picture, newTradesPicture);
    EXPECT_EQ(document().orders().picture, ordersPicture);
    EXPECT_FALSE(form2().isVisible());
    EXPECT_EQ(document().pairKind(), 2);
}

TEST_F(PictureFiles, MissingFileIsReportedLikeABadOne)
{
    interaction.openAnswers.push_back({kTradesTitle, QString(PELMORA_TEST_DATA) + "/no/such/file.png"});
    trigger(action("EURUSD1"));
    ASSERT_EQ(interaction.errors.size(), 1u);
    EXPECT_FALSE(interaction.errors[0].isEmpty());
    EXPECT_FALSE(pictureBox("Trades")->isEnabled());
}

// The box shows the stored colours (0x00BBGGRR) and follows writes to them.
TEST_F(PictureFiles, BoxShowsItsPictureAndRepaintsAfterAWrite)
{
    Picture p(3, 2);
    p.setPixel(0, 0, 0x0000FF);  // red
    p.setPixel(1, 0, 0x00FF00);  // green
    p.setPixel(2, 0, 0xFF0000);  // blue
    PictureBox* box = pictureBox("Trades");
    document().setPicture(PairDocument::Side::Trades, {p, {}, {}});
    form2().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form2()));

    QImage shown = box->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(0, 0)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shown.pixel(1, 0)), QColor(0, 255, 0));
    EXPECT_EQ(QColor(shown.pixel(2, 0)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(shown.pixel(0, 1)), QColor(255, 255, 255));

    document().pixels(PairDocument::Side::Trades).setPixel(0, 1, 0x008080);  // olive, as a reader repaints a grey edge
    document().picturesRepainted();
    shown = box->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(0, 1)), QColor(128, 128, 0));
}

} // namespace
} // namespace pelmora::testing
