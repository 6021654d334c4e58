// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Config -> Alerts...: the alert rules in a table, one rule a row, saved to
// the file the recording and the command line read. A row that is no rule is
// refused with the reason and nothing is saved.
#include "history/alerts/alert_rules.h"
#include "app/shell/interaction.h"

#include <QDateTime>
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QDialogButtonBox;
class QPushButton;
class QTableWidget;

namespace pelmora {

class AlertsDialog : public QDialog {
    Q_OBJECT
public:
    enum Column { ColPair, ColSignal, ColTest, ColNumber, ColumnCount };

    // Reads the rules of the file; raises when they cannot be read, so that
    // a file the table cannot show is never written over.
    AlertsDialog(std::string rulesFile, Interaction& interaction, std::function<QDateTime()> clock,
                 QWidget* parent = nullptr);

    // A new row, nothing chosen: OK waits until the row is whole.
    void AddClick();
    // Removes the selected rows, or the current one.
    void RemoveClick();
    // The row's rule text as the command line takes it: "EUR/USD longShare crosses-above 70".
    QString rowText(int row) const;

    QTableWidget* rulesTable;
    QPushButton* addButton;
    QPushButton* removeButton;
    QDialogButtonBox* buttons;

public slots:
    // Checks every row and saves them; stays open on a wrong row or a
    // failed save, with the reason.
    void accept() override;

private:
    void showRule(const AlertRule& rule);
    // A row of the choices' indexes (-1: none chosen) and the number.
    void addRow(int pair, int signal, int test, const QString& number);
    // Pair, signal and test chosen and a number given.
    bool rowWhole(int row) const;
    // OK only while every row is whole.
    void showWhole();

    std::string rulesFile_;
    Interaction& interaction_;
    std::function<QDateTime()> clock_;
    // As read: an unchanged rule keeps the time it was added.
    std::vector<AlertRule> loaded_;
};

} // namespace pelmora
