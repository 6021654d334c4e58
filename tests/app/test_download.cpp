// SPDX-License-Identifier: GPL-3.0-or-later
// The download pair commands against a real picture server on loopback that
// serves the example pictures at their paths.
#include "app_fixture.h"

#include "chart1.h"
#include "example_pairs.h"
#include "loopback_server.h"
#include "pairs.h"
#include "png.h"
#include "series_slots.h"
#include "served_pictures.h"
#include "unprivileged_scope.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScrollBar>

#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

namespace pelmora::testing {
namespace {

const QString kDownloadFailed = "Download failed! Use \"Get Data -> From File\"";
const std::string kQuery = "?0303140509";  // the clock below: 3 March, 14:05:09

struct Answer {
    int status = 200;
    std::string body;
};

class Download : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The pictures land in the working folder: a fresh one.
        ASSERT_TRUE(work.isValid());
        for (const auto& [path, body] : examplePictures(PELMORA_EXAMPLES))
            answers[path] = {200, body};
    }

    void TearDown() override
    {
        server.stop();
        AppFixture::TearDown();
    }

    // Starts the server with the answers as they now stand, and a fresh pair
    // of windows that download from it.
    void serve()
    {
        server.http().Get(R"(/resources/trastats/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            const auto a = answers.find(req.path);
            if (a == answers.end()) {
                res.status = 404;
                return;
            }
            res.status = a->second.status;
            res.set_content(a->second.body, "image/png");
        });
        server.start();
        settings.pictureServer = server.base();
        settings.downloadConnectTimeout = std::chrono::seconds(5);
        settings.downloadTotalTimeout = std::chrono::seconds(20);
        start(FormatSettings{'.', ':'});
        form1().localClock = [] { return QDateTime(QDate(2024, 3, 3), QTime(14, 5, 9)); };
    }

    const test::ExamplePair& example(std::int16_t kind)
    {
        for (const test::ExamplePair& e : examples)
            if (e.pair->kind == kind)
                return e;
        throw std::logic_error("no example pair");
    }

    Picture examplePicture(const std::string& path)
    {
        return loadPngFile(std::string(PELMORA_EXAMPLES) + path);
    }

    bool priceShown() { return !form1().currentPrice->isHidden() && !form1().Label3->isHidden(); }

    WorkingFolder work;
    std::map<std::string, Answer> answers;
    test::LoopbackServer server;
    const std::vector<test::ExamplePair> examples = test::examplePairs();
};

class DownloadCommands : public Download, public ::testing::WithParamInterface<std::int16_t> {};

TEST_P(DownloadCommands, FetchReadAndShowThePairsPrice)
{
    const test::ExamplePair& e = example(GetParam());
    const PairInfo& pair = *e.pair;
    serve();
    QAction* item = form1().findChild<QAction*>(QString::fromUtf8(pair.downloadItem.data(), pair.downloadItem.size()));
    trigger(item);

    EXPECT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    EXPECT_EQ(server.targets(), (std::vector<std::string>{pair.tradesPath() + kQuery, pair.ordersPath() + kQuery}));
    EXPECT_EQ(form1().chart1->titleLines(),
              QStringList{"What if price will rise?   " + QString::fromUtf8(pair.text.data(), pair.text.size())});
    EXPECT_EQ(form1().state.PairKind, pair.kind);
    EXPECT_EQ(form1().normTrade->text().toInt(), e.scaleTrades);
    EXPECT_EQ(form1().normOrder->text().toInt(), e.scaleOrders);
    EXPECT_EQ(form1().normOrder->text().size(), 3);
    EXPECT_EQ(form1().zoomChart->maximum(), std::max(e.scaleTrades, e.scaleOrders));
    EXPECT_TRUE(form1().button1->isEnabled());
    EXPECT_EQ(form1().pipValue->text().toStdString(), pipSizeText(pair.kind, FormatSettings{}));
    EXPECT_EQ(form1().currentPrice->text().toStdString(), e.currentPriceText);
    EXPECT_TRUE(priceShown());
    EXPECT_FALSE(form2().isVisible());
    EXPECT_EQ(form2().Trades->picture(), examplePicture(pair.tradesPath()));
    EXPECT_EQ(form2().Orders->picture(), examplePicture(pair.ordersPath()));
    EXPECT_TRUE(form2().Trades->isEnabled());
    EXPECT_TRUE(form2().Orders->isEnabled());
    // Relative names: the files are in the working folder, as served.
    EXPECT_EQ(readFile(work.filePath("trade.png")), answers.at(pair.tradesPath()).body);
    EXPECT_EQ(readFile(work.filePath("order.png")), answers.at(pair.ordersPath()).body);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Pairs, DownloadCommands, ::testing::Values(1, 2, 3, 4, 5),
                         [](const auto& row) { return std::string(findPair(row.param)->code); });

TEST_F(Download, RepeatedCommandReplacesTheFilesAndResetsTheAnalysis)
{
    serve();
    trigger(form1().USDJPY1);
    form1().chart1->addPoint(kSlotTradeBuyers, 5, 1.5);
    trigger(form1().EuroUS1);
    EXPECT_TRUE(interaction.errors.empty());
    EXPECT_EQ(form1().chart1->pointCount(kSlotTradeBuyers), 0);
    EXPECT_EQ(form1().state.PairKind, 1);
    EXPECT_EQ(readFile(work.filePath("order.png")), answers.at(findPair(1)->ordersPath()).body);
    EXPECT_EQ(form1().currentPrice->text().toStdString(), example(1).currentPriceText);
}

// What the server answers for one picture, and what the command then shows.
struct FailCase {
    const char* name;
    bool ordersFail;       // else the trades picture fails
    Answer answer;
    bool downloadFails;    // the download's box; else the decoder's error through the guard
    friend void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }
};

class Failures : public Download, public ::testing::WithParamInterface<FailCase> {};

TEST_P(Failures, StopTheCommandAndKeepWhatWasThere)
{
    const FailCase& c = GetParam();
    const PairInfo& pair = *findPair(1);
    const std::string failing = c.ordersFail ? pair.ordersPath() : pair.tradesPath();
    answers[failing] = c.answer;
    serve();

    // Pictures and a plotted profile from before.
    const Picture oldTrades = loadPngFile(testPicture("eurusd_basic", "trades.png").toStdString());
    const Picture oldOrders = loadPngFile(testPicture("eurusd_basic", "orders.png").toStdString());
    form2().Trades->setPicture(oldTrades);
    form2().Orders->setPicture(oldOrders);
    ASSERT_NE(oldTrades, examplePicture(pair.tradesPath()));
    form1().chart1->addPoint(kSlotTradeBuyers, 5, 1.5);
    // An earlier pair's price read and shown, not yet applied, under its stamp.
    form1().state.PairKind = 2;
    form1().chart1->setTitleLines({"USD/JPY stamp", "Scale orders : 95"});
    form1().currentPrice->setText("150.25");
    form1().currentPrice->show();
    form1().Label3->show();
    const QString pip = form1().pipValue->text();
    const QString normOrder = form1().normOrder->text();

    trigger(form1().EuroUS1);

    ASSERT_EQ(interaction.errors.size(), 1u);
    if (c.downloadFails) {
        EXPECT_EQ(interaction.errors[0], kDownloadFailed);
    } else {
        // The file came down as served; the decoder refuses it.
        const QString local = c.ordersFail ? "./order.png" : "./trade.png";
        EXPECT_EQ(readFile(work.filePath(local)), c.answer.body);
        try {
            loadPngFile(local.toStdString());
            ADD_FAILURE() << "the decoder took the answer";
        } catch (const std::exception& decoder) {
            EXPECT_EQ(interaction.errors[0].toStdString(), decoder.what());
        }
    }
    // The trades picture comes first; a failed transfer there fetches no
    // orders picture. Both are fetched before either is decoded.
    std::vector<std::string> fetched{pair.tradesPath() + kQuery};
    if (c.ordersFail || !c.downloadFails)
        fetched.push_back(pair.ordersPath() + kQuery);
    EXPECT_EQ(server.targets(), fetched);

    // The window is as it was: no new picture beside an old one, no new
    // pair's name over the old pair's data.
    EXPECT_EQ(form2().Trades->picture(), oldTrades);
    EXPECT_EQ(form2().Orders->picture(), oldOrders);
    EXPECT_EQ(form1().chart1->pointCount(kSlotTradeBuyers), 1) << "the analysis was reset";
    EXPECT_EQ(form1().chart1->titleLines(), (QStringList{"USD/JPY stamp", "Scale orders : 95"}));
    EXPECT_EQ(form1().state.PairKind, 2);
    EXPECT_EQ(form1().normOrder->text(), normOrder);
    EXPECT_EQ(form1().pipValue->text(), pip);
    EXPECT_EQ(form1().currentPrice->text(), "150.25");
    EXPECT_TRUE(priceShown());
    EXPECT_FALSE(form2().isVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Failures,
    ::testing::Values(FailCase{"TradesNotFound", false, {404, "<html>Not Found</html>"}, true},
                      FailCase{"OrdersNotFound", true, {404, "<html>Not Found</html>"}, true},
                      FailCase{"TradesServerError", false, {503, ""}, true},
                      FailCase{"TradesZeroBytes", false, {200, ""}, false},
                      FailCase{"OrdersZeroBytes", true, {200, ""}, false},
                      FailCase{"OrdersNotPng", true, {200, "<html>Maintenance</html>"}, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Download, NoServerShowsTheDownloadBox)
{
    const test::RefusedAddress nobody;
    settings.pictureServer = nobody.base();
    start(FormatSettings{'.', ':'});
    trigger(form1().USDCHF1);
    EXPECT_EQ(interaction.errors, std::vector<QString>{kDownloadFailed});
    EXPECT_FALSE(QFile::exists(work.filePath("trade.png")));
    EXPECT_EQ(form1().state.PairKind, 0);
    EXPECT_TRUE(form1().chart1->titleLines().join("").isEmpty());
}

// Old pictures that cannot be deleted (a folder the user cannot write, a
// shared folder) never pass for new ones: the transfer's result decides.
TEST_F(Download, OldLocalFilesAreNotTakenForAFailedDownload)
{
    struct Case {
        const char* what;
        int status;          // the server's answer for both pictures
        bool folderWritable;
    };
    const Case cases[] = {
        {"not found, old file deleted", 404, true},
        {"not found, folder read-only", 404, false},
        {"served, folder read-only", 200, false},
    };
    answers[findPair(1)->tradesPath()].status = 404;
    answers[findPair(1)->ordersPath()].status = 404;
    serve();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answers[findPair(1)->tradesPath()].status = c.status;
        answers[findPair(1)->ordersPath()].status = c.status;
        interaction.errors.clear();
        for (const char* local : {"trade.png", "order.png"}) {
            QFile::remove(work.filePath(local));
            ASSERT_TRUE(QFile::copy(testPicture("eurusd_basic", local[0] == 't' ? "trades.png" : "orders.png"),
                                    work.filePath(local)));
        }
        ::chmod(QFile::encodeName(work.path()).constData(), c.folderWritable ? 0777 : 0555);
        {
            const test::UnprivilegedScope user;
            if (!user.active()) {
                ::chmod(QFile::encodeName(work.path()).constData(), 0755);
                GTEST_SKIP() << user.reason();
            }
            trigger(form1().EuroUS1);
        }
        ::chmod(QFile::encodeName(work.path()).constData(), 0755);
        EXPECT_EQ(interaction.errors, std::vector<QString>{kDownloadFailed});
        EXPECT_FALSE(form2().Trades->isEnabled());
        EXPECT_FALSE(form2().Orders->isEnabled());
        EXPECT_EQ(form1().state.PairKind, 0);
        EXPECT_EQ(QFile::exists(work.filePath("trade.png")), !c.folderWritable);
    }
}

} // namespace
} // namespace pelmora::testing
