// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/study/study_window.h"

#include "base/error.h"
#include "app/history/history_controller.h"
#include "base/pairs.h"
#include "app/shell/guard.h"
#include "app/shell/picture_save.h"
#include "app/shell/qt_base.h"
#include "app/study/study_plot_view.h"
#include "app/shell/placement.h"
#include "draw/study_plot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace pelmora {

namespace {

// Figures as the command prints them: a point, whatever the locale.
QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }
// The share is a fraction: 0.256 reads "25.6%". A missing share reads "-", so it cannot be taken
// for 0.0%.
QString percent(const std::optional<double>& share) { return share ? fixed(100 * *share, 1) + "%" : QString("-"); }
QString fixedOrDash(const std::optional<double>& v, int decimals) { return v ? fixed(*v, decimals) : QString("-"); }
QString pText(const std::optional<double>& p)
{
    // At three decimals 0.0004 would read 0.000, as if p were zero, so it reads "<0.001"; 0.0312
    // reads 0.031.
    return !p ? QString("-") : *p < 0.001 ? QString("<0.001") : fixed(*p, 3);
}
QString correlationText(const StudyCorrelation& c)
{
    // Tested first, because both returns below dereference the coefficient.
    if (!c.spearman)
        return "-";
    // A perfect correlation is written without its bounds, whatever low and high hold.
    if (c.perfect)
        return fixed(*c.spearman, 3) + "   perfect: no interval";
    // For example "-0.214   -0.350 to -0.060"; a missing bound becomes a dash while the
    // coefficient still shows.
    return fixed(*c.spearman, 3) + "   " + fixedOrDash(c.low, 3) + " to " + fixedOrDash(c.high, 3);
}

// The row must exist already, so callers set the row count first. The table owns the items it is
// given and deletes those they replace, so a row can be refilled freely.
void fillRow(QTableWidget* table, int row, const QStringList& cells)
{
    for (int column = 0; column < cells.size(); ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, column, item);
    }
}

// Starts with no rows; showFigures and ScanClick set their number from the results. The heads fix
// the columns, so the cells passed to fillRow must come in the same number and order.
QTableWidget* figureTable(QWidget* parent, const char* name, const QStringList& heads)
{
    auto* table = new QTableWidget(0, static_cast<int>(heads.size()), parent);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(heads);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return table;
}

} // namespace

// Builds the controls and gives them their first values before connecting them, so that setting up
// starts no study: there is no chosen pair until showStudy. After that a changed control leads to
// recompute, which reads all the controls afresh through request().
StudyWindow::StudyWindow(Guard& guard, Interaction& interaction, HistoryController& history, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , guard_(guard)
    , interaction_(interaction)
    , history_(history)
{
    setObjectName("StudyForm");
    setWindowTitle("Study");
    // An open Study window does not keep the program running once the main window is closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(900, 760);

    signalChoice = new QComboBox(this);
    signalChoice->setObjectName("signalChoice");
    // Each entry carries its enum value as item data. request() and ScanRowActivated go by that
    // value, not by the position in the list.
    for (const SignalName signal : kStudySignals)
        signalChoice->addItem(qs(signalName(signal)), static_cast<int>(signal));
    horizonChoice = new QComboBox(this);
    horizonChoice->setObjectName("horizonChoice");
    horizonChoice->setEditable(true);
    // A horizon typed by hand is used as it stands but not added to the list on Enter.
    horizonChoice->setInsertPolicy(QComboBox::NoInsert);
    horizonChoice->addItems({"1h", "4h", "24h"});
    // Index 1 is "4h", the horizon the window starts with.
    horizonChoice->setCurrentIndex(1);
    horizonChoice->setToolTip("Minutes, hours or days: 30m, 4h, 2d");
    bucketCount = new QSpinBox(this);
    bucketCount->setObjectName("bucketCount");
    bucketCount->setRange(1, 50);
    bucketCount->setValue(kDefaultStudyBuckets);
    bucketCount->setSuffix(" buckets");
    includeHidden = new QCheckBox("Include hidden", this);
    includeHidden->setObjectName("includeHidden");
    saveButton = new QPushButton("Save as &PNG...", this);
    saveButton->setObjectName("saveButton");
    studyMessage = new QLabel(this);
    studyMessage->setObjectName("studyMessage");
    studyMessage->setWordWrap(true);
    // Stays out of the layout until recompute has something to say.
    studyMessage->hide();

    studyPlot = new StudyPlotView(this);
    studyPlot->setObjectName("studyPlot");
    // The plot gives up its room first on a small screen, down to this.
    studyPlot->setMinimumHeight(120);

    const auto figure = [this](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(name);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    samplesValue = figure("samplesValue");
    spanValue = figure("spanValue");
    blockValue = figure("blockValue");
    spearmanValue = figure("spearmanValue");
    halvesValue = figure("halvesValue");
    evidenceValue = figure("evidenceValue");
    downShareAllValue = figure("downShareAllValue");
    bucketTestValue = figure("bucketTestValue");
    auto* figures = new QFormLayout;
    figures->addRow("Samples (n):", samplesValue);
    figures->addRow("Partners after:", spanValue);
    figures->addRow("Bootstrap:", blockValue);
    figures->addRow("Spearman, 95% interval:", spearmanValue);
    figures->addRow("Halves:", halvesValue);
    figures->addRow("Evidence:", evidenceValue);
    figures->addRow("Moves down (of moves not 0):", downShareAllValue);
    figures->addRow("Buckets differ:", bucketTestValue);

    bucketTable = figureTable(this, "bucketTable",
                              {"Signal from", "to", "Count", "Mean move", "95% interval", "Median move", "Down",
                               "95% interval", "Rest down"});
    {
        // Five buckets in view whatever the screen, and a scroll bar for the columns.
        const QHeaderView& header = *bucketTable->horizontalHeader();
        // The header may not have been laid out yet, so the larger of its present height and its
        // size hint counts. Frame, horizontal scroll bar and five default rows are added to it, as
        // all of them take room from the rows.
        bucketTable->setMinimumHeight(std::max(header.height(), header.sizeHint().height()) +
                                      2 * bucketTable->frameWidth() +
                                      bucketTable->horizontalScrollBar()->sizeHint().height() +
                                      5 * bucketTable->verticalHeader()->defaultSectionSize());
    }
    auto* scanPage = new QWidget(this);
    // Editing this line starts nothing; it is read when the scan button is clicked, as a scan runs
    // a study for each signal and horizon.
    scanHorizons = new QLineEdit("1h,4h,24h", scanPage);
    scanHorizons->setObjectName("scanHorizons");
    scanHorizons->setToolTip("The horizons of the scan, separated by commas: 1h,4h,24h");
    scanButton = new QPushButton("S&can every signal", scanPage);
    scanButton->setObjectName("scanButton");
    scanMessage = new QLabel(scanPage);
    scanMessage->setObjectName("scanMessage");
    scanMessage->setWordWrap(true);
    scanTable = figureTable(scanPage, "scanTable",
                            {"Signal", "Horizon", "n", "Spearman", "95% interval", "p", "Holm p", "Evidence"});
    auto* scanControls = new QHBoxLayout;
    scanControls->addWidget(new QLabel("Horizons:", scanPage));
    scanControls->addWidget(scanHorizons, 1);
    scanControls->addWidget(scanButton);
    auto* scanLayout = new QVBoxLayout(scanPage);
    scanLayout->setContentsMargins(0, 0, 0, 0);
    scanLayout->addLayout(scanControls);
    scanLayout->addWidget(scanMessage);
    scanLayout->addWidget(scanTable, 1);
    studyTabs = new QTabWidget(this);
    studyTabs->setObjectName("studyTabs");
    studyTabs->addTab(bucketTable, "Buckets");
    studyTabs->addTab(scanPage, "Scan");

    sentence = new QLabel(this);
    sentence->setObjectName("sentence");
    sentence->setWordWrap(true);
    sentence->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* controls = new QHBoxLayout;
    controls->addWidget(signalChoice);
    controls->addWidget(new QLabel("Move after:", this));
    controls->addWidget(horizonChoice);
    controls->addWidget(bucketCount);
    controls->addWidget(includeHidden);
    controls->addStretch();
    controls->addWidget(saveButton);
    auto* numbers = new QHBoxLayout;
    numbers->addLayout(figures);
    numbers->addWidget(studyTabs, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(studyMessage);
    // Spare height goes 3 to 1 to the plot and the row of figures below it.
    layout->addWidget(studyPlot, 3);
    layout->addLayout(numbers, 1);
    layout->addWidget(sentence);

    // Takes no arguments, so the one lambda fits signals that carry an index, a text, a number or
    // a flag. The work goes through guard_, like the other slots here.
    const auto recomputeOnChange = [this] { guard_.run([this] { recompute(); }); };
    connect(signalChoice, &QComboBox::currentIndexChanged, this, recomputeOnChange);
    // Typed or chosen; a horizon half typed says what is wrong until it is whole.
    connect(horizonChoice, &QComboBox::currentTextChanged, this, recomputeOnChange);
    connect(bucketCount, &QSpinBox::valueChanged, this, recomputeOnChange);
    connect(includeHidden, &QCheckBox::toggled, this, recomputeOnChange);
    connect(saveButton, &QPushButton::clicked, this, [this] { guard_.run([this] { SaveClick(); }); });
    connect(scanButton, &QPushButton::clicked, this, [this] { guard_.run([this] { ScanClick(); }); });
    // The row number leads back to the scan line it was filled from; the column does not matter.
    connect(scanTable, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { guard_.run([this, row] { ScanRowActivated(row); }); });

    savePictureDialog.title = "Save the study";
    savePictureDialog.filter = "Portable Network Graphics (*.png)";

    // Laid out: no larger than the screen where the layout allows.
    FitOnScreen(this);

    connect(&history_, &HistoryController::snapshotsChanged, this, [this](const ChangedPairs& changed) {
        if (!changed.concerns(pairKind_))
            return;
        // A hidden window does not run a study nobody sees; it only marks its figures as out of
        // date, and showEvent computes them when the window comes up again.
        if (isVisible())
            guard_.run([this] { recompute(); });
        else
            stale_ = true;
    });
}

StudyWindow::~StudyWindow() = default;

void StudyWindow::showStudy(std::int16_t pairKind, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                            bool hidden)
{
    // Checked before any member changes, so a refused call leaves the earlier study as it was.
    if (!findPair(pairKind))
        throw Error("A study needs a pair.");
    pairKind_ = pairKind;
    from_ = from;
    to_ = to;
    {
        // Without the blocker a changed tick would emit toggled and run the study once here and
        // again at recompute() below.
        const QSignalBlocker quiet(includeHidden);
        includeHidden->setChecked(hidden);
    }
    // Computed before show(): this clears stale_, so the showEvent that follows does not run the
    // same study a second time.
    recompute();
    show();
    raise();
    activateWindow();
}

void StudyWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only snapshots that changed while the window was hidden set stale_; otherwise the figures
    // from before still hold and showing the window costs nothing.
    if (stale_)
        guard_.run([this] { recompute(); });
}

// Reads the controls as they stand, with the pair and period given to showStudy. A horizon that
// cannot be parsed raises an exception, so both callers call this inside their try blocks.
StudyRequest StudyWindow::request() const
{
    StudyRequest r;
    r.snapshots = {PairFilter::only(pairKind_), from_, to_, includeHidden->isChecked()};
    r.signal = static_cast<SignalName>(signalChoice->currentData().toInt());
    // Takes the box's text, not its current item, so that a typed horizon such as 30m counts as
    // well as a listed one.
    r.horizon = parseHorizon(horizonChoice->currentText().trimmed().toStdString());
    r.buckets = bucketCount->value();
    return r;
}

// Runs the study afresh and shows the outcome. The old result is dropped first, and shown_ has a
// value only when there is a study to draw and save; showFigures and SaveClick go by it.
// Exceptions derived from std::exception end here as the message over the plot, so a half-typed
// horizon does not reach the guard.
void StudyWindow::recompute()
{
    ++recomputes_;
    stale_ = false;
    QString message;
    shown_.reset();
    result_ = StudyResult{};
    samples_.clear();
    try {
        const StudyRequest r = request();
        result_ = runStudy(history_.reader(), r, &samples_);
        // Set only after runStudy has returned: if request() or the study raises, shown_ stays
        // empty from the reset above.
        shown_ = r;
        if (result_.snapshots == 0) {
            // Nothing to show but that: no empty table.
            message = qs(noSnapshotText(r));
            // With no snapshot at all the window goes blank. With snapshots but no sample, the
            // branch below, shown_ is kept, so the picture and the sentence are still made and
            // saving stays enabled.
            shown_.reset();
        } else if (result_.n == 0)
            message = "No sample: no snapshot of " + qs(findPair(pairKind_)->text) +
                      " in this period has a later one " + qs(horizonText(r.horizon)) + " after it.";
    } catch (const std::exception& e) {
        // The study may have raised with samples_ partly filled, so both are emptied again and no
        // figure comes from a run that failed.
        result_ = StudyResult{};
        samples_.clear();
        message = QString::fromStdString(e.what());
    }
    studyMessage->setText(message);
    studyMessage->setVisible(!message.isEmpty());
    // Outside the try and reached on success and failure alike, so that figures of the previous
    // study do not stay beside a new message.
    showFigures();
}

// Writes each figure from shown_, result_ and samples_, which recompute has just set together.
// What has no value gets a dash or is cleared, so nothing remains from the study before.
void StudyWindow::showFigures()
{
    const PairInfo* pair = findPair(pairKind_);
    saveButton->setEnabled(shown_.has_value());
    if (shown_) {
        studyPlot->setPicture(studyPicture(*shown_, result_, samples_));
        sentence->setText(qs(studySentence(*shown_, result_)));
    } else {
        studyPlot->setPicture(std::nullopt);
        sentence->clear();
    }
    const StudyResult& r = result_;
    samplesValue->setText(shown_ ? QString::number(r.n) : QString("-"));
    // The spans are divided by 60 to give minutes: 14400 reads as 240. Without samples there is no
    // mean or range to speak of, hence the test of n.
    spanValue->setText(shown_ && r.n > 0 ? QString("%1 min on average, %2 to %3")
                                              .arg(fixed(r.spanMean / 60, 1), fixed(static_cast<double>(r.spanMin) / 60, 0),
                                                   fixed(static_cast<double>(r.spanMax) / 60, 0))
                                        : QString("-"));
    blockValue->setText(shown_ && r.n > 0 ? QString("%1 resamples, blocks of %2 samples (%3 min)")
                                               .arg(r.bootstrap)
                                               .arg(r.blockSamples)
                                               .arg(fixed(r.blockMinutes, 0))
                                         : QString("-"));
    spearmanValue->setText(r.whole.spearman ? correlationText(r.whole) + "   p " + pText(r.whole.p) : QString("-"));
    // The two halves are shown only when the whole period has a coefficient; correlationText puts
    // a dash for a half that has none.
    halvesValue->setText(r.whole.spearman ? correlationText(r.halves[0].correlation) + ";   " +
                                                correlationText(r.halves[1].correlation)
                                          : QString("-"));
    // Three outcomes: a dash without a study, "yes" when evidence is set, else "no". A study
    // without evidence is thus told apart from no study.
    evidenceValue->setText(!shown_ ? QString("-") : r.evidence ? QString("yes: the whole period and both halves")
                                                               : QString("no"));
    downShareAllValue->setText(percent(r.downShareAll));
    // bucketP stands for the whole test: bucketChiSquare is dereferenced on its word, so a result
    // that has the one must have the other.
    bucketTestValue->setText(r.bucketP ? QString("chi-square %1, %2 df, p %3")
                                             .arg(fixed(*r.bucketChiSquare, 2))
                                             .arg(r.bucketDegrees)
                                             .arg(pText(r.bucketP))
                                       : QString("-"));

    // Also removes the rows of a study with more buckets; after a failed one there are none, and
    // the table is empty.
    bucketTable->setRowCount(static_cast<int>(r.buckets.size()));
    for (int row = 0; row < bucketTable->rowCount(); ++row) {
        const StudyBucket& b = r.buckets[static_cast<std::size_t>(row)];
        // The cells follow the heads given to bucketTable in the constructor. Either list changed
        // alone would put figures under the wrong head.
        fillRow(bucketTable, row,
                {fixed(b.from, 1), fixed(b.to, 1), QString::number(b.count), fixed(b.meanMove, 1),
                 fixedOrDash(b.meanLow, 1) + " to " + fixedOrDash(b.meanHigh, 1), fixed(b.medianMove, 1),
                 percent(b.downShare), percent(b.downLow) + " to " + percent(b.downHigh), percent(b.restDownShare)});
    }
    // The count decides the plural: "1 sample", but "0 samples" and "2 samples".
    setWindowTitle(QString("Study %1: %2 sample%3")
                       .arg(pair ? qs(pair->text) : QString(), QString::number(result_.n), result_.n == 1 ? "" : "s"));
}

// Runs the scan for the window's pair, period, bucket count and hidden choice, over the horizons
// in the line beside the button. The lines and rows of the last scan go first, so one that fails
// leaves an empty table with its reason above. The study shown in the plot is not touched.
void StudyWindow::ScanClick()
{
    scanLines_.clear();
    scanTable->setRowCount(0);
    QString message;
    try {
        // This parses the horizon box above as well, so that text too must be a valid horizon,
        // though the scan's own come from scanHorizons.
        StudyRequest r = request();
        scanLines_ = runStudyScan(history_.reader(), r, parseHorizons(scanHorizons->text().trimmed().toStdString()));
        message = QString("%1 studies. One counts after Holm only where its Holm p is below 0.05.")
                      .arg(scanLines_.size());
    } catch (const std::exception& e) {
        // A wrong horizon or a study that cannot run is said beside the table; nothing is lost.
        message = QString::fromStdString(e.what());
    }
    scanMessage->setText(message);
    // Table row i shows scanLines_[i], the link ScanRowActivated relies on. Sorting the table or
    // filtering its rows would break it.
    scanTable->setRowCount(static_cast<int>(scanLines_.size()));
    for (int row = 0; row < scanTable->rowCount(); ++row) {
        const StudyScanLine& l = scanLines_[static_cast<std::size_t>(row)];
        // Both p values are shown, the plain one and the one after Holm; the message above tells
        // the reader to judge by the latter.
        fillRow(scanTable, row,
                {qs(signalName(l.signal)), qs(horizonText(l.horizon)), QString::number(l.n),
                 fixedOrDash(l.spearman, 3), fixedOrDash(l.low, 3) + " to " + fixedOrDash(l.high, 3), pText(l.p),
                 pText(l.pHolm), l.evidence ? "yes" : "no"});
    }
}

// Opens the double-clicked line as the window's study: its signal and horizon go into the controls
// and recompute reads them from there, while pair, period and buckets stay as they are.
void StudyWindow::ScanRowActivated(int row)
{
    // Guards the index below against a row that has no scan line.
    if (row < 0 || row >= static_cast<int>(scanLines_.size()))
        return;
    const StudyScanLine line = scanLines_[static_cast<std::size_t>(row)];
    {
        // One study for both changes.
        const QSignalBlocker quietSignal(signalChoice);
        // Both controls are blocked until the closing brace; otherwise the first change would run
        // a study of the new signal with the old horizon.
        const QSignalBlocker quietHorizon(horizonChoice);
        signalChoice->setCurrentIndex(signalChoice->findData(static_cast<int>(line.signal)));
        // Set as text, because a scanned horizon such as 2d need not be among the listed ones.
        horizonChoice->setEditText(qs(horizonText(line.horizon)));
    }
    // Called by hand, as the blocked signals did not start it.
    recompute();
}

void StudyWindow::SaveClick()
{
    // From here on shown_ vouches for the picture: showFigures gives the plot one exactly when
    // shown_ has a value, so picture() can be dereferenced below.
    if (!shown_) {
        // With no study there is nothing to write; the save is run only to raise, with the message
        // already in the window as its reason.
        RunSave(interaction_, [this] { throw Error(studyMessage->text().toStdString()); });
        return;
    }
    // The command's picture, whatever the window's size.
    SavePictureAs(interaction_, savePictureDialog, [this] { return studyImage(*studyPlot->picture()); });
}

} // namespace pelmora
