// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Study window: whether a signal of one pair was followed by a price
// move, over the Timeline's period. The same study as pelmora-history study,
// drawn with the same picture; a view on the history's controller that
// studies again when a control or the snapshots change.
#include "app/shell/interaction.h"
#include "history/analysis/study.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace pelmora {

class Guard;
class HistoryController;
class StudyPlotView;

class StudyWindow : public QWidget {
    Q_OBJECT
public:
    StudyWindow(Guard& guard, Interaction& interaction, HistoryController& history, QWidget* parent = nullptr);
    ~StudyWindow() override;

    // Shows the study of the pair over [from, to); the hidden snapshots
    // taken as the opener takes them, until the window's box is changed.
    void showStudy(std::int16_t pairKind, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                   bool includeHidden);

    // Studies the history with the controls' choice and shows it; what
    // cannot be studied empties the figures and the message says why.
    void recompute();
    int recomputes() const { return recomputes_; }
    // The study shown; empty where the message says why there is none.
    const std::optional<StudyRequest>& shownRequest() const { return shown_; }
    const StudyResult& result() const { return result_; }

    void SaveClick();
    // Every signal against the horizons typed beside the button, in the scan table.
    void ScanClick();
    // A scan line's study in the controls above.
    void ScanRowActivated(int row);
    const std::vector<StudyScanLine>& scanLines() const { return scanLines_; }

    QComboBox* signalChoice;
    QComboBox* horizonChoice;  // editable: 1h, 4h, 24h or any typed horizon
    QSpinBox* bucketCount;
    QCheckBox* includeHidden;
    QPushButton* saveButton;
    QLabel* studyMessage;
    StudyPlotView* studyPlot;
    QLabel* samplesValue;
    QLabel* spanValue;
    QLabel* blockValue;
    QLabel* spearmanValue;
    QLabel* halvesValue;
    QLabel* evidenceValue;
    QLabel* downShareAllValue;
    QLabel* bucketTestValue;
    QTabWidget* studyTabs;
    QTableWidget* bucketTable;
    QLineEdit* scanHorizons;
    QPushButton* scanButton;
    QLabel* scanMessage;
    QTableWidget* scanTable;
    QLabel* sentence;

    FileDialogState savePictureDialog;

protected:
    void showEvent(QShowEvent* event) override;

private:
    StudyRequest request() const;
    void showFigures();

    Guard& guard_;
    Interaction& interaction_;
    HistoryController& history_;
    std::int16_t pairKind_ = 1;
    std::optional<std::int64_t> from_;
    std::optional<std::int64_t> to_;
    std::optional<StudyRequest> shown_;
    StudyResult result_;
    std::vector<StudySample> samples_;
    std::vector<StudyScanLine> scanLines_;
    int recomputes_ = 0;
    // Changed while hidden: studied again when shown.
    bool stale_ = false;
};

} // namespace pelmora
