// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The crowd's figures of what the main window shows: the pictures just read
// or the snapshot loaded from the history. It follows the main window: each
// new reading refreshes it. Not modal.
#include "history/store/previous_snapshot.h"
#include "history/analysis/signals.h"
#include "base/numbers.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

class QLabel;
class QTableWidget;

namespace pelmora {

class HistoryController;
class PairDocument;

class SignalsWindow : public QWidget {
    Q_OBJECT
public:
    SignalsWindow(const PairDocument& document, HistoryController& history, const FormatSettings& format,
                  QWidget* parent = nullptr);

    // Recomputes from what the main window shows. Never raises: what cannot
    // be computed is left empty and the caption says why.
    void refresh();

    // The figures shown, for tests: empty before anything was read.
    const std::optional<SnapshotSignals>& shown() const { return shown_; }

    QLabel* caption;
    QTableWidget* table;

private:
    // Raises where a figure cannot be written.
    void fill(const SnapshotSignals& s, std::int16_t pairKind);
    void clear();
    // The snapshot of the pair before the one shown, from the history's reading connection.
    std::optional<StoredProfiles> previousSnapshot(const SnapshotRow& row);

    const PairDocument& document_;
    HistoryController& history_;
    FormatSettings format_;
    std::optional<SnapshotSignals> shown_;
};

} // namespace pelmora
