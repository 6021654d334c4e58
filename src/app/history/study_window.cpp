// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/study_window.h"

#include "error.h"
#include "history/history_controller.h"
#include "pairs.h"
#include "shell/guard.h"
#include "shell/picture_save.h"
#include "shell/qt_base.h"
#include "shell/widgets.h"
#include "study_plot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <exception>

namespace pelmora {

namespace {

// The box lists these in this order, the first one chosen at the start. The enum value travels
// with the item as its data, and request() casts it back, so the order here is free to change.
constexpr SignalName kStudySignals[] = {SignalName::LongShare, SignalName::BuyOrderShare, SignalName::LosingLongShare,
                                        SignalName::LosingShortShare, SignalName::LongShareChange};

// Figures as the command prints them: a point, whatever the locale.
QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }
// A share is a fraction from 0 to 1, shown with one decimal: 0.534 gives "53.4%". An absent share
// gives "-".
QString percent(const std::optional<double>& share) { return share ? fixed(100 * *share, 1) + "%" : QString("-"); }

} // namespace

// Starting values are set before the signals are connected, so building the window reads nothing
// from the history. The first study comes with showStudy(), which supplies the pair; from then on
// a changed control leads through recompute() to showFigures().
StudyWindow::StudyWindow(Guard& guard, Interaction& interaction, HistoryController& history, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , guard_(guard)
    , interaction_(interaction)
    , history_(history)
{
    setObjectName("StudyForm");
    setWindowTitle("Study");
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(900, 760);

    signalChoice = new QComboBox(this);
    signalChoice->setObjectName("signalChoice");
    for (const SignalName signal : kStudySignals)
        signalChoice->addItem(qs(signalName(signal)), static_cast<int>(signal));
    horizonChoice = new QComboBox(this);
    horizonChoice->setObjectName("horizonChoice");
    horizonChoice->setEditable(true);
    // A typed horizon is used as it stands and is not added to the list when Enter is pressed.
    horizonChoice->setInsertPolicy(QComboBox::NoInsert);
    horizonChoice->addItems({"1h", "4h", "24h"});
    // Index 1 is "4h".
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
    studyMessage->hide();

    studyPlot = new QCustomPlot(this);
    studyPlot->setObjectName("studyPlot");
    studyPlot->setMinimumHeight(300);

    const auto figure = [this](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(name);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    samplesValue = figure("samplesValue");
    pairsValue = figure("pairsValue");
    spearmanValue = figure("spearmanValue");
    downShareAllValue = figure("downShareAllValue");
    auto* figures = new QFormLayout;
    figures->addRow("Samples (n):", samplesValue);
    figures->addRow("Pairs before thinning:", pairsValue);
    figures->addRow("Spearman, 95% interval:", spearmanValue);
    figures->addRow("Moves down, all samples:", downShareAllValue);

    // The seven columns match the seven cells that showFigures() fills for a bucket; change both
    // together.
    bucketTable = new QTableWidget(0, 7, this);
    bucketTable->setObjectName("bucketTable");
    bucketTable->setHorizontalHeaderLabels(
        {"Signal from", "to", "Count", "Mean move", "Median move", "Down", "95% interval"});
    bucketTable->verticalHeader()->hide();
    bucketTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bucketTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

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
    numbers->addWidget(bucketTable, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(studyMessage);
    layout->addWidget(studyPlot, 3);
    layout->addLayout(numbers, 1);
    layout->addWidget(sentence);

    // The slot takes no argument, so signals carrying an index, a text, a number or a flag can
    // share it. The whole study is computed again on a change, not only redrawn.
    const auto recomputeOnChange = [this] { guard_.run([this] { recompute(); }); };
    connect(signalChoice, &QComboBox::currentIndexChanged, this, recomputeOnChange);
    // Typed or chosen; a horizon half typed says what is wrong until it is whole.
    connect(horizonChoice, &QComboBox::currentTextChanged, this, recomputeOnChange);
    connect(bucketCount, &QSpinBox::valueChanged, this, recomputeOnChange);
    connect(includeHidden, &QCheckBox::toggled, this, recomputeOnChange);
    connect(saveButton, &QPushButton::clicked, this, [this] { guard_.run([this] { SaveClick(); }); });

    savePictureDialog.title = "Save the study";
    savePictureDialog.filter = "Portable Network Graphics (*.png)";

    // Laid out: no larger than the screen where the layout allows.
    FitOnScreen(this);

    // A hidden window does not read the history for figures nobody sees. It only notes that they
    // are old, and showEvent() catches up.
    connect(&history_, &HistoryController::snapshotsChanged, this, [this] {
        if (isVisible())
            guard_.run([this] { recompute(); });
        else
            stale_ = true;
    });
}

StudyWindow::~StudyWindow() = default;

// The pair is checked before anything is changed, so a refused call leaves the study on show as it
// was. A study that fails with a standard exception still opens the window, with the reason in its
// message.
void StudyWindow::showStudy(std::int16_t pairKind, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                            bool hidden)
{
    if (!findPair(pairKind))
        throw Error("A study needs a pair.");
    pairKind_ = pairKind;
    from_ = from;
    to_ = to;
    {
        // Without the blocker a changed tick would run recompute() through toggled, and the study
        // would be computed twice. The block ends with these braces, so the user's own clicks
        // count again.
        const QSignalBlocker quiet(includeHidden);
        includeHidden->setChecked(hidden);
    }
    // Computed before show(): this clears stale_, so the show event that follows has nothing left
    // to do.
    recompute();
    show();
    raise();
    activateWindow();
}

// Serves a window that comes back by another way than showStudy() after snapshots changed while it
// was hidden.
void StudyWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (stale_)
        guard_.run([this] { recompute(); });
}

// Reads the controls afresh; only the pair and the period come from showStudy(). It is called
// inside the try of recompute(), so an error over the horizon's text ends up in the window's
// message.
StudyRequest StudyWindow::request() const
{
    StudyRequest r;
    r.pairKind = pairKind_;
    r.signal = static_cast<SignalName>(signalChoice->currentData().toInt());
    r.horizon = parseHorizon(horizonChoice->currentText().trimmed().toStdString());
    r.from = from_;
    r.to = to_;
    r.buckets = bucketCount->value();
    r.includeHidden = includeHidden->isChecked();
    return r;
}

// Drops the old study first, then tries the new one. The rule kept for the rest of the class: when
// shown_ holds a request, result_ and samples_ are its outcome; when it is empty, they are empty
// too.
void StudyWindow::recompute()
{
    ++recomputes_;
    // Cleared even if the reading below fails, so a failure is not tried again at the next show,
    // only at the next change or request.
    stale_ = false;
    QString message;
    shown_.reset();
    result_ = StudyResult{};
    samples_.clear();
    try {
        const StudyRequest r = request();
        result_ = runStudy(history_.reader(), r, &samples_);
        // Set only after runStudy() has returned, since drawing and saving take a filled shown_ as
        // proof of a whole result.
        shown_ = r;
        // No sample is a study with an outcome, not a failure: shown_ stays set, the figures say 0
        // instead of "-", and the picture can be saved.
        if (result_.n == 0)
            message = "No sample: no snapshot of " + qs(findPair(pairKind_)->text) +
                      " in this period has a later one " + qs(horizonText(r.horizon)) + " after it.";
    } catch (const std::exception& e) {
        // samples_ was handed over by address, so a run that throws may have left some in it.
        result_ = StudyResult{};
        samples_.clear();
        message = QString::fromStdString(e.what());
    }
    studyMessage->setText(message);
    // An empty message is hidden so that its row takes no room from the plot.
    studyMessage->setVisible(!message.isEmpty());
    showFigures();
}

// Brings the widgets in line with shown_, result_ and samples_. Without a study the plot is
// emptied, the figures turn to dashes, and the table has no rows because result_ was reset.
void StudyWindow::showFigures()
{
    const PairInfo* pair = findPair(pairKind_);
    saveButton->setEnabled(shown_.has_value());
    if (shown_) {
        drawStudy(*studyPlot, *shown_, result_, samples_);
        sentence->setText(qs(studySentence(*shown_, result_)));
    } else {
        studyPlot->clearPlottables();
        studyPlot->clearItems();
        sentence->clear();
    }
    studyPlot->replot();
    samplesValue->setText(shown_ ? QString::number(result_.n) : QString("-"));
    pairsValue->setText(shown_ ? QString::number(result_.pairsBeforeThinning) : QString("-"));
    // The two ends of the interval are read without a test of their own: they must be present
    // whenever spearman is. The text looks like "0.123   -0.050 to 0.290".
    spearmanValue->setText(result_.spearman ? fixed(*result_.spearman, 3) + "   " + fixed(*result_.spearmanLow, 3) +
                                                  " to " + fixed(*result_.spearmanHigh, 3)
                                            : QString("-"));
    downShareAllValue->setText(percent(result_.downShareAll));

    // Setting the count also removes rows left from a study with more buckets.
    bucketTable->setRowCount(static_cast<int>(result_.buckets.size()));
    for (int row = 0; row < bucketTable->rowCount(); ++row) {
        const StudyBucket& b = result_.buckets[static_cast<std::size_t>(row)];
        const QString cells[] = {fixed(b.from, 1),       fixed(b.to, 1),         QString::number(b.count),
                                 fixed(b.meanMove, 1),   fixed(b.medianMove, 1), percent(b.downShare),
                                 percent(b.downLow) + " to " + percent(b.downHigh)};
        for (int column = 0; column < 7; ++column) {
            // The table takes ownership of the item and deletes the one it replaces.
            auto* item = new QTableWidgetItem(cells[column]);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            bucketTable->setItem(row, column, item);
        }
    }
    setWindowTitle(QString("Study %1: %2 sample%3")
                       .arg(pair ? qs(pair->text) : QString(), QString::number(result_.n), result_.n == 1 ? "" : "s"));
}

// Draws the picture anew from the stored request, result and samples, so those three must still
// belong together when it runs.
void StudyWindow::SaveClick()
{
    RunSave(interaction_, [this] {
        // The button is off without a study; a call that comes here all the same fails with the
        // reason the window already shows.
        if (!shown_)
            throw Error(studyMessage->text().toStdString());
        // The chart save's rules: a cancel saves nothing, ".png" is always appended.
        if (!interaction_.askSaveFile(savePictureDialog) || savePictureDialog.fileName.isEmpty())
            return;
        // The command's picture, whatever the window's size.
        SavePng(studyImage(*shown_, result_, samples_), savePictureDialog.fileName + ".png");
    });
}

} // namespace pelmora
