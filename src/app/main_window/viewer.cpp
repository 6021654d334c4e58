// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/error.h"
#include "app/main_window/viewer.h"

#include "chart/chart1.h"
#include "base/checked.h"
#include "app/history/history_controller.h"
#include "app/history/history_window.h"
#include "base/pairs.h"
#include "app/pictures/pics.h"
#include "reading/png.h"
#include "chart/qt_colour.h"
#include "app/shell/guard.h"
#include "app/shell/hint_timing.h"
#include "app/shell/icons.h"
#include "app/shell/qt_base.h"
#include "app/shell/fit_captions.h"
#include "app/shell/frames.h"
#include "app/shell/keep_selection_edit.h"
#include "app/shell/placement.h"
#include "app/shell/read_out_label.h"
#include "app/shell/work_progress.h"
#include "app/shell/zoom_bar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>

#include <utility>

namespace pelmora {

namespace {

// The level items pass themselves as sender; anything else is a typecast error.
QAction* asMenuItem(QObject* sender)
{
    auto* item = qobject_cast<QAction*>(sender);
    // The cast gives null for a null sender as well as for an object of another class, so both end
    // in the same error and SetBlendLevel never receives a null item from the level handlers.
    if (!item)
        throw Error(kInvalidCast);
    return item;
}

// Which palette role a widget paints its text with depends on its class and style, so all three
// text roles get the colour and one helper serves labels and check boxes alike.
void setFontColour(QWidget* w, Colour colour)
{
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, fromBgr(colour));
    palette.setColor(QPalette::Text, fromBgr(colour));
    palette.setColor(QPalette::ButtonText, fromBgr(colour));
    w->setPalette(palette);
}

// Bold text is wider, so createControls calls fit() after this on each label that already has a
// caption.
void setBold(QWidget* w)
{
    QFont f = w->font();
    f.setBold(true);
    w->setFont(f);
}

// The parent owns the box, and the geometry counts from the parent's top left corner. No handler
// is attached here; bindEvents does that later by member pointer.
QCheckBox* makeCheckBox(const QString& name, const QString& caption, QWidget* parent, const QRect& geometry)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    return box;
}

QLineEdit* makeEdit(const QString& name, const QString& text, QWidget* parent, const QRect& geometry)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    return edit;
}

Label* makeLabel(const QString& name, const QString& caption, QWidget* parent, QPoint at)
{
    auto* label = new Label(name, caption, parent);
    label->move(at);
    return label;
}

// Auto-raise draws the button flat until the mouse is over it. The parent owns the button, and the
// glyph keeps its 16 pixels whatever the geometry.
QToolButton* makeGlyphButton(const QString& name, const QIcon& glyph, const QString& hint, QWidget* parent,
                             const QRect& geometry)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(glyph);
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setToolTip(hint);
    button->setCursor(Qt::PointingHandCursor);
    button->setGeometry(geometry);
    return button;
}

// The decoded PNG file with its bytes; errors name the file.
PictureFile decodePictureFile(const QString& file)
{
    // The file's bytes are read once and the picture is decoded from those same bytes, so the two
    // always belong together. The origin keeps the absolute path, which stays right if the working
    // directory changes later.
    const std::string path = corePath(file);
    PictureFile read;
    read.png = readPngFile(path);
    read.picture = decodePng(read.png, quotedFileName(path));
    read.origin = PictureOrigin{SourceKind::Files, QFileInfo(file).absoluteFilePath().toStdString()};
    return read;
}

} // namespace

// One row a pair: its number, then the download item with its handler, then the file item with its
// handler. createMenu fills the items through these member pointers and bindEvents connects the
// handlers, so a new row gets both menu entries. The number must be known to findPair and must
// agree with the one the file handler passes to FileCommand.
const TForm1::PairItems TForm1::kPairItems[5] = {
    {1, &TForm1::EuroUS1, &TForm1::EuroUS1Click, &TForm1::EURUSD1, &TForm1::EURUSD1Click},
    {2, &TForm1::USDJPY1, &TForm1::USDJPY1Click, &TForm1::USD1, &TForm1::USD1Click},
    {3, &TForm1::USDCAD1, &TForm1::USDCAD1Click, &TForm1::USDCAD2, &TForm1::USDCAD2Click},
    {4, &TForm1::USDCHF1, &TForm1::USDCHF1Click, &TForm1::USDCHF2, &TForm1::USDCHF2Click},
    {5, &TForm1::EURGBP1, &TForm1::EURGBP1Click, &TForm1::USDGBP1, &TForm1::USDGBP1Click},
};

TForm1::TForm1(Guard& guard, Interaction& interaction, const FormatSettings& format, const AppSettings& settings,
               PairDocument& document, HistoryController& history, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , guard_(guard)
    , interaction_(interaction)
    , format_(format)
    , settings_(settings)
    , document_(document)
    , history_(history)
{
    setObjectName("Form1");
    setWindowTitle(kApplicationTitle);

    // The font is set on the window before createControls runs, so the children inherit it as they
    // are made, and the bold and underlined variants are derived from it.
    QFont font;
    // Arimo has Liberation Sans's metrics; where neither is installed the
    // captions that would be cut are set smaller (FitCaptions).
#ifdef _WIN32
    // Windows' MS Sans Serif is a bitmap font of other widths: Arial is
    // Liberation Sans's metric twin, and the layout's measure.
    font.setFamilies({"Arial", "Liberation Sans", "Arimo"});
#else
    font.setFamilies({"MS Sans Serif", "Liberation Sans", "Arimo", "Arial", "DejaVu Sans"});
#endif
    // The size is in pixels, not points, because the controls are placed at fixed pixel positions
    // and the text must not grow with the screen's resolution setting.
    font.setPixelSize(11);
    setFont(font);

    OpenDialog1 = FileDialogState{.title = {}, .defaultSuffix = "png", .filter = "*.png", .fileName = {}};
    SavePictureDialog1 = FileDialogState{
        .title = {}, .defaultSuffix = {}, .filter = "Portable Network Graphics (*.png)", .fileName = {}};

    // The controls come first: FitCaptions needs the finished central widget, and bindEvents
    // connects controls and menu items that must already exist.
    createControls();
    FitCaptions(centralWidget());
    createMenu();
    // The client area keeps its size; the window is taller by the menu bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Qt takes the opacity as 0 to 1, so 200 of 255 is about 0.78. The divisor must stay a
    // floating point number; an integer division would give 0, an invisible window.
    setWindowOpacity(200 / 255.0);

    // The handlers are connected last, so the starting values set during construction, such as the
    // zoom of 70 or the Incremental mode, run none of them, and FormCreate has set the cross
    // fields before a mouse move can reach a handler.
    FormCreate(this);
    bindEvents();
}

TForm1::~TForm1() = default;

// The pictures window is handed over after construction and receives the check box that shows and
// closes it. With none set, originalPicsClick does nothing, but LoadPicturesFromFiles needs one,
// so the call belongs before the first file command.
void TForm1::setPicturesWindow(TForm2* form2)
{
    Form2 = form2;
    if (Form2)
        Form2->setOriginalPics(originalPics);
}

// setChecked emits toggled before it returns, so the handler bound in bindEvents is reached from
// within this call; the change therefore goes through the guard. When the box already has the
// wanted state Qt emits nothing and no handler runs.
void TForm1::SetChecked(QCheckBox* box, bool checked)
{
    guard_.change([&] { box->setChecked(checked); });
}

// Builds the widget tree with fixed geometry: the chart takes x 0 to 201 of the client area and
// Panel2 207 to 353 of its 356 pixels. Positions count from the direct parent, which also owns the
// widget, so moving a panel moves its contents.
void TForm1::createControls()
{
    auto* client = new QWidget(this);
    client->setObjectName("client");
    client->setFixedSize(356, 508);
    setCentralWidget(client);

    // The chart speaks the window's number format and carries this build's foot lines.
    ChartSettings chartSettings;
    chartSettings.numbers = format_;
    chartSettings.thousandsSeparator = QLocale::system().groupSeparator().toStdString();
    chartSettings.footLine1 = QString::fromStdString(settings_.footLine1);
    chartSettings.footLine2 = QString::fromStdString(settings_.footLine2);
    chart1 = new Chart1(client, chartSettings);
    chart1->setGeometry(0, 0, 201, 505);
    chart1->setCursor(Qt::CrossCursor);
    // Without tracking Qt reports mouse moves only while a button is held. Panel2 has it switched
    // on for the same reason, as both have a move handler.
    chart1->setMouseTracking(true);

    Label3 = makeLabel("Label3", "Initial Price (double click to apply)", chart1, {61, 196});
    setBold(Label3);
    setFontColour(Label3, clDarkYellow);
    Label3->fit();
    Label3->setToolTip("\"Current price\" on tarvesh pictures");
    Label3->hide();

    currentPrice = new KeepSelectionEdit("currentPrice", "1", chart1);
    currentPrice->setGeometry(96, 232, 50, 21);
    currentPrice->setToolTip("Double click to apply");
    currentPrice->hide();

    Panel2 = makePanel("Panel2", client, {207, 0, 146, 505});
    Panel2->setMouseTracking(true);

    analisysPan = makePanel("analisysPan", Panel2, {5, 4, 136, 201});
    Label5 = new Label("Label5", "Analysis", analisysPan, Label::Anchor::Top);
    Label5->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setBold(Label5);
    Label5->fit();

    analysisMode = new RadioGroup("analysisMode", "Mode", {"Absolute", "Incremental"}, analisysPan);
    analysisMode->setGeometry(8, 16, 121, 65);
    // The index counts from 0, so the window starts in Incremental mode.
    analysisMode->setItemIndex(1);

    differenceOrder = makeCheckBox("differenceOrder", "Orders Difference", analisysPan, {8, 88, 121, 17});
    setFontColour(differenceOrder, clPurple);
    differenceTrades = makeCheckBox("differenceTrades", "Trades Difference", analisysPan, {8, 120, 121, 17});
    setFontColour(differenceTrades, clBlue);
    drawOrders = makeCheckBox("drawOrders", "Orders", analisysPan, {8, 144, 57, 17});
    Label9 = makeLabel("Label9", "Up", analisysPan, {74, 146});
    setFontColour(Label9, clGreen);
    Label12 = makeLabel("Label12", "Down", analisysPan, {92, 146});
    setFontColour(Label12, clMaroon);
    drawTrades = makeCheckBox("drawTrades", "Trades", analisysPan, {8, 176, 57, 17});
    Label11 = makeLabel("Label11", "Up", analisysPan, {73, 178});
    setFontColour(Label11, clLime);
    Label10 = makeLabel("Label10", "Down", analisysPan, {91, 178});
    setFontColour(Label10, clRed);

    Bevel1 = makeBevel("Bevel1", Panel2, {8, 208, 129, 49});
    Label1 = new ReadOutLabel("Label1", "-----", Panel2);
    Label1->move(24, 216);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setBold(Label1);
    setFontColour(Label1, clBlue);
    Label1->fit();

    originalPics = makeCheckBox("originalPics", "Show Trades&Orders", Panel2, {14, 269, 114, 17});
    QFont underlined = originalPics->font();
    underlined.setUnderline(true);
    originalPics->setFont(underlined);
    // The caption is laid out for a narrower font than ours: keep it whole.
    originalPics->setStyleSheet("QCheckBox { spacing: 3px; }");

    SpeedButton1 = makeGlyphButton("SpeedButton1", spreadsheetGlyph(), "Save to Excel", Panel2, {32, 288, 25, 25});
    saveChart1 = makeGlyphButton("saveChart1", savePictureGlyph(), "Save to picture", Panel2, {77, 290, 23, 22});

    Panel1 = makePanel("Panel1", Panel2, {19, 320, 97, 177});
    Label7 = new Label("Label7", "Charts Zoom", Panel1, Label::Anchor::Top);
    Label7->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setBold(Label7);
    Label7->fit();
    zoomChart = new ZoomBar(Panel1);
    zoomChart->setObjectName("zoomChart");
    zoomChart->setGeometry(40, 16, 17, 113);
    // The range is set before the value because a scroll bar clamps its value to the range it has
    // at that moment.
    zoomChart->setRange(1, 900);
    zoomChart->setValue(70);
    zoomInfo = new Label("zoomInfo", "Current Zoom In Pips : 80", Panel1, Label::Anchor::Bottom);
    zoomInfo->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    setBold(zoomInfo);
    zoomInfo->fit();

    // The "Initial settings" box lies beyond the panel's right edge: never
    // seen, but its edits hold the pip size and the scales.
    Panel3 = makePanel("Panel3", Panel2, {428, 308, 206, 109});
    Label6 = new Label("Label6", "Initial settings", Panel3, Label::Anchor::Top);
    Label6->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setBold(Label6);
    Label6->fit();
    Label8 = makeLabel("Label8", "Pip", Panel3, {128, 32});
    // The 0 is only a starting text; FormShow replaces it with the document's pip size.
    pipValue = makeEdit("pipValue", "0", Panel3, {150, 29, 41, 21});
    Label4 = makeLabel("Label4", "Scale", Panel3, {5, 56});
    setBold(Label4);
    Label4->fit();
    Label14 = makeLabel("Label14", "Trades", Panel3, {14, 74});
    normTrade = makeEdit("normTrade", "800", Panel3, {50, 71, 41, 21});
    Label13 = makeLabel("Label13", "Orders", Panel3, {110, 74});
    normOrder = makeEdit("normOrder", "800", Panel3, {146, 71, 41, 21});
    Bevel3 = makeBevel("Bevel3", Panel3, {120, 24, 80, 32});
    Bevel4 = makeBevel("Bevel4", Panel3, {4, 52, 198, 2}, QFrame::HLine);
    Bevel6 = makeBevel("Bevel6", Panel3, {8, 66, 190, 32});

    // Also out of sight; Enter and Alt+G still press it.
    button1 = new QPushButton(tickGlyph(), "&GetData", Panel2);
    button1->setObjectName("button1");
    button1->setGeometry(704, 151, 75, 25);
    // Qt gives a default button its Enter key only inside a QDialog. This is a main window, so
    // keyPressEvent presses the button itself.
    button1->setDefault(true);
    // While the button is disabled, keyPressEvent passes Enter on to the base class.
    button1->setEnabled(false);

    // The caption stays empty until FormShow fills in the contact text. At x 504 the label lies
    // beyond Panel2's 146 pixels and is clipped, as are the image and the two bevels below.
    Label2 = makeLabel("Label2", QString(), Panel2, {504, 160});
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setBold(Label2);
    setFontColour(Label2, clDarkBlue);
    Image1 = new QLabel(Panel2);
    Image1->setObjectName("Image1");
    Image1->setGeometry(441, 166, 24, 19);
    Bevel2 = makeBevel("Bevel2", Panel2, {432, 146, 352, 44});
    Bevel5 = makeBevel("Bevel5", Panel2, {436, 162, 34, 28});
}

// The order of the calls is the order on screen. Only the items are made here; their handlers
// follow in bindEvents, so an item added here does nothing until it is bound there.
void TForm1::createMenu()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName("MainMenu1");
    auto subMenu = [this](QWidget* parent, const QString& name, const QString& caption) {
        auto* menu = new QMenu(caption, parent);
        menu->setObjectName(name);
        // A drop-down is a window of its own and takes no font from ours.
        menu->setFont(font());
        // addMenu(QMenu*) does not take ownership, so the parent given to the constructor is what
        // deletes the menu. A parent that is no menu bar is cast without a check and must be a
        // QMenu.
        if (auto* bar = qobject_cast<QMenuBar*>(parent))
            bar->addMenu(menu);
        else
            static_cast<QMenu*>(parent)->addMenu(menu);
        return menu;
    };
    auto item = [](QMenu* menu, const QString& name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        return action;
    };

    File1 = subMenu(MainMenu1, "File1", "File");
    Exit1 = item(File1, "Exit1", "Exit");

    DataSource1 = subMenu(MainMenu1, "DataSource1", "Get Pictures");
    FromTarvesh1 = subMenu(DataSource1, "FromTarvesh1", "From Tarvesh");
    FromFile1 = subMenu(DataSource1, "FromFile1", "From File");
    for (const PairItems& items : kPairItems) {
        // findPair's result is dereferenced at once, so every number in kPairItems must have a
        // PairInfo. The same text captions both entries; only the object names differ.
        const PairInfo& pair = *findPair(items.kind);
        this->*items.download = item(FromTarvesh1, qs(pair.downloadItem), qs(pair.text));
        this->*items.file = item(FromFile1, qs(pair.fileItem), qs(pair.text));
    }
    FromHistory1 = item(DataSource1, "FromHistory1", "From History\u2026");
    Signals1 = item(DataSource1, "Signals1", "Signals\u2026");
    Crowd1 = item(DataSource1, "Crowd1", "Crowd\u2026");

    Config1 = subMenu(MainMenu1, "Config1", "Config");
    AlphaBlend1 = subMenu(Config1, "AlphaBlend1", "Alpha Blend Level");
    N301 = item(AlphaBlend1, "N301", "30%");
    N501 = item(AlphaBlend1, "N501", "50%");
    N751 = item(AlphaBlend1, "N751", "75%");
    N1001 = item(AlphaBlend1, "N1001", "100%");
    for (QAction* level : {N301, N501, N751, N1001})
        level->setCheckable(true);
    N751->setChecked(true);
    PictureServer1 = item(Config1, "PictureServer1", "Picture Server\u2026");
    // Unticked at every start: nothing is kept between runs.
    RecordHistory1 = item(Config1, "RecordHistory1", RecordHistoryCaption(settings_.recordInterval));
    RecordHistory1->setCheckable(true);
    Alerts1 = item(Config1, "Alerts1", "Alerts\u2026");

    Help1 = subMenu(MainMenu1, "Help1", "Help/Comments");
    messengerLink1 = item(Help1, "messengerLink1", QString::fromStdString(settings_.messengerCaption));
    mailLink1 = item(Help1, "mailLink1", QString::fromStdString(settings_.mailCaption));
    siteLink1 = item(Help1, "siteLink1", QString::fromStdString(settings_.siteCaption));
}

// Each handler runs inside guard_.run, so whatever it throws, such as the CommandEnded of a
// cancelled dialog, meets the guard before it could reach Qt's event dispatch. The sender is
// captured and passed as an argument, which is why no handler asks QObject::sender().
void TForm1::bindEvents()
{
    auto bindAction = [this](QAction* action, void (TForm1::*handler)(QObject*)) {
        // With this window as the context object Qt drops the connection when the window is
        // destroyed, so the captured pointer is not used afterwards.
        connect(action, &QAction::triggered, this,
                [this, action, handler] { guard_.run([&] { (this->*handler)(action); }); });
    };
    bindAction(Exit1, &TForm1::Exit1Click);
    for (const PairItems& items : kPairItems) {
        bindAction(this->*items.download, items.downloadClick);
        bindAction(this->*items.file, items.fileClick);
    }
    bindAction(N301, &TForm1::N301Click);
    bindAction(N501, &TForm1::N501Click);
    bindAction(N751, &TForm1::N751Click);
    bindAction(N1001, &TForm1::N1001Click);
    bindAction(FromHistory1, &TForm1::FromHistory1Click);
    bindAction(PictureServer1, &TForm1::PictureServer1Click);
    bindAction(RecordHistory1, &TForm1::RecordHistory1Click);
    bindAction(Signals1, &TForm1::Signals1Click);
    bindAction(Crowd1, &TForm1::Crowd1Click);
    bindAction(Alerts1, &TForm1::Alerts1Click);
    bindAction(messengerLink1, &TForm1::messengerLink1Click);
    bindAction(mailLink1, &TForm1::mailLink1Click);
    bindAction(siteLink1, &TForm1::siteLink1Click);

    // A box's handler runs on every change of its state, by the user or by code.
    auto bindBox = [this](QCheckBox* box, void (TForm1::*handler)(QObject*)) {
        connect(box, &QCheckBox::toggled, this, [this, box, handler] { guard_.run([&] { (this->*handler)(box); }); });
    };
    bindBox(originalPics, &TForm1::originalPicsClick);
    bindBox(drawOrders, &TForm1::drawOrdersClick);
    bindBox(drawTrades, &TForm1::drawTradesClick);
    bindBox(differenceOrder, &TForm1::differenceOrderClick);
    bindBox(differenceTrades, &TForm1::differenceTradesClick);

    auto bindButton = [this](QAbstractButton* button, void (TForm1::*handler)(QObject*)) {
        // Unlike toggled, clicked comes only from a press or from click(); keyPressEvent relies on
        // the latter to run Button1Click.
        connect(button, &QAbstractButton::clicked, this,
                [this, button, handler] { guard_.run([&] { (this->*handler)(button); }); });
    };
    bindButton(button1, &TForm1::Button1Click);
    bindButton(SpeedButton1, &TForm1::SpeedButton1Click);
    bindButton(saveChart1, &TForm1::saveChart1Click);

    connect(analysisMode, &RadioGroup::itemIndexChanged, this,
            [this] { guard_.run([&] { analysisModeClick(analysisMode); }); });
    // valueChanged also fires when code moves the bar, so a setValue made after this point runs
    // zoomChartChange too.
    connect(zoomChart, &QScrollBar::valueChanged, this, [this] { guard_.run([&] { zoomChartChange(zoomChart); }); });
    connect(chart1, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
        const QPoint at = event->position().toPoint();
        guard_.run([&] { chart1MouseMove(chart1, event->modifiers(), at.x(), at.y()); });
    });
    connect(chart1, &Chart1::afterDraw, this, [this] { guard_.run([&] { chart1AfterDraw(chart1); }); });
    // A plain panel has no signal for mouse moves and a line edit none for a double click, so
    // eventFilter picks these events out before the widgets see them.
    Panel2->installEventFilter(this);
    currentPrice->installEventFilter(this);

    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TForm1::focusWindowChanged);
}

// The filter only listens. It returns the base class's answer instead of true, so the panel and
// the edit still handle the event; a double click on the price also does what the edit itself does
// with it.
bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Panel2 && event->type() == QEvent::MouseMove) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        guard_.run([&] { Panel2MouseMove(Panel2, mouse->modifiers(), at.x(), at.y()); });
    } else if (watched == currentPrice && event->type() == QEvent::MouseButtonDblClick) {
        guard_.run([&] { currentPriceDblClick(currentPrice); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored. Only a show made by the program goes on, so restoring the window does not reset
    // the pip size in FormShow.
    if (event->spontaneous())
        return;
    // The window is centred at its first show only; later it stays where the user has moved it.
    if (!centred_) {
        centred_ = true;
        PlaceWindowOnScreen(this, Placement::Centred);
    }
    guard_.run([this] { FormShow(this); });
}

void TForm1::focusWindowChanged(QWindow* window)
{
    if (!window)
        return;  // another program took the focus; coming back from it is no activation
    // A menu or hint takes the focus only while it is open; the window under it stays active.
    if (window->type() == Qt::Popup || window->type() == Qt::ToolTip)
        return;
    // Coming from the pictures window, the last window differs from this one and FormActivate
    // runs. Going to another program and back, the null in between was not recorded, so the last
    // window is still this one and nothing runs.
    const bool activation = window == windowHandle() && window != lastFocusWindow_;
    // Recorded for the program's other windows too; without that, a return from one of them would
    // not count as an activation.
    lastFocusWindow_ = window;
    if (activation)
        guard_.run([this] { FormActivate(this); });
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    // button1 is the window's default button: Enter presses it while it is enabled.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The Enter key of the number pad carries KeypadModifier, which is masked out so that both
    // keys work. With Ctrl, Shift or Alt held the key goes to the base class.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && button1->isEnabled()) {
        button1->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // The recording ends with the window, not with the program's last breath,
    // and so does a download: nobody is left to see what it brings.
    if (runningDownload_)
        runningDownload_->cancel();
    history_.stopRecording();
    QMainWindow::closeEvent(event);
}

void TForm1::FormCreate(QObject*)
{
    setHintTiming(250, 3000);
    // -1 lies left of the chart's first pixel column, 0. FormActivate sets it again at each
    // activation.
    crossX = -1;
    crossPenColor = QColor(180, 180, 180);  // the usual colour of an active window's border
    crossPenStyle = Qt::SolidLine;
    // Snapshot folders go in here; an existing folder or a failure is fine.
    QDir().mkdir("pics");
}

// Runs at every show made by the program, not just the first, so the document's pip size starts
// afresh each time and replaces what was typed in the edit.
void TForm1::FormShow(QObject*)
{
    Label2->setText(QString::fromStdString(settings_.contactLabel));
    const QString hint = "Problems?\nQuestions?\nComments?";
    Label2->setToolTip(hint);
    Image1->setToolTip(hint);
    ShowZoomCaption();
    document_.setPipSize(pipSizeText(0, format_));
    // The edit is filled from the document, not from the text computed above, so it shows what the
    // document really holds.
    pipValue->setText(QString::fromStdString(document_.pipSize()));
}

void TForm1::FormActivate(QObject*)
{
    Label3->setText("Current Price\n(double click to apply)");
    crossX = -1;
}

// Goes through close() and not through quitting the application, so that closeEvent cancels a
// running download and stops the recording first.
void TForm1::Exit1Click(QObject*)
{
    close();
}

// Bound to toggled, so it runs whether the user or SetChecked changed the box, and the state to
// follow is read from the box itself.
void TForm1::originalPicsClick(QObject*)
{
    if (!Form2)
        return;
    if (originalPics->isChecked()) {
        Form2->show();
        Form2->raise();
        Form2->activateWindow();
    } else {
        Form2->close();
    }
}

void TForm1::N301Click(QObject* sender) { SetBlendLevel(30, asMenuItem(sender)); }

void TForm1::N501Click(QObject* sender) { SetBlendLevel(50, asMenuItem(sender)); }

void TForm1::N751Click(QObject* sender) { SetBlendLevel(75, asMenuItem(sender)); }

void TForm1::N1001Click(QObject* sender) { SetBlendLevel(100, asMenuItem(sender)); }

// The four level items are no action group, so this method alone keeps exactly one of them ticked.
void TForm1::SetBlendLevel(std::uint8_t percent, QAction* item)
{
    // The clicked item is cleared as well: Qt has already flipped its tick before the handler
    // runs, and choosing the ticked level again would otherwise leave none. setChecked does not
    // emit triggered, so no level handler is called again.
    for (QAction* level : {N751, N301, N501, N1001})
        level->setChecked(false);
    // Extended precision: 30 and 50 give exactly 76.5 and 127.5, which go to the even neighbour.
    const long double product = static_cast<long double>(percent) * 2.55L;
    // 30 becomes 76, 50 becomes 128, 75 goes from 191.25 to 191 and 100 gives 255, the most the
    // byte holds, so percent must not exceed 100.
    state.blendLevel = roundHalfEven<std::uint8_t>(product);
    item->setChecked(true);
    setWindowOpacity(state.blendLevel / 255.0);
}

void TForm1::siteLink1Click(QObject*)
{
    interaction_.openUrl(QUrl(QString::fromStdString(settings_.siteUrl)));
}

void TForm1::mailLink1Click(QObject*)
{
    interaction_.openUrl(QUrl(QString::fromStdString(settings_.mailUrl)));
}

void TForm1::messengerLink1Click(QObject*)
{
    interaction_.openUrl(QUrl(QString::fromStdString(settings_.messengerUrl)));
}

// The number is the pair's, the same as in its kPairItems row; all five file items share
// FileCommand and differ in nothing else.
void TForm1::EURUSD1Click(QObject*) { FileCommand(1); }
void TForm1::USD1Click(QObject*) { FileCommand(2); }
void TForm1::USDCAD2Click(QObject*) { FileCommand(3); }
void TForm1::USDCHF2Click(QObject*) { FileCommand(4); }
void TForm1::USDGBP1Click(QObject*) { FileCommand(5); }

// Returns a name that is never empty. A cancel leaves by exception, so callers need no check and
// none of their later steps run.
QString TForm1::AskPictureFile(const QString& title)
{
    // One dialog state serves both questions and all pairs, so only the title is set anew and the
    // last chosen file carries over to the next question.
    OpenDialog1.title = title;
    // A cancel chooses nothing: the name kept from the last choice only
    // prefills the next dialog, it is never loaded in place of a choice.
    if (!interaction_.askOpenFile(OpenDialog1) || OpenDialog1.fileName.isEmpty()) {
        interaction_.showError("File was not chosen! Termination!");
        throw CommandEnded();
    }
    return OpenDialog1.fileName;
}

// The file is read and decoded before setPicture is entered, so a file that cannot be read or
// decoded leaves that side of the document as it was.
void TForm1::LoadPicture(PairDocument::Side side, const QString& file)
{
    document_.setPicture(side, decodePictureFile(file));
}

// Each picture is loaded before the next question is asked, so a bad trades file is reported at
// once. A cancel at the second question leaves the new trades picture in the document, and the
// pictures window is shown only when both sides are loaded.
void TForm1::LoadPicturesFromFiles()
{
    const QString trades = AskPictureFile("Locate \"Open Trades Entry Prices\"");
    LoadPicture(PairDocument::Side::Trades, trades);
    const QString orders = AskPictureFile("Locate \"Open Orders\"");
    LoadPicture(PairDocument::Side::Orders, orders);
    Form2->show();
    Form2->raise();
}

} // namespace pelmora
