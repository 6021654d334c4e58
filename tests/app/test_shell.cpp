// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_fixture.h"
#include "test_system.h"

#include "chart/chart1.h"
#include "app/shell/window_manager.h"
#include "app/start_up.h"

#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QWindow>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <ostream>

namespace pelmora::testing {
namespace {

using StartUp = AppFixture;

// Checks the main window, the pictures window and their menus as a user meets them: the state
// right after the start, activation, opacity, help links, closing and the keyboard. Most tests
// work on the session that the fixture has started, and call showMain() first where the behaviour
// depends on a visible or active window. Errors and opened links are collected in the fixture's
// interaction object, so a test compares lists instead of meeting a dialog or a browser. Opacity
// is compared as a level from 0 to 255, rounded because Qt keeps it as a fraction. The last test
// needs no session and covers the working folder.
int opacityLevel(const QWidget& w)
{
    return qRound(w.windowOpacity() * 255);
}

TEST_F(StartUp, MainWindowHasFixedClientAreaBelowTheMenu)
{
    showMain();
    EXPECT_EQ(form1().windowTitle(), "Pelmora 1.10");
    EXPECT_EQ(form1().centralWidget()->size(), QSize(356, 508));
    EXPECT_EQ(form1().centralWidget()->y(), form1().menuBar()->height());
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(form1().minimumSize(), form1().maximumSize());
    EXPECT_FALSE(form1().windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form1().windowFlags() & Qt::WindowMinimizeButtonHint);

    EXPECT_EQ(form2().windowTitle(), "Trades and Orders");
    EXPECT_EQ(form2().size(), QSize(530, 513));
    EXPECT_EQ(form2().minimumSize(), form2().maximumSize());
    // The pictures window exists from the start and is only hidden, so its size and boxes can be
    // checked without showing it.
    EXPECT_FALSE(form2().isVisible());
    EXPECT_FALSE(pictureBox("Trades")->isEnabled());
    EXPECT_FALSE(pictureBox("Orders")->isEnabled());
}

// Each box keeps its hint, with a picture or without, and names its picture
// to assistive tools.
TEST_F(StartUp, PictureBoxesKeepTheirHintsAndNameTheirPictures)
{
    // Only the trades side is loaded, so one box has a picture and the other has none while both
    // are checked.
    form1().LoadPicture(PairDocument::Side::Trades, testPicture("eurusd_basic", "trades.png"));
    EXPECT_EQ(pictureBox("Trades")->toolTip(), "Here must be a picture with trades");
    EXPECT_EQ(pictureBox("Orders")->toolTip(), "Here must be a picture with orders");
    EXPECT_EQ(pictureBox("Trades")->accessibleName(), "Trades");
    EXPECT_EQ(pictureBox("Orders")->accessibleName(), "Orders");
}

TEST_F(StartUp, FirstShowWritesZoomCaptionPipSizeAndContact)
{
    showMain();
    // The 70 is the starting value of the zoomChart scroll bar.
    EXPECT_EQ(widget<Label>("zoomInfo")->text(), "Current Zoom\nIn Pips : \n 70");
    EXPECT_EQ(widget<QLineEdit>("pipValue")->text(), "0.0001");
    EXPECT_EQ(widget<Label>("Label2")->text(), "Contact us");
    EXPECT_EQ(widget<Label>("Label2")->toolTip(), "Problems?\nQuestions?\nComments?");
    EXPECT_EQ(widget<QLabel>("Image1")->toolTip(), "Problems?\nQuestions?\nComments?");
    // The three lines sit on the zoom box's lower edge.
    EXPECT_EQ(widget<Label>("zoomInfo")->geometry().bottom(), widget<QFrame>("Panel1")->contentsRect().bottom());
}

TEST_F(StartUp, PipSizeUsesTheLocaleDecimalSeparator)
{
    // Replaces the session the fixture began with, because the separators are handed over at the
    // start. The first one is the decimal separator, which turns 0.0001 into "0,0001".
    start(FormatSettings{',', '.'});
    showMain();
    EXPECT_EQ(widget<QLineEdit>("pipValue")->text(), "0,0001");
}

TEST_F(StartUp, ControlsStartAsLaidOut)
{
    TForm1& f = form1();
    EXPECT_EQ(widget<RadioGroup>("analysisMode")->itemIndex(), 1);
    for (QCheckBox* box : boxes({"differenceOrder", "differenceTrades", "drawOrders", "drawTrades", "originalPics"}))
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_EQ(widget<QScrollBar>("zoomChart")->minimum(), 1);
    EXPECT_EQ(widget<QScrollBar>("zoomChart")->maximum(), 900);
    EXPECT_EQ(widget<QScrollBar>("zoomChart")->value(), 70);
    EXPECT_FALSE(widget<QPushButton>("button1")->isEnabled());
    EXPECT_TRUE(widget<QPushButton>("button1")->isDefault());
    EXPECT_EQ(widget<QLineEdit>("normTrade")->text(), "800");
    EXPECT_EQ(widget<QLineEdit>("normOrder")->text(), "800");
    EXPECT_EQ(widget<QLineEdit>("currentPrice")->text(), "1");
    // The window has not been shown here, so isVisible() would be false for every control.
    // isHidden() tells which ones were hidden on purpose.
    EXPECT_TRUE(widget<Label>("Label3")->isHidden());
    EXPECT_TRUE(widget<QLineEdit>("currentPrice")->isHidden());
    // A crossX of -1 stands for no known crosshair; activating the window sets it back to this
    // value.
    EXPECT_EQ(f.crossX, -1);
    EXPECT_EQ(f.crossY, 0);
    EXPECT_EQ(f.crossPenStyle, Qt::SolidLine);
    EXPECT_EQ(document().pairKind(), 0);
    // The edit already reads "1", yet no price counts as applied until the user applies one.
    EXPECT_EQ(document().priceApplied(), 0.0);
    EXPECT_EQ(f.state.stampMinute, "30");
    EXPECT_TRUE(QDir("pics").exists());
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 250);
}

// Other code finds controls by name and relies on their parents; those
// beyond the side panel's edge exist and work although never seen.
TEST_F(StartUp, ControlsHaveTheirNamesParentsAndPlaces)
{
    struct Case {
        const char* name;
        const char* parent;
        QRect geometry;  // an empty size: only the position is checked
    };
    // Positions are relative to the named parent. Panel2 is 146 wide, so Panel3 at x 428 and
    // button1 at x 704 lie beyond its edge and are never seen, but they must still exist.
    const std::array<Case, 24> cases{{
        {"chart1", "client", {0, 0, 201, 505}},
        {"Label3", "chart1", {61, 196, 0, 0}},
        {"currentPrice", "chart1", {96, 232, 50, 21}},
        {"Panel2", "client", {207, 0, 146, 505}},
        {"analisysPan", "Panel2", {5, 4, 136, 201}},
        {"analysisMode", "analisysPan", {8, 16, 121, 65}},
        {"differenceOrder", "analisysPan", {8, 88, 121, 17}},
        {"differenceTrades", "analisysPan", {8, 120, 121, 17}},
        {"drawOrders", "analisysPan", {8, 144, 57, 17}},
        {"drawTrades", "analisysPan", {8, 176, 57, 17}},
        {"Label1", "Panel2", {24, 216, 0, 0}},
        {"originalPics", "Panel2", {14, 269, 114, 17}},
        {"SpeedButton1", "Panel2", {32, 288, 25, 25}},
        {"saveChart1", "Panel2", {77, 290, 23, 22}},
        {"Panel1", "Panel2", {19, 320, 97, 177}},
        {"zoomChart", "Panel1", {40, 16, 17, 113}},
        {"Panel3", "Panel2", {428, 308, 206, 109}},
        {"pipValue", "Panel3", {150, 29, 41, 21}},
        {"normTrade", "Panel3", {50, 71, 41, 21}},
        {"normOrder", "Panel3", {146, 71, 41, 21}},
        {"button1", "Panel2", {704, 151, 75, 25}},
        {"Label2", "Panel2", {504, 160, 0, 0}},
        {"Image1", "Panel2", {441, 166, 24, 19}},
        {"Label7", "Panel1", {1, 1, 0, 0}},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The search goes through all descendants, so the parent is checked separately: a control
        // moved to another panel would still be found here.
        auto* w = form1().findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->parentWidget(), nullptr);
        EXPECT_EQ(w->parentWidget()->objectName().toStdString(), c.parent);
        EXPECT_EQ(w->pos(), c.geometry.topLeft());
        // Entries with a width and height of 0, such as Label1, are sized by something other than
        // a fixed number, so just their position counts.
        if (!c.geometry.isEmpty()) {
            EXPECT_EQ(w->size(), c.geometry.size());
        }
    }
}

TEST_F(StartUp, MenuHoldsEveryItemWithItsCaption)
{
    struct Case {
        const char* menu;
        // The captions are bare pointers. Those taken from the settings stay valid because the
        // settings belong to the fixture and are not changed while the list is in use.
        std::vector<std::pair<const char*, const char*>> items;  // object name, caption
    };
    const std::vector<Case> cases{
        {"File1", {{"Exit1", "Exit"}}},
        {"FromTarvesh1",
         {{"EuroUS1", "EUR/USD"}, {"USDJPY1", "USD/JPY"}, {"USDCAD1", "USD/CAD"}, {"USDCHF1", "USD/CHF"},
          {"EURGBP1", "EUR/GBP"}}},
        {"FromFile1",
         {{"EURUSD1", "EUR/USD"}, {"USD1", "USD/JPY"}, {"USDCAD2", "USD/CAD"}, {"USDCHF2", "USD/CHF"},
          {"USDGBP1", "EUR/GBP"}}},
        {"DataSource1", {{"FromHistory1", "From History…"}, {"Signals1", "Signals…"}, {"Crowd1", "Crowd…"}}},
        {"AlphaBlend1", {{"N301", "30%"}, {"N501", "50%"}, {"N751", "75%"}, {"N1001", "100%"}}},
        {"Help1",
         {{"messengerLink1", settings.messengerCaption.c_str()}, {"mailLink1", settings.mailCaption.c_str()},
          {"siteLink1", settings.siteCaption.c_str()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        auto* menu = form1().findChild<QMenu*>(c.menu);
        ASSERT_NE(menu, nullptr);
        // The drop-downs look like the menu bar.
        EXPECT_EQ(menu->font(), form1().menuBar()->font());
        EXPECT_EQ(menu->font(), form1().font());
        std::vector<QAction*> actions;
        // Entries that open a submenu are left out, as the submenus have cases of their own. A
        // separator has no submenu, so it would be counted and make the size check fail.
        for (QAction* a : menu->actions())
            if (!a->menu())
                actions.push_back(a);
        // Stops here on a different count, because the loop below indexes both lists together. It
        // also makes the order of the items part of the check.
        ASSERT_EQ(actions.size(), c.items.size());
        for (std::size_t i = 0; i < actions.size(); ++i) {
            EXPECT_EQ(actions[i]->objectName().toStdString(), c.items[i].first);
            EXPECT_EQ(actions[i]->text().toStdString(), c.items[i].second);
        }
    }
    QStringList top;
    for (QAction* a : form1().menuBar()->actions())
        top << a->text();
    EXPECT_EQ(top, QStringList({"File", "Get Pictures", "Config", "Help/Comments"}));
}

TEST_F(StartUp, ActivationWritesTheTwoLinePriceCaptionAndForgetsTheCrosshair)
{
    // Any value other than -1 would do; it only has to show that activation overwrote it.
    form1().crossX = 42;
    showMain();
    // The window system reports activation later than the show, so the caption and crossX may be
    // read only after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form1()));
    EXPECT_EQ(widget<Label>("Label3")->text(), "Current Price\n(double click to apply)");
    EXPECT_EQ(form1().crossX, -1);
    // Shown now, it is tall enough for both lines.
    EXPECT_GE(widget<Label>("Label3")->height(), 2 * widget<Label>("Label3")->fontMetrics().height());
}

// Coming back from the pictures window activates the main window again; a
// menu that opened and closed over it does not (the crosshair stays known).
struct ReturnCase {
    const char* name;
    bool fromPictures;  // else from the File menu
    // Whether coming back is expected to run the activation handler, seen by crossX turning from
    // 42 to -1.
    bool activates;
};

// GoogleTest finds this overload by the argument's type and prints the name in its messages
// instead of the raw bytes.
void PrintTo(const ReturnCase& c, std::ostream* os) { *os << c.name; }

class Activation : public AppFixture, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(Activation, RunsOnlyWhenComingBackFromTheOtherWindow)
{
    const ReturnCase& c = GetParam();
    showMain();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form1()));
    // Set after the first activation, which has just put -1 here; from now on a -1 can only come
    // from a second one.
    form1().crossX = 42;
    if (c.fromPictures) {
        form2().show();
        form2().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form2()));
    } else {
        // popup() returns at once, unlike exec(), so the test can go on and close the menu itself.
        widget<QMenu>("File1")->popup(form1().mapToGlobal(QPoint(0, 0)));
        // Without this wait the menu might be closed before it ever took the focus, and the case
        // would prove nothing.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QGuiApplication::focusWindow() == widget<QMenu>("File1")->windowHandle(); }));
        widget<QMenu>("File1")->close();
    }
    form1().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form1()));
    // Lets events that are still queued arrive, so that an unwanted activation in the menu case
    // would show in the check below.
    QCoreApplication::processEvents();
    EXPECT_EQ(form1().crossX, c.activates ? -1 : 42);
}

// The last argument names each case after its struct, as in FromMenu. GoogleTest allows only
// letters, digits and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(StartUp, Activation,
                         ::testing::Values(ReturnCase{"FromPicturesWindow", true, true},
                                           ReturnCase{"FromMenu", false, false}),
                         [](const ::testing::TestParamInfo<ReturnCase>& p) { return std::string(p.param.name); });

TEST_F(StartUp, StartsAt200WithSeventyFivePercentTicked)
{
    // The start level is not what the 75% item sets: choosing that item gives 191, while the
    // window starts at 200 with the item already ticked.
    EXPECT_EQ(opacityLevel(form1()), 200);
    EXPECT_TRUE(action("N751")->isChecked());
    for (QAction* other : {action("N301"), action("N501"), action("N1001")})
        EXPECT_FALSE(other->isChecked());
}

struct LevelCase {
    const char* item;
    int level;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.item << " -> " << c.level; }

class OpacityLevels : public AppFixture, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(OpacityLevels, ChosenLevelIsSetAndOnlyItsItemTicked)
{
    // Start from another level, so each case really changes the ticks.
    trigger(GetParam().level == 76 ? action("N1001") : action("N301"));
    // Kept as a pointer, so that the loop below can tell the chosen item from the others by
    // identity.
    auto* item = form1().findChild<QAction*>(GetParam().item);
    trigger(item);
    EXPECT_EQ(form1().state.blendLevel, GetParam().level);
    EXPECT_EQ(opacityLevel(form1()), GetParam().level);
    for (QAction* level : {action("N301"), action("N501"), action("N751"), action("N1001")})
        EXPECT_EQ(level->isChecked(), level == item) << level->objectName().toStdString();
    // Choosing the ticked item again keeps it ticked.
    trigger(item);
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(interaction.errors.empty());
}

// Each level is the percentage of 255, with halves going to the even neighbour: 30% is 76.5 and
// gives 76, 50% is 127.5 and gives 128, 75% is 191.25 and gives 191.
INSTANTIATE_TEST_SUITE_P(Shell, OpacityLevels,
                         ::testing::Values(LevelCase{"N301", 76}, LevelCase{"N501", 128}, LevelCase{"N751", 191},
                                           LevelCase{"N1001", 255}));

using Shell = AppFixture;

TEST_F(Shell, LevelHandlerRefusesASenderThatIsNoMenuItem)
{
    // Calls the handler directly with a check box as the sender; the guard turns what it throws
    // into an entry in the error list.
    session->guard.run([&] { form1().N501Click(widget<QCheckBox>("originalPics")); });
    EXPECT_EQ(interaction.errors, std::vector<QString>{"Invalid class typecast"});
    // The sender is refused before anything changes, so both the level and the tick stay. A level
    // out of range, in the next test, fails later and leaves no item ticked.
    EXPECT_EQ(opacityLevel(form1()), 200);
    EXPECT_TRUE(action("N751")->isChecked());
}

// 101% would be 258: the range check stops the level after the unticking.
TEST_F(Shell, LevelOutsideTheByteIsARangeCheckError)
{
    // 101% of 255 is 257.55, which rounds to 258 and does not fit into a byte.
    session->guard.run([&] { form1().SetBlendLevel(101, action("N1001")); });
    EXPECT_EQ(interaction.errors, std::vector<QString>{"Range check error"});
    EXPECT_EQ(form1().state.blendLevel, 0);
    // The window itself keeps its old opacity, because the error comes before the new level
    // reaches it.
    EXPECT_EQ(opacityLevel(form1()), 200);
    for (QAction* level : {action("N301"), action("N501"), action("N751"), action("N1001")})
        EXPECT_FALSE(level->isChecked()) << level->objectName().toStdString();
}

TEST_F(Shell, HelpItemsOpenTheirLinks)
{
    trigger(action("messengerLink1"));
    trigger(action("mailLink1"));
    trigger(action("siteLink1"));
    // The links are compared in the order in which the items were triggered.
    EXPECT_EQ(interaction.urls, (std::vector<QUrl>{QUrl("https://pelmora.test/messenger"),
                                                  QUrl("mailto:dev@pelmora.test?subject=Pelmora"),
                                                  QUrl("https://pelmora.test/site")}));
}

TEST_F(Shell, OriginalPicsShowsAndHidesThePicturesWindow)
{
    showMain();
    QTest::mouseClick(widget<QCheckBox>("originalPics"), Qt::LeftButton);
    EXPECT_TRUE(widget<QCheckBox>("originalPics")->isChecked());
    EXPECT_TRUE(form2().isVisible());
    QTest::mouseClick(widget<QCheckBox>("originalPics"), Qt::LeftButton);
    EXPECT_FALSE(widget<QCheckBox>("originalPics")->isChecked());
    EXPECT_FALSE(form2().isVisible());
}

TEST_F(Shell, ClosingThePicturesWindowUnticksTheBoxAndTickingShowsItAgain)
{
    showMain();
    form1().LoadPicture(PairDocument::Side::Trades, testPicture("eurusd_basic", "trades.png"));
    // Kept to show that closing the window merely hides it: the document must still hold the same
    // picture when the box is ticked again.
    const Picture held = document().trades().picture;
    widget<QCheckBox>("originalPics")->setChecked(true);
    ASSERT_TRUE(form2().isVisible());

    // close() returns true only if the window accepted it, so the window must not refuse in order
    // to stay alive.
    EXPECT_TRUE(form2().close());
    EXPECT_FALSE(widget<QCheckBox>("originalPics")->isChecked());
    EXPECT_FALSE(form2().isVisible());

    widget<QCheckBox>("originalPics")->setChecked(true);
    EXPECT_TRUE(form2().isVisible());
    EXPECT_EQ(document().trades().picture, held);
    EXPECT_TRUE(interaction.errors.empty());
}

// No task-bar button of its own, but a window of its own: no transient
// parent, no tool window, so it may go behind the main window.
TEST_F(Shell, PicturesWindowSkipsTheTaskBarAndMayGoBehind)
{
    showMain();
    widget<QCheckBox>("originalPics")->setChecked(true);
    ASSERT_TRUE(form2().isVisible());
    EXPECT_EQ(form2().windowType(), Qt::Window);
    // A widget has no window handle until its native window is made, which is why the window is
    // shown first.
    ASSERT_NE(form2().windowHandle(), nullptr);
    EXPECT_EQ(form2().windowHandle()->transientParent(), nullptr);
    // The checks above hold on every platform; only the hint itself is read through X11.
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "the task-bar hint is an X11 window state; this platform is "
                     << QGuiApplication::platformName().toStdString();
    EXPECT_TRUE(SkipsTaskBar(&form2()));
}

TEST_F(Shell, ClosingMainWindowEndsTheProgramWhilePicturesAreShown)
{
    showMain();
    form2().show();
    // A real event loop: Exit must end it although the pictures window is open.
    QTimer exitItem;
    exitItem.setSingleShot(true);
    QObject::connect(&exitItem, &QTimer::timeout, [this] { action("Exit1")->trigger(); });
    // A timer of zero fires once exec() below is running, so the item is triggered from inside the
    // event loop.
    exitItem.start(0);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If Exit fails to end the loop, this ends it after five seconds with code 7, and the test
    // fails on the result instead of hanging.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    watchdog.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(form1().isVisible());
}

TEST_F(Shell, PriceEditKeepsItsSelectionWhenTheFocusMovesOn)
{
    showMain();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form1()));
    QLineEdit* edit = widget<QLineEdit>("currentPrice");
    edit->setText("1.2345");
    // The edit starts hidden, and a hidden widget cannot take the focus.
    edit->show();
    edit->setFocus();
    // Starts at index 2 and takes three characters: in "1.2345" these are "234".
    edit->setSelection(2, 3);
    // The reason matters: a plain QLineEdit drops its selection when the focus leaves it by the
    // mouse, but keeps it when only the window loses activation.
    widget<QCheckBox>("originalPics")->setFocus(Qt::MouseFocusReason);
    ASSERT_FALSE(edit->hasFocus());
    EXPECT_EQ(edit->selectedText(), "234");
}

struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool enabled;
    // Clicks expected from one key press. The test presses the key twice, so the final count is
    // double this number.
    int clicks;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class HiddenButton : public AppFixture, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(HiddenButton, KeyboardPressesButton1OnlyWhileEnabled)
{
    const KeyCase& c = GetParam();
    showMain();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form1()));
    // The button starts disabled, so each case sets the state it needs.
    widget<QPushButton>("button1")->setEnabled(c.enabled);
    QSignalSpy clicked(widget<QPushButton>("button1"), &QPushButton::clicked);
    // A mnemonic clicks after a short animation.
    auto settle = [&](int expected) {
        (void)QTest::qWaitFor([&] { return clicked.count() >= expected; }, expected > 0 ? 1000 : 300);
    };
    // Sent to the window and not to the button, which shows that Enter reaches it as the default
    // button and Alt+G as its mnemonic.
    QTest::keyClick(&form1(), c.key, c.modifiers);
    settle(c.clicks);
    EXPECT_EQ(clicked.count(), c.clicks);
    // Also from an edit that has the focus.
    widget<QLineEdit>("currentPrice")->show();
    widget<QLineEdit>("currentPrice")->setFocus();
    QTest::keyClick(widget<QLineEdit>("currentPrice"), c.key, c.modifiers);
    settle(2 * c.clicks);
    // The spy keeps counting across both presses: 1 and then 2 while enabled, 0 both times while
    // disabled.
    EXPECT_EQ(clicked.count(), 2 * c.clicks);
}

// The keypad's Enter is a key of its own in Qt and carries the keypad modifier, so it needs its
// own case beside Return.
INSTANTIATE_TEST_SUITE_P(
    Shell, HiddenButton,
    ::testing::Values(KeyCase{"Enter", Qt::Key_Return, Qt::NoModifier, true, 1},
                      KeyCase{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, true, 1},
                      KeyCase{"AltG", Qt::Key_G, Qt::AltModifier, true, 1},
                      KeyCase{"EnterWhileDisabled", Qt::Key_Return, Qt::NoModifier, false, 0},
                      KeyCase{"AltGWhileDisabled", Qt::Key_G, Qt::AltModifier, false, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& p) { return std::string(p.param.name); });

// --data-folder: a folder of its own under the user's data folder, made at
// the first start; a folder that cannot be made is told with its reason.
TEST(DataFolder, MadeAndEnteredOrToldWhyNot)
{
    // Windows names the program's folders as the program is named.
    EXPECT_EQ(DataWorkFolder(), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                    (test::kWindows ? "/Pelmora/work" : "/pelmora/work"));
    // The current folder belongs to the whole process. It is put back below, so that later tests
    // do not run in a temporary folder that is about to be removed.
    const QString before = QDir::currentPath();
    QTemporaryDir home;
    // None of the three folders in this path exists yet, so the whole chain has to be made and not
    // just the last one.
    const QString work = home.filePath("share/pelmora/work");
    EXPECT_EQ(EnterWorkFolder(work), "");
    // The temporary folder may be reached through a symbolic link; the canonical path resolves it,
    // as the system does for the current folder.
    EXPECT_EQ(QDir::currentPath(), QDir(work).canonicalPath());
    // Again, now that it exists.
    EXPECT_EQ(EnterWorkFolder(work), "");
    QDir::setCurrent(before);

    QFile file(home.filePath("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A path below an ordinary file cannot be made, whatever the user's rights are, so the failure
    // is certain.
    const QString blocked = home.filePath("file/work");
    // The folder as the system writes it, and in its own words on Windows.
    const QString said = EnterWorkFolder(blocked);
    const QString start = "Pelmora cannot work in the folder \"" + QDir::toNativeSeparators(blocked) + "\": ";
    EXPECT_TRUE(said.startsWith(start)) << said.toStdString();
    // Elsewhere the system's reason is known word for word; on Windows only the start of the
    // message is compared.
    if (!test::kWindows) {
        EXPECT_EQ(said, start + "Not a directory.");
    }
    // The failed attempt must leave the current folder as it was.
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_TRUE(EnterWorkFolder("").contains("no data folder"));
}

} // namespace
} // namespace pelmora::testing
