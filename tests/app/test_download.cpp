// SPDX-License-Identifier: GPL-3.0-or-later
// The download pair commands against a real picture server on loopback that
// serves the example pictures at their paths.
#include "app_fixture.h"

#include "chart/chart1.h"
#include "env_scope.h"
#include "example_pairs.h"
#include "history/store/history_store.h"
#include "loopback_server.h"
#include "base/pairs.h"
#include "base/picture_server.h"
#include "reading/png.h"
#include "chart/series_slots.h"
#include "served_pictures.h"
#include "app/dialogs/picture_server_dialog.h"
#include "app/shell/label.h"
#include "app/shell/wrapped_text.h"
#include "app/shell/work_progress.h"
#include "test_system.h"
#include "unprivileged_scope.h"

#include <sys/stat.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <ostream>
#include <stdexcept>
#include <string>

namespace pelmora::testing {
namespace {

// The box's main text, the same for each failed transfer. The address and the reason are in the
// separate details, which the tests check on their own.
const QString kDownloadFailed = "Download failed! Use \"Get Data -> From File\"";
// Follows the path in each request. The server records it among its targets, but the handler looks
// answers up by req.path, which is without it.
const std::string kQuery = "?0303140509";  // the clock below: 3 March, 14:05:09

// What the server sends for one path. The status can be changed while the body stays a good
// picture, so a test can fail a transfer by its status alone.
struct Answer {
    int status = 200;
    std::string body;
};

// A test first changes answers or stalled as it needs, then calls serve(), which starts both the
// server and the windows, and then triggers menu commands. Checks compare the window, the working
// folder and the server's list of targets.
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

    // The server stops first because its handler reads answers and stalled, which are members of
    // this fixture and go away after TearDown.
    void TearDown() override
    {
        server.stop();
        AppFixture::TearDown();
    }

    // Starts the server with the answers as they now stand, and a fresh pair
    // of windows that download from it.
    void serve()
    {
        // The lookup is made at each request, so a test can change an answer between two commands
        // without starting the server again. The handler runs on the server's side while the
        // command waits in the test.
        server.http().Get(R"(/resources/trastats/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            if (stalled.contains(req.path))
                server.stall();  // nothing at all until the test ends
            const auto a = answers.find(req.path);
            // A path without an entry gets 404 and an empty body, so a wrong path in a command
            // shows up as a failed download.
            if (a == answers.end()) {
                res.status = 404;
                return;
            }
            res.status = a->second.status;
            res.set_content(a->second.body, "image/png");
        });
        server.start();
        settings.pictureServer = server.base();
        // Both limits are far above the one second that the cancel tests allow, so a run that ends
        // in time there was ended by the cancel and not by a timeout.
        settings.downloadConnectTimeout = std::chrono::seconds(5);
        settings.downloadTotalTimeout = std::chrono::seconds(20);
        start(FormatSettings{'.', ':'});
        // Has to follow start(), as form1() is then the new window. The fixed clock makes the
        // query in the targets predictable.
        form1().localClock = [] { return QDateTime(QDate(2024, 3, 3), QTime(14, 5, 9)); };
    }

    // Throws for an unknown kind, since there is no entry to which a reference could be returned.
    const test::ExamplePair& example(std::int16_t kind)
    {
        for (const test::ExamplePair& e : examples)
            if (e.pair->kind == kind)
                return e;
        throw std::logic_error("no example pair");
    }

    // The path is the one used on the server and begins with a slash, so it is appended to the
    // folder as it is.
    Picture examplePicture(const std::string& path)
    {
        return loadPngFile(std::string(PELMORA_EXAMPLES) + path);
    }

    // Asks isHidden and not isVisible: a child of a window that is not on the screen is never
    // visible, but it is hidden only if it was hidden itself. Most tests here do not show the main
    // window.
    bool priceShown() { return !widget<QLineEdit>("currentPrice")->isHidden() && !widget<Label>("Label3")->isHidden(); }

    WorkingFolder work;
    std::map<std::string, Answer> answers;
    std::set<std::string> stalled;  // paths the server never answers
    test::LoopbackServer server;
    const std::vector<test::ExamplePair> examples = test::examplePairs();
};

class DownloadCommands : public Download, public ::testing::WithParamInterface<std::int16_t> {};

// Runs once for each pair. The single trigger does the whole command, and what follows compares
// its results with the example's known figures.
TEST_P(DownloadCommands, FetchReadAndShowThePairsPrice)
{
    const test::ExamplePair& e = example(GetParam());
    const PairInfo& pair = *e.pair;
    serve();
    // The length is passed along with the data, so the name need not end in a zero byte.
    QAction* item = form1().findChild<QAction*>(QString::fromUtf8(pair.downloadItem.data(), pair.downloadItem.size()));
    trigger(item);

    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    // The whole list is compared: trades before orders, one request each and no others.
    EXPECT_EQ(server.targets(), (std::vector<std::string>{pair.tradesPath() + kQuery, pair.ordersPath() + kQuery}));
    EXPECT_EQ(widget<Chart1>("chart1")->titleLines(),
              QStringList{"What if price will rise?   " + QString::fromUtf8(pair.text.data(), pair.text.size())});
    EXPECT_EQ(document().pairKind(), pair.kind);
    EXPECT_EQ(widget<QLineEdit>("normTrade")->text().toInt(), e.scaleTrades);
    EXPECT_EQ(widget<QLineEdit>("normOrder")->text().toInt(), e.scaleOrders);
    // toInt drops blanks, so the width is checked apart: a scale of two digits must still fill
    // three characters.
    EXPECT_EQ(widget<QLineEdit>("normOrder")->text().size(), 3);
    // The zoom has to reach the larger of the two scales, or the other chart's full range could
    // not be set.
    EXPECT_EQ(widget<QScrollBar>("zoomChart")->maximum(), std::max(e.scaleTrades, e.scaleOrders));
    EXPECT_TRUE(widget<QPushButton>("button1")->isEnabled());
    EXPECT_EQ(widget<QLineEdit>("pipValue")->text().toStdString(), pipSizeText(pair.kind, FormatSettings{}));
    EXPECT_EQ(widget<QLineEdit>("currentPrice")->text().toStdString(), e.currentPriceText);
    EXPECT_TRUE(priceShown());
    EXPECT_FALSE(form2().isVisible());
    EXPECT_EQ(document().trades().picture, examplePicture(pair.tradesPath()));
    EXPECT_EQ(document().orders().picture, examplePicture(pair.ordersPath()));
    EXPECT_TRUE(pictureBox("Trades")->isEnabled());
    EXPECT_TRUE(pictureBox("Orders")->isEnabled());
    // Relative names: the files are in the working folder, as served.
    EXPECT_EQ(readFile(work.filePath("trade.png")), answers.at(pair.tradesPath()).body);
    EXPECT_EQ(readFile(work.filePath("order.png")), answers.at(pair.ordersPath()).body);
    // No override cursor may be left over, because it would cover the whole application after the
    // command.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The number is the pair's kind, and the test's name ends in the pair's code. findPair's result is
// dereferenced here, so each value must be a known kind.
INSTANTIATE_TEST_SUITE_P(Pairs, DownloadCommands, ::testing::Values(1, 2, 3, 4, 5),
                         [](const auto& row) { return std::string(findPair(row.param)->code); });

TEST_F(Download, RepeatedCommandReplacesTheFilesAndResetsTheAnalysis)
{
    serve();
    trigger(action("USDJPY1"));
    // Stands for an analysis of the first pair. It must be gone after the second command, or it
    // would be plotted beside the wrong pair's data.
    widget<Chart1>("chart1")->addPoint(kSlotTradeBuyers, 5, 1.5);
    trigger(action("EuroUS1"));
    EXPECT_TRUE(interaction.errors.empty());
    EXPECT_EQ(widget<Chart1>("chart1")->pointCount(kSlotTradeBuyers), 0);
    EXPECT_EQ(document().pairKind(), 1);
    // Both pairs write to the same file name, so only the bytes tell whose picture is there now.
    EXPECT_EQ(readFile(work.filePath("order.png")), answers.at(findPair(1)->ordersPath()).body);
    EXPECT_EQ(widget<QLineEdit>("currentPrice")->text().toStdString(), example(1).currentPriceText);
}

// What the server answers for one picture, and what the command then shows.
struct FailCase {
    const char* name;
    bool ordersFail;       // else the trades picture fails
    Answer answer;
    // Decides where the failure is caught. If true, nothing is expected from the decoder; if
    // false, the transfer succeeds, the file is written and the error comes from reading it.
    bool downloadFails;    // the download's box; else the decoder's error through the guard
    std::string reason;    // the box's informative text says this after the address
    // Without this, the test library would print the bytes of the struct as the parameter in its
    // messages.
    friend void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }
};

class Failures : public Download, public ::testing::WithParamInterface<FailCase> {};

TEST_P(Failures, StopTheCommandAndKeepWhatWasThere)
{
    const FailCase& c = GetParam();
    const PairInfo& pair = *findPair(1);
    const std::string failing = c.ordersFail ? pair.ordersPath() : pair.tradesPath();
    // Only one of the two answers is replaced; the other picture is still served well, so the
    // command has a good half that it must not use.
    answers[failing] = c.answer;
    serve();

    // Pictures and a plotted profile from before.
    const Picture oldTrades = loadPngFile(testPicture("eurusd_basic", "trades.png").toStdString());
    const Picture oldOrders = loadPngFile(testPicture("eurusd_basic", "orders.png").toStdString());
    // Only the decoded picture is given, as the checks below compare nothing else of it.
    document().setPicture(PairDocument::Side::Trades, {oldTrades, {}, {}});
    document().setPicture(PairDocument::Side::Orders, {oldOrders, {}, {}});
    // If the old and the served picture were equal, the later checks that the old one stayed would
    // prove nothing.
    ASSERT_NE(oldTrades, examplePicture(pair.tradesPath()));
    widget<Chart1>("chart1")->addPoint(kSlotTradeBuyers, 5, 1.5);
    // An earlier pair's price read and shown, not yet applied, under its stamp.
    document().setPairKind(2);
    widget<Chart1>("chart1")->setTitleLines({"USD/JPY stamp", "Scale orders : 95"});
    widget<QLineEdit>("currentPrice")->setText("150.25");
    widget<QLineEdit>("currentPrice")->show();
    widget<Label>("Label3")->show();
    // These two fields are not set up by the test, so their present text is remembered and
    // compared after the command.
    const QString pip = widget<QLineEdit>("pipValue")->text();
    const QString normOrder = widget<QLineEdit>("normOrder")->text();

    trigger(action("EuroUS1"));

    // Stops the test here otherwise, since the lines below take the first entry of the lists.
    ASSERT_EQ(interaction.errors.size(), 1u);
    if (c.downloadFails) {
        // The download box's own text first; below it, the address tried and why.
        EXPECT_EQ(interaction.errors[0], kDownloadFailed);
        // The address in the details is without the clock's query, although the request itself
        // carried it.
        EXPECT_EQ(interaction.errorDetails[0].toStdString(),
                  "Download of " + server.base() + failing + " failed: " + c.reason);
    } else {
        // The file came down as served; the decoder refuses it.
        // Named as the system writes it.
        const QString local = QDir::toNativeSeparators(c.ordersFail ? "./order.png" : "./trade.png");
        EXPECT_EQ(readFile(work.filePath(local)), c.answer.body);
        // The expected message is taken from the decoder itself by reading the same file under the
        // same relative name. This works because the working folder is the current one, and it
        // keeps the decoder's wording out of the test.
        try {
            loadPngFile(local.toStdString());
            ADD_FAILURE() << "the decoder took the answer";
        } catch (const std::exception& decoder) {
            EXPECT_EQ(interaction.errors[0].toStdString(), decoder.what());
        }
    }
    // The trades picture comes first; a failure there fetches no orders picture.
    std::vector<std::string> fetched{pair.tradesPath() + kQuery};
    if (c.ordersFail)
        fetched.push_back(pair.ordersPath() + kQuery);
    EXPECT_EQ(server.targets(), fetched);

    // The window is as it was: no new picture beside an old one, no new
    // pair's name over the old pair's data.
    EXPECT_EQ(document().trades().picture, oldTrades);
    EXPECT_EQ(document().orders().picture, oldOrders);
    // Exactly the one point added above: neither cleared nor joined by points of the new pair.
    EXPECT_EQ(widget<Chart1>("chart1")->pointCount(kSlotTradeBuyers), 1) << "the analysis was reset";
    EXPECT_EQ(widget<Chart1>("chart1")->titleLines(), (QStringList{"USD/JPY stamp", "Scale orders : 95"}));
    EXPECT_EQ(document().pairKind(), 2);
    EXPECT_EQ(widget<QLineEdit>("normOrder")->text(), normOrder);
    EXPECT_EQ(widget<QLineEdit>("pipValue")->text(), pip);
    EXPECT_EQ(widget<QLineEdit>("currentPrice")->text(), "150.25");
    EXPECT_TRUE(priceShown());
    EXPECT_FALSE(form2().isVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The broken picture is built with an explicit length of 8, followed by "broken", 14 bytes in all.
// Its signature passes the check that refuses the HTML answer, so it fails only in the decoder.
// Its reason is empty because the test asks the decoder for the text.
INSTANTIATE_TEST_SUITE_P(
    Answers, Failures,
    ::testing::Values(
        FailCase{"TradesNotFound", false, {404, "<html>Not Found</html>"}, true,
                 "the server answered with HTTP status 404"},
        FailCase{"OrdersNotFound", true, {404, "<html>Not Found</html>"}, true,
                 "the server answered with HTTP status 404"},
        FailCase{"TradesServerError", false, {503, ""}, true, "the server answered with HTTP status 503"},
        FailCase{"TradesZeroBytes", false, {200, ""}, true, "the answer is empty, no PNG picture"},
        FailCase{"OrdersZeroBytes", true, {200, ""}, true, "the answer is empty, no PNG picture"},
        FailCase{"OrdersNotPng", true, {200, "<html>Maintenance</html>"}, true,
                 "the answer is no PNG picture (24 bytes beginning \"<html>Maintenance</html>\")"},
        // A PNG signature over a broken picture: the decoder's own error.
        FailCase{"OrdersBrokenPng", true, {200, std::string("\x89PNG\r\n\x1a\n", 8) + "broken"}, false, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Download, NoServerShowsTheDownloadBox)
{
    // Connections to this address are refused, so the command fails before there is any HTTP
    // status. serve() is not used, and the windows are started by hand.
    const test::RefusedAddress nobody;
    settings.pictureServer = nobody.base();
    start(FormatSettings{'.', ':'});
    trigger(action("USDCHF1"));
    EXPECT_EQ(interaction.errors, std::vector<QString>{kDownloadFailed});
    ASSERT_EQ(interaction.errorDetails.size(), 1u);
    const std::string refused = "Download of " + nobody.base() +
                                "/resources/trastats/posentryprice_USD_CHF.png failed: Failed to connect to 127.0.0.1";
    // rfind with position 0 matches only at the start, so this is a test for a prefix. What
    // follows the address in the message is left open.
    EXPECT_EQ(interaction.errorDetails[0].toStdString().rfind(refused, 0), 0u) << interaction.errorDetails[0].toStdString();
    EXPECT_FALSE(QFile::exists(work.filePath("trade.png")));
    // Kind 0 is what a new document holds: the failed command named no pair.
    EXPECT_EQ(document().pairKind(), 0);
    EXPECT_TRUE(widget<Chart1>("chart1")->titleLines().join("").isEmpty());
}

// The picture server the window uses: the environment, then the saved
// setting, then the build's; the build's placeholder brings up the dialog
// instead of a download that cannot work.
class ServerSetting : public Download {
protected:
    void SetUp() override
    {
        Download::SetUp();
        // Also starts a first pair of windows; startWith replaces them with new ones, while the
        // server and its list of targets stay.
        serve();
        // Lies inside the temporary folder, so the tests neither read nor change the settings of
        // the user who runs them.
        configFile = work.filePath("config/pelmora/pelmora.conf").toStdString();
    }

    // Fresh windows with this build address and the settings file.
    void startWith(const std::string& build)
    {
        settings.pictureServer = build;
        settings.configFile = configFile;
        start(FormatSettings{'.', ':'});
        form1().localClock = [] { return QDateTime(QDate(2024, 3, 3), QTime(14, 5, 9)); };
    }

    // For dialogAnswers: rejects the dialog without showing it and returns the result, as a user's
    // Cancel would.
    static std::function<int(QDialog&)> cancel()
    {
        return [](QDialog& d) {
            d.reject();
            return d.result();
        };
    }

    std::string configFile;
    // A well formed address where nothing answers. It tells a setting that was used and failed
    // from one that was not used.
    test::RefusedAddress nobody;
    // Constructed before SetUp and kept for the whole test, so a variable in the environment of
    // whoever runs the tests does not decide which server is used.
    const test::EnvScope noVariable{"PELMORA_PICTURE_SERVER", std::nullopt};
};

TEST_F(ServerSetting, PlaceholderOpensTheDialogAndNoDownloadIsTried)
{
    // The top-level domain .invalid is reserved and never resolves, so an address under it can
    // stand for "not set" without hiding a real server.
    startWith("http://pictures.invalid");
    // Queued before the trigger, because the dialog runs inside it and takes its answer from this
    // list.
    interaction.dialogAnswers.push_back(cancel());
    trigger(action("EuroUS1"));
    EXPECT_EQ(interaction.dialogs, std::vector<QString>{"PictureServerDialog"});
    EXPECT_TRUE(server.targets().empty());
    EXPECT_TRUE(interaction.errors.empty());
    EXPECT_EQ(document().pairKind(), 0);
    EXPECT_TRUE(widget<Chart1>("chart1")->titleLines().join("").isEmpty());
    EXPECT_FALSE(QFile::exists(work.filePath("trade.png")));

    // Ticking the recording does the same, and leaves it unticked.
    interaction.dialogAnswers.push_back(cancel());
    trigger(action("RecordHistory1"));
    EXPECT_EQ(interaction.dialogs.size(), 2u);
    EXPECT_FALSE(action("RecordHistory1")->isChecked());
    // Cancelling must leave no recorder behind, not only an unticked menu item.
    EXPECT_EQ(session->history.recorder(), nullptr);
    EXPECT_TRUE(server.targets().empty());
}

// A new user's road: the dialog, an address typed and tested, then the download.
TEST_F(ServerSetting, AddressTypedTestedAndSavedThenTheDownloadGoesOn)
{
    startWith("http://pictures.invalid");
    const std::string typed = server.base() + "/";
    // Plays the user from start to end inside the trigger below: wrong addresses, a good one that
    // nobody answers, the real one, then OK. It may refer to the test's locals because it is
    // called before they go away.
    interaction.dialogAnswers.push_back([&](QDialog& d) {
        // The cast to a reference throws if another dialog came up, so the answer cannot work on
        // the wrong one.
        auto& dialog = dynamic_cast<PictureServerDialog&>(d);
        EXPECT_TRUE(dialog.serverAddress->text().isEmpty()) << "the placeholder is not offered";
        EXPECT_FALSE(dialog.reasonLabel->isHidden());
        // Checked as it is typed.
        const std::pair<const char*, const char*> wrong[] = {
            {"ftp://x", "must begin with http:// or https://"},
            {"http://x/resources", "no path"},
            {"http://pictures.invalid", "placeholder"},
        };
        for (const auto& [text, says] : wrong) {
            dialog.serverAddress->setText(text);
            EXPECT_FALSE(dialog.addressProblem->isHidden()) << text;
            EXPECT_TRUE(dialog.addressProblem->text().contains(says)) << dialog.addressProblem->text().toStdString();
            // A wrong address can be neither saved nor tested.
            EXPECT_FALSE(dialog.buttons->button(QDialogButtonBox::Ok)->isEnabled());
            EXPECT_FALSE(dialog.testButton->isEnabled());
        }
        // This address has the right form, so the check while typing has no objection, and only
        // the test finds that nobody answers.
        dialog.serverAddress->setText(QString::fromStdString(nobody.base()));
        EXPECT_TRUE(dialog.addressProblem->isHidden());
        QTest::mouseClick(dialog.testButton, Qt::LeftButton);
        const std::string address = nobody.base() + "/resources/trastats/posentryprice_EUR_USD.png";
        EXPECT_TRUE(dialog.testResult->text().startsWith(QString::fromStdString("Download of " + address + " failed: ")))
            << dialog.testResult->text().toStdString();
        // A narrow line wraps the address within itself; the text, as copied, is the address.
        dialog.show();
        // The address has no blanks, so at 120 pixels it fits only if it is broken within itself.
        // More than three lines, none wider than 120, show that this happened.
        dialog.testResult->setFixedWidth(120);
        // Lets the pending layout events run, so that the line count belongs to the new width.
        QCoreApplication::processEvents();
        EXPECT_GT(dialog.testResult->lineCount(), 3);
        EXPECT_LE(dialog.testResult->document()->size().width(), 120);
        EXPECT_TRUE(dialog.testResult->text().contains(QString::fromStdString(address)));
        // setFixedWidth set both the minimum and the maximum, so both have to be taken back.
        dialog.testResult->setMinimumWidth(0);
        dialog.testResult->setMaximumWidth(QWIDGETSIZE_MAX);
        dialog.hide();
        // Typed with a slash at the end; the saved address checked below is server.base() without
        // it.
        dialog.serverAddress->setText(QString::fromStdString(typed));
        QTest::mouseClick(dialog.testButton, Qt::LeftButton);
        EXPECT_EQ(dialog.testResult->text().toStdString(),
                  "Both pictures read: EUR/USD at " + example(1).currentPriceText + ", scales " +
                      std::to_string(example(1).scaleTrades) + " (trades) and " +
                      std::to_string(example(1).scaleOrders) + " (orders).");
        QTest::mouseClick(dialog.buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return dialog.result();
    });
    trigger(action("EuroUS1"));
    // An empty list shows that the dialog came up and took its answer. Otherwise none of the
    // checks inside it ran.
    ASSERT_TRUE(interaction.dialogAnswers.empty());
    EXPECT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    EXPECT_EQ(ReadSavedPictureServer(configFile), server.base());
    // Two for the test, two for the command.
    EXPECT_EQ(server.targets().size(), 4u);
    EXPECT_EQ(document().pairKind(), 1);
    EXPECT_EQ(widget<QLineEdit>("currentPrice")->text().toStdString(), example(1).currentPriceText);

    // Saved: the next command goes straight to the server, also after a restart.
    startWith("http://pictures.invalid");
    trigger(action("USDJPY1"));
    // Still the one dialog from before: the list of dialogs outlives the windows, and the saved
    // address made a second one needless.
    EXPECT_EQ(interaction.dialogs.size(), 1u);
    EXPECT_EQ(document().pairKind(), 2);
}

TEST_F(ServerSetting, EnvironmentThenSavedThenBuild)
{
    // The build's address alone.
    startWith(server.base());
    trigger(action("EuroUS1"));
    EXPECT_TRUE(interaction.errors.empty());
    EXPECT_EQ(document().pairKind(), 1);

    // The saved setting before the build's: a refused address wins over a good one.
    SavePictureServer(configFile, nobody.base());
    // The address was saved while the windows were open, so this also shows that the setting is
    // read at the command and not at the start.
    trigger(action("USDJPY1"));
    ASSERT_EQ(interaction.errorDetails.size(), 1u);
    EXPECT_TRUE(interaction.errorDetails[0].contains(QString::fromStdString(nobody.base())));
    // The refused download leaves the pair of the command before it.
    EXPECT_EQ(document().pairKind(), 1);

    // The environment before both, taken at the command, without a restart.
    {
        const test::EnvScope env("PELMORA_PICTURE_SERVER", server.base());
        trigger(action("USDJPY1"));
        // This is the error of the earlier, refused command; no new one was added, although the
        // file still holds the refused address.
        EXPECT_EQ(interaction.errors.size(), 1u);
        EXPECT_EQ(document().pairKind(), 2);
    }
    {
        // A placeholder there brings up the dialog, which says what overrides it.
        const test::EnvScope env("PELMORA_PICTURE_SERVER", "http://other.invalid");
        // The scope ended above, so the variable now holds only the placeholder. The saved address
        // is not used in its place: the variable keeps its rank even when it cannot work.
        interaction.dialogAnswers.push_back([](QDialog& d) {
            auto& dialog = dynamic_cast<PictureServerDialog&>(d);
            EXPECT_FALSE(dialog.environmentNote->isHidden());
            EXPECT_TRUE(dialog.environmentNote->text().contains("PELMORA_PICTURE_SERVER"));
            d.reject();
            return d.result();
        });
        // Earlier commands already reached the server, so the count is compared with its value
        // just before this one.
        const std::size_t before = server.targets().size();
        trigger(action("USDCAD1"));
        EXPECT_EQ(server.targets().size(), before);
        EXPECT_EQ(document().pairKind(), 2);
    }
}

// Two windows download in one working folder from a slow server. While one
// waits for its orders picture, the other's download rewrites trade.png and
// order.png there. Each window still shows, stamps and stores its own pair.
TEST_F(Download, TwoWindowsInOneFolderKeepTheirOwnPictures)
{
    // The handler works on its own copy of the answers, captured by value, so it shares no map
    // with the test while it runs on the server's side.
    const std::map<std::string, Answer> served = answers;
    // Plays the second window's writes directly on the files. That fixes the moment of the
    // overwrite, which two real commands at once would leave to chance.
    const auto otherWindowWrites = [this, served](const PairInfo& other) {
        std::ofstream(work.filePath("trade.png").toStdString(), std::ios::binary | std::ios::trunc)
            << served.at(other.tradesPath()).body;
        std::ofstream(work.filePath("order.png").toStdString(), std::ios::binary | std::ios::trunc)
            << served.at(other.ordersPath()).body;
    };
    server.http().Get(R"(/resources/trastats/.*)", [served, otherWindowWrites](const httplib::Request& req,
                                                                               httplib::Response& res) {
        // Gives each answer a delay, so the command is truly waiting when the files change under
        // it.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // The orders picture is asked for after the trades picture has arrived. Overwriting both
        // files now, before the answer goes out, would show the other pair's trades picture in a
        // window that reads trade.png again later.
        if (req.path == findPair(1)->ordersPath())
            otherWindowWrites(*findPair(2));
        if (req.path == findPair(2)->ordersPath())
            otherWindowWrites(*findPair(1));
        res.set_content(served.at(req.path).body, "image/png");
    });
    server.start();
    settings.pictureServer = server.base();
    start(FormatSettings{'.', ':'});
    // Shares the settings, the scripted user and the history file with the first window, but has
    // its own document.
    Session other(interaction, FormatSettings{'.', ':'}, settings, historyPath());

    // The commands run one after the other; the clash between them comes from the handler, which
    // swaps the files during each.
    for (auto [window, kind] : {std::pair<Session*, std::int16_t>{session.get(), 1}, {&other, 2}}) {
        const PairInfo& pair = *findPair(kind);
        SCOPED_TRACE(std::string(pair.text));
        // Looks in the window of this round, since the second session is not the fixture's own.
        const auto control = [window](const char* name) { return window->Form1->findChild<QWidget*>(name); };
        trigger(window->Form1->findChild<QAction*>(kind == 1 ? "EuroUS1" : "USDJPY1"));
        ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
        EXPECT_EQ(window->document.trades().picture, examplePicture(pair.tradesPath()));
        EXPECT_EQ(window->document.orders().picture, examplePicture(pair.ordersPath()));
        EXPECT_EQ(static_cast<QLineEdit*>(control("normTrade"))->text().toInt(), example(kind).scaleTrades);
        // A double click on the price goes before the title check, so the title must still name
        // this window's pair after that step.
        QTest::mouseDClick(control("currentPrice"), Qt::LeftButton);
        EXPECT_TRUE(static_cast<Chart1*>(control("chart1"))
                        ->titleLines()
                        .join("\n")
                        .contains(QString::fromUtf8(pair.text.data(), pair.text.size())));
    }
    // The history holds each pair with its own pictures, as served.
    HistoryStore store(historyPath(), HistoryStore::Access::Read);
    for (const std::int16_t kind : {std::int16_t{1}, std::int16_t{2}}) {
        // Asks for up to 10 rows where one is expected, so a snapshot stored twice would be
        // noticed.
        const std::vector<SnapshotRow> rows = store.list(PairFilter::only(kind), 10);
        ASSERT_EQ(rows.size(), 1u);
        const std::optional<Snapshot> s = store.load(rows[0].id);
        ASSERT_TRUE(s);
        // Compares the bytes and not the decoded pictures: the history must hold the file as
        // served, without encoding it again.
        EXPECT_EQ(std::string(s->tradesPng.begin(), s->tradesPng.end()), served.at(findPair(kind)->tradesPath()).body);
        EXPECT_EQ(std::string(s->ordersPng.begin(), s->ordersPng.end()), served.at(findPair(kind)->ordersPath()).body);
    }
}

// Old pictures that cannot be deleted (a folder the user cannot write, a
// shared folder; on Windows, which ignores a folder's read-only attribute,
// read-only pictures) never pass for new ones: the transfer's result
// decides. A folder that takes no file costs the copy on disk, never the
// pictures read.
TEST_F(Download, OldLocalFilesAreNotTakenForAFailedDownload)
{
    // One round of the test. On Windows, folderWritable sets the flag on the two pictures and not
    // on the folder.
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
    // The reason is asked for on each platform, but it can skip the test only on Windows, where
    // the rounds depend on read-only files staying in place.
    if (const std::string why = test::ReadOnlyFilesStay(test::Utf8Path(work.path().toStdString()));
        test::kWindows && !why.empty())
        GTEST_SKIP() << why;
    answers[findPair(1)->tradesPath()].status = 404;
    answers[findPair(1)->ordersPath()].status = 404;
    serve();
#ifndef _WIN32
    // The pictures read go to the history as usual, as the user who reads them.
    ::chmod(QFile::encodeName(historyDir.path()).constData(), 0777);
#endif
    // The order matters: the two rounds with 404 expect disabled picture boxes and kind 0, which
    // the served round changes. It therefore has to come last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the status changes. The body stays the good example picture, so nothing but the
        // status marks the answer as failed.
        answers[findPair(1)->tradesPath()].status = c.status;
        answers[findPair(1)->ordersPath()].status = c.status;
        // The warnings are not cleared: finding just one after the last round also shows that the
        // rounds before it gave none.
        interaction.errors.clear();
        for (const char* local : {"trade.png", "order.png"}) {
            // QFile::copy does not replace a file that exists, so the one from the round before
            // has to go first.
            QFile::remove(work.filePath(local));
            ASSERT_TRUE(QFile::copy(testPicture("eurusd_basic", local[0] == 't' ? "trades.png" : "orders.png"),
                                    work.filePath(local)));
        }
        // The old picture's bytes, for the check that a file which could not be replaced was left
        // whole.
        const std::string oldTrades = readFile(work.filePath("trade.png"));
#ifdef _WIN32
        const auto setWritable = [&](bool writable) {
            for (const char* local : {"trade.png", "order.png"})
                QFile::setPermissions(work.filePath(local),
                                      writable ? QFileDevice::ReadOwner | QFileDevice::WriteOwner : QFileDevice::ReadOwner);
        };
        setWritable(c.folderWritable);
        trigger(action("EuroUS1"));
        // Taken back right after the command, so that the next round can remove the files.
        setWritable(true);
#else
        ::chmod(QFile::encodeName(work.path()).constData(), c.folderWritable ? 0777 : 0555);
        {
            // Permission bits do not hold back root, so the command runs as an ordinary user. The
            // folder's mode is set before this scope and taken back after it. The writable case
            // uses 0777 because that user need not own the folder.
            const test::UnprivilegedScope user;
            // Skipping leaves the test at once, so the folder's mode is put back first and the
            // folder can still be deleted.
            if (!user.active()) {
                ::chmod(QFile::encodeName(work.path()).constData(), 0755);
                GTEST_SKIP() << user.reason();
            }
            trigger(action("EuroUS1"));
        }
        ::chmod(QFile::encodeName(work.path()).constData(), 0755);
#endif
        // In the writable folder the old file is gone although the download failed; in the
        // read-only one it stays, whatever the server answered.
        EXPECT_EQ(QFile::exists(work.filePath("trade.png")), !c.folderWritable);
        if (c.status != 200) {
            EXPECT_EQ(interaction.errors, std::vector<QString>{kDownloadFailed});
            // The old files were good pictures under the expected names. Enabled boxes would mean
            // that they had been taken for the download's result.
            EXPECT_FALSE(pictureBox("Trades")->isEnabled());
            EXPECT_FALSE(pictureBox("Orders")->isEnabled());
            EXPECT_EQ(document().pairKind(), 0);
            continue;
        }
        // Read and used; the box names the folder and the system's reason.
        EXPECT_TRUE(interaction.errors.empty()) << interaction.errorDetails.front().toStdString();
        ASSERT_EQ(interaction.warnings.size(), 1u);
        // The canonical path is used because the temporary folder may be reached through a
        // symbolic link.
        const std::string saying = "The pictures were read, but they could not be saved in the folder \"" +
                                   QDir(work.path()).canonicalPath().toStdString() + "\": ";
#ifdef _WIN32
        // In Windows' own words.
        EXPECT_EQ(interaction.warnings[0].first.toStdString().rfind(saying, 0), 0u)
            << interaction.warnings[0].first.toStdString();
#else
        EXPECT_EQ(interaction.warnings[0].first.toStdString(), saying + "Permission denied.");
#endif
        EXPECT_EQ(document().pairKind(), 1);
        EXPECT_EQ(document().trades().picture, examplePicture(findPair(1)->tradesPath()));
        EXPECT_EQ(document().orders().picture, examplePicture(findPair(1)->ordersPath()));
        EXPECT_EQ(widget<QLineEdit>("currentPrice")->text().toStdString(), example(1).currentPriceText);
        // The window shows the new pictures while the folder still holds the old ones, so what is
        // shown did not come from the disk.
        EXPECT_EQ(readFile(work.filePath("trade.png")), oldTrades);
    }
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Watches from outside through an event filter, so the widget needs no subclass. Qt drops the
    // filter when this object is destroyed.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Passes the event on, so the widget still paints as usual.
        return false;
    }
};

// Works a progress dialog as a user would while the server sends nothing:
// the real modal run, the dialog looked at once it is up, the main window
// asked to repaint, then Cancel.
struct CancelWhileWaiting {
    // Takes the chart as the part of the main window whose repainting is watched.
    CancelWhileWaiting(TForm1* w, ScriptedInteraction* i)
        : chart(w->findChild<QWidget*>("chart1")), interaction(i)
    {
    }
    QWidget* chart;
    ScriptedInteraction* interaction;
    // The timers fill these fields during the modal run, and expectCancelledInTime checks them
    // after it. A step that never ran leaves its default, which then fails there.
    bool shown = false;
    bool modal = false;
    bool repainted = false;
    QString step;
    QString bytes;
    std::chrono::steady_clock::time_point cancelledAt{};
    std::chrono::steady_clock::time_point endedAt{};

    // The function returned refers to this object, which must therefore outlive the command. The
    // user's steps are timers because runProgress blocks until the run is over.
    std::function<void(WorkProgress&)> answer()
    {
        return [this](WorkProgress& p) {
            PaintCounter paints(chart);
            // Connected before the run begins, so an early end is recorded too.
            QObject::connect(&p, &WorkProgress::workEnded, &p, [this] { endedAt = std::chrono::steady_clock::now(); });
            // The dialog appears only after kShowAfter. The further 300 ms leave it time to come
            // up before it is looked at.
            QTimer::singleShot(WorkProgress::kShowAfter + std::chrono::milliseconds(300), &p, [this, &p, &paints] {
                shown = p.isVisible();
                modal = p.isModal();
                step = p.stepLabel->text();
                bytes = p.bytesLabel->text();
                // update() only asks for a paint, which comes through the event loop. The count is
                // therefore taken now and compared 200 ms later; a blocked loop would leave it
                // unchanged.
                const int before = paints.count;
                chart->update();
                QTimer::singleShot(200, &p, [this, &p, &paints, before] {
                    repainted = paints.count > before;
                    // Taken just before the click, so the measured time includes all that the
                    // cancel has to do.
                    cancelledAt = std::chrono::steady_clock::now();
                    QTest::mouseClick(p.cancelButton, Qt::LeftButton);
                });
            });
            // Never a hang, whatever goes wrong above.
            QTimer::singleShot(15'000, &p, [&p] { p.cancel(); });
            // The qualified name calls the base class's own runProgress and not the scripted one,
            // so the real modal loop runs.
            interaction->Interaction::runProgress(p);
        };
    }

    void expectCancelledInTime(const std::string& pictureStep) const
    {
        EXPECT_TRUE(shown) << "no progress dialog";
        EXPECT_TRUE(modal);
        EXPECT_TRUE(step.startsWith(QString::fromStdString(pictureStep))) << step.toStdString();
        // The stalled picture has sent nothing. In the test where the trades picture came first it
        // is still 0, so the count starts again with each picture.
        EXPECT_EQ(bytes, "0 bytes received");
        EXPECT_TRUE(repainted) << "the window did not repaint during the download";
        // If the end was never recorded, the difference below would be far below zero and would
        // pass the limit, so the test stops here instead.
        ASSERT_NE(endedAt, std::chrono::steady_clock::time_point{});
        // Far below the server's silence and the download's limits.
        EXPECT_LT(endedAt - cancelledAt, std::chrono::milliseconds(1000));
    }
};

TEST_F(Download, SlowServerShowsProgressAndCancelLeavesTheWindowAsItWas)
{
    const PairInfo& pair = *findPair(1);
    // The first of the two requests gets no answer, so the command waits in its first step.
    stalled.insert(pair.tradesPath());
    serve();
    // The main window has to be on the screen, as a hidden widget gets no paint events to count.
    showMain();
    const Picture oldTrades = loadPngFile(testPicture("eurusd_basic", "trades.png").toStdString());
    document().setPicture(PairDocument::Side::Trades, {oldTrades, {}, {}});
    document().setPairKind(2);
    widget<Chart1>("chart1")->setTitleLines({"USD/JPY stamp"});
    widget<Chart1>("chart1")->addPoint(kSlotTradeBuyers, 5, 1.5);

    CancelWhileWaiting user(&form1(), &interaction);
    interaction.progressAnswers.push_back(user.answer());
    trigger(action("EuroUS1"));

    user.expectCancelledInTime("Fetching the trades picture of EUR/USD");
    EXPECT_EQ(interaction.progressTitles, std::vector<QString>{"Downloading EUR/USD"});
    // A cancel is the user's own wish and brings up neither an error nor a warning.
    EXPECT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    EXPECT_TRUE(interaction.warnings.empty());
    // The orders picture must not be asked for once the user has cancelled.
    EXPECT_EQ(server.targets(), std::vector<std::string>{pair.tradesPath() + kQuery});
    EXPECT_EQ(document().trades().picture, oldTrades);
    EXPECT_EQ(document().pairKind(), 2);
    EXPECT_EQ(widget<Chart1>("chart1")->titleLines(), QStringList{"USD/JPY stamp"});
    EXPECT_EQ(widget<Chart1>("chart1")->pointCount(kSlotTradeBuyers), 1);
    EXPECT_FALSE(priceShown());
    EXPECT_FALSE(QFile::exists(work.filePath("trade.png")));
}

// Closing the window ends its download at once: nobody is left to see it.
TEST_F(Download, ClosingTheWindowEndsItsDownload)
{
    const PairInfo& pair = *findPair(1);
    stalled.insert(pair.tradesPath());
    serve();
    showMain();
    std::chrono::steady_clock::time_point closedAt{};
    std::chrono::steady_clock::time_point endedAt{};
    // Closes the main window from a timer inside the modal run, with no click on Cancel, so the
    // close alone has to end the work.
    interaction.progressAnswers.push_back([&](WorkProgress& p) {
        QObject::connect(&p, &WorkProgress::workEnded, &p, [&] { endedAt = std::chrono::steady_clock::now(); });
        QTimer::singleShot(WorkProgress::kShowAfter + std::chrono::milliseconds(200), &p, [&] {
            closedAt = std::chrono::steady_clock::now();
            form1().close();
        });
        QTimer::singleShot(15'000, &p, [&p] { p.cancel(); });  // never a hang
        interaction.Interaction::runProgress(p);
    });
    trigger(action("EuroUS1"));
    // Without a recorded end, the difference on the next line would be negative and pass.
    ASSERT_NE(endedAt, std::chrono::steady_clock::time_point{});
    EXPECT_LT(endedAt - closedAt, std::chrono::milliseconds(1000));
    EXPECT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    EXPECT_FALSE(QFile::exists(work.filePath("trade.png")));
}

TEST_F(Download, SlowServerShowsProgressAndCancelEndsTheTest)
{
    const PairInfo& pair = *findPair(1);
    // The trades picture is answered as usual, so the cancel falls into the second step.
    stalled.insert(pair.ordersPath());
    serve();
    showMain();
    CancelWhileWaiting user(&form1(), &interaction);
    interaction.dialogAnswers.push_back([&](QDialog& d) {
        auto& dialog = dynamic_cast<PictureServerDialog&>(d);
        dialog.serverAddress->setText(QString::fromStdString(server.base()));
        // Queued here and not before, just ahead of the click that needs it. The click returns
        // only when the progress run is over, so the result can be read on the next line.
        interaction.progressAnswers.push_back(user.answer());
        QTest::mouseClick(dialog.testButton, Qt::LeftButton);
        EXPECT_EQ(dialog.testResult->text(), "The test was cancelled.");
        // The test can be started again after a cancel.
        EXPECT_TRUE(dialog.testButton->isEnabled());
        d.reject();
        return d.result();
    });
    trigger(action("PictureServer1"));
    // The trades picture came; the orders picture never did.
    user.expectCancelledInTime("Fetching the orders picture of EUR/USD");
    EXPECT_EQ(interaction.progressTitles, std::vector<QString>{"Testing the picture server"});
    EXPECT_EQ(server.targets().size(), 2u);
    EXPECT_TRUE(interaction.errors.empty());
    // Testing a server only reads the pictures for the dialog; the window's document takes nothing
    // from it.
    EXPECT_EQ(document().pairKind(), 0);
}

} // namespace
} // namespace pelmora::testing
