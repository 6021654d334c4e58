// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the chart, the side panel with the analysis, zoom and
// export controls, the menu, and the state the window's commands share.
#include "app/document/pair_document.h"
#include "app/shell/app_settings.h"
#include "app/shell/interaction.h"
#include "app/shell/label.h"
#include "app/shell/radio_group.h"
#include "base/numbers.h"
#include "history/alerts/alert_rules.h"

#include <QColor>
#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QWindow>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollBar;
class QToolButton;

namespace pelmora {

class WorkProgress;

class Chart1;
class Guard;
class CrowdWindow;
class HistoryController;
class HistoryWindow;
class SignalsWindow;
class TimelineWindow;
class TForm2;

// The per-user folder exported workbooks are written to.
QString DefaultExportFolder();

// What the window's commands keep between events that is no part of what
// the window shows (the document holds that).
struct ViewerState {
    std::string stampMinute = "30";  // minute at which a stamp also takes a snapshot
    std::uint8_t blendLevel = 0;     // opacity level chosen last; 0 until a level is chosen
};

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // `document` holds what the window shows; `history` is the history's
    // one owner. Both outlive the window.
    TForm1(Guard& guard, Interaction& interaction, const FormatSettings& format, const AppSettings& settings,
           PairDocument& document, HistoryController& history, QWidget* parent = nullptr);
    ~TForm1() override;

    // Links the pictures window, created after this one.
    void setPicturesWindow(TForm2* form2);

    // Ticks or unticks a box. The box's handler runs if the state changes,
    // and an error it raises is raised here, stopping the caller.
    void SetChecked(QCheckBox* box, bool checked);

    // --- crosshair ---
    int crossX = -1;
    int crossY = 0;
    QColor crossPenColor;
    Qt::PenStyle crossPenStyle = Qt::SolidLine;

    ViewerState state;

    // The local date and time; tests set their own clock.
    std::function<QDateTime()> localClock = [] { return QDateTime::currentDateTime(); };
    // Where each export writes its new workbook; tests set their own folder.
    QString exportFolder = DefaultExportFolder();
    // The alert rules Config -> Alerts... edits; tests set their own.
    std::string alertRulesFile = defaultAlertRulesPath();

    // --- handlers run from outside the window's own events: start-up and the tests ---
    void FormActivate(QObject* sender);
    void SetBlendLevel(std::uint8_t percent, QAction* item);
    void N501Click(QObject* sender);
    // Decodes the PNG file into the document's picture of `side`; on failure
    // raises and the picture stays.
    void LoadPicture(PairDocument::Side side, const QString& file);
    void ApplyScales();
    void SetPriceAxisRange();
    // The price of column i right (dir +1) or left (dir -1) of the centre of a
    // picture with the given scale text (normTrade's or normOrder's).
    double ColumnPrice(const std::string& scale, int i, int dir);
    // Opens the Timeline of a pair, over a period ("24h", "7d", "30d" or "all"; empty: as it stands).
    void ShowTimeline(std::int16_t pairKind, const QString& period = {});
    // Get Pictures -> Crowd..., also `pelmora --crowd` at start.
    void Crowd1Click(QObject* sender);
    void StampChart(std::int16_t kind, double price, const QDateTime& time);
    void SetChartTitle(const QString& pairCaption);
    // Crosshair (viewer_crosshair.cpp): XOR lines over the chart, Label1 the read-out.
    void DrawCrosshair(int x, int y);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The two menu items of each pair and their handlers.
    struct PairItems {
        std::int16_t kind;
        QAction* TForm1::*download;
        void (TForm1::*downloadClick)(QObject*);
        QAction* TForm1::*file;
        void (TForm1::*fileClick)(QObject*);
    };
    static const PairItems kPairItems[5];

    void createControls();
    void createMenu();
    void bindEvents();
    void FileCommand(std::int16_t kind);
    void DownloadCommand(std::int16_t kind);
    void focusWindowChanged(QWindow* window);
    // The History window, made once; shown by its callers.
    void makeHistoryWindow();
    // A scale as the window stands, rounded to a whole number; raises for a text that is no number.
    std::int32_t ScaleRead(const QLineEdit* scale) const;

    // --- shell handlers ---
    void FormCreate(QObject* sender);
    void FormShow(QObject* sender);
    void Exit1Click(QObject* sender);
    void originalPicsClick(QObject* sender);
    void N301Click(QObject* sender);
    void N751Click(QObject* sender);
    void N1001Click(QObject* sender);
    void siteLink1Click(QObject* sender);
    void mailLink1Click(QObject* sender);
    void messengerLink1Click(QObject* sender);

    // --- pair commands ---
    void EuroUS1Click(QObject* sender);
    void USDJPY1Click(QObject* sender);
    void USDCAD1Click(QObject* sender);
    void USDCHF1Click(QObject* sender);
    void EURGBP1Click(QObject* sender);
    void EURUSD1Click(QObject* sender);
    void USD1Click(QObject* sender);
    void USDCAD2Click(QObject* sender);
    void USDCHF2Click(QObject* sender);
    void USDGBP1Click(QObject* sender);

    // --- picture files ---
    // The name chosen in OpenDialog1 under `title`; a cancel shows its message
    // and ends the command.
    QString AskPictureFile(const QString& title);
    void LoadPicturesFromFiles();

    // --- picture download (viewer_download.cpp) ---
    // The picture server as it stands now: the environment, the saved
    // setting, the build's. While it cannot be used (the build's placeholder)
    // the Picture Server dialog comes up instead; nothing when the user
    // leaves it without a usable address.
    std::optional<std::string> UsablePictureServer();
    void PictureServer1Click(QObject* sender);
    // Trades first, then orders, off the window's thread with a progress
    // dialog; once both have come and decode, the pair becomes `kind` and
    // both pictures are shown. False after a failed or cancelled download,
    // with the window as it was.
    bool DownloadPictures(const QString& tradesAddress, const QString& ordersAddress, std::int16_t kind);

    // --- pair commands' shared steps (viewer_price.cpp) ---
    void PrepareFromFiles();
    // Pip size, then the price read from the orders picture, shown with its caption.
    void ShowPriceRead();
    // What the history keeps of every pair command: the document as it
    // stands. A failure is told once and never stops the command.
    void StoreSnapshot();

    // --- analysis and chart (viewer_analysis.cpp) ---
    void Button1Click(QObject* sender);
    void zoomChartChange(QObject* sender);
    // The zoom label's three lines, the last the bar's position.
    void ShowZoomCaption();
    void analysisModeClick(QObject* sender);
    void drawOrdersClick(QObject* sender);
    void drawTradesClick(QObject* sender);
    void differenceOrderClick(QObject* sender);
    void differenceTradesClick(QObject* sender);
    void ResetAnalysis();
    void DrawOrders();
    void DrawTrades();
    void DrawOrderDifferences();
    void DrawTradeDifferences();
    // Runs a ticked box's drawing; one that fails part of the way unticks its box again.
    void drawForBox(QCheckBox* box, void (TForm1::*draw)());
    // The column prices of a picture with the scale in `scale`'s text at drawing time.
    std::function<double(int, int)> columnPrices(const QLineEdit* scale);

    // --- snapshot history (viewer_history.cpp) ---
    // Puts a stored snapshot's pictures in place as a file command does with
    // two files; stores nothing.
    void LoadFromHistory(std::int64_t id);
    void FromHistory1Click(QObject* sender);
    void RecordHistory1Click(QObject* sender);
    // The figures of what the window shows; one window, raised when open.
    void Signals1Click(QObject* sender);
    // Config -> Alerts...: the alert rules in a table.
    void Alerts1Click(QObject* sender);

    // --- price, crosshair and export ---
    void currentPriceDblClick(QObject* sender);
    void chart1MouseMove(QObject* sender, Qt::KeyboardModifiers shift, int x, int y);
    void chart1AfterDraw(QObject* sender);
    void Panel2MouseMove(QObject* sender, Qt::KeyboardModifiers shift, int x, int y);
    void SpeedButton1Click(QObject* sender);
    void saveChart1Click(QObject* sender);

    // --- controls ---
    Chart1* chart1;
    Label* Label3;
    QLineEdit* currentPrice;
    QFrame* Panel2;
    QFrame* analisysPan;
    Label* Label5;
    RadioGroup* analysisMode;
    QCheckBox* differenceOrder;
    QCheckBox* differenceTrades;
    QCheckBox* drawOrders;
    Label* Label9;
    Label* Label12;
    QCheckBox* drawTrades;
    Label* Label11;
    Label* Label10;
    QFrame* Bevel1;
    Label* Label1;
    QCheckBox* originalPics;
    QToolButton* SpeedButton1;
    QToolButton* saveChart1;
    QFrame* Panel1;
    Label* Label7;
    QScrollBar* zoomChart;
    Label* zoomInfo;
    QFrame* Panel3;
    Label* Label6;
    Label* Label8;
    QLineEdit* pipValue;
    Label* Label4;
    Label* Label14;
    QLineEdit* normTrade;
    Label* Label13;
    QLineEdit* normOrder;
    QPushButton* button1;
    Label* Label2;
    QLabel* Image1;
    QFrame* Bevel2;
    QFrame* Bevel3;
    QFrame* Bevel4;
    QFrame* Bevel5;
    QFrame* Bevel6;

    // --- menu ---
    QMenuBar* MainMenu1;
    QMenu* File1;
    QAction* Exit1;
    QMenu* DataSource1;
    QMenu* FromTarvesh1;
    QAction* EuroUS1;
    QAction* USDJPY1;
    QAction* USDCAD1;
    QAction* USDCHF1;
    QAction* EURGBP1;
    QMenu* FromFile1;
    QAction* EURUSD1;
    QAction* USD1;
    QAction* USDCAD2;
    QAction* USDCHF2;
    QAction* USDGBP1;
    QAction* FromHistory1;
    QAction* Signals1;
    QAction* Crowd1;
    QMenu* Config1;
    QMenu* AlphaBlend1;
    QAction* N301;
    QAction* N501;
    QAction* N751;
    QAction* N1001;
    QAction* PictureServer1;
    QAction* RecordHistory1;
    QAction* Alerts1;
    QMenu* Help1;
    QAction* messengerLink1;
    QAction* mailLink1;
    QAction* siteLink1;

    // --- dialogs: each keeps its last name for the whole run ---
    FileDialogState OpenDialog1;
    FileDialogState SavePictureDialog1;

    // --- the pictures window ---
    TForm2* Form2 = nullptr;

    Guard& guard_;
    Interaction& interaction_;
    FormatSettings format_;
    AppSettings settings_;
    PairDocument& document_;
    HistoryController& history_;
    QPointer<QWindow> lastFocusWindow_;
    // The download under way, which closing the window cancels.
    WorkProgress* runningDownload_ = nullptr;
    bool centred_ = false;
    HistoryWindow* historyWindow_ = nullptr;
    QPointer<TimelineWindow> timelineWindow_;
    SignalsWindow* signalsWindow_ = nullptr;
    CrowdWindow* crowdWindow_ = nullptr;
    std::set<std::string> historyWarnings_;  // each reason is told once
};

} // namespace pelmora
