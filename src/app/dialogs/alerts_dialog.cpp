// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/dialogs/alerts_dialog.h"

#include "base/error.h"
#include "base/pairs.h"
#include "app/shell/qt_base.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

namespace pelmora {

namespace {

// `current` -1: nothing chosen yet.
QComboBox* choiceBox(QWidget* parent, const QStringList& items, int current)
{
    auto* box = new QComboBox(parent);
    box->addItems(items);
    box->setPlaceholderText("choose");
    // As wide as its longest name, which the column then takes.
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Has to follow addItems(): filling an empty box selects its first item, and -1 takes that
    // choice back. currentText() is then empty, which rowWhole() reads as not chosen.
    box->setCurrentIndex(current);
    return box;
}

// The position in the list is the item's index in the box. showRule() picks it as kind - 1, so
// pairTable() has to run upwards from kind 1 without a gap.
QStringList pairTexts()
{
    QStringList texts;
    for (const PairInfo& pair : pairTable())
        texts << qs(pair.text);
    return texts;
}

// Keeps the order of the array, since showRule() uses the enum's value as the item's index: a name
// in another place would show a different signal or test than the rule has.
template <std::size_t N>
QStringList namesOf(const std::array<std::string_view, N>& names)
{
    QStringList texts;
    for (std::string_view name : names)
        texts << qs(name);
    return texts;
}

// A cell without a box gives the same empty text as a box with nothing chosen, so callers need one
// test for both.
QString comboText(const QTableWidget* table, int row, int column)
{
    const auto* box = qobject_cast<const QComboBox*>(table->cellWidget(row, column));
    return box ? box->currentText() : QString();
}

// The rules of `from` left once each rule of `taken` has taken one like it.
std::vector<AlertRule> without(std::vector<AlertRule> from, const std::vector<AlertRule>& taken)
{
    // Counts copies: {A, A, B} without {A, C} is {A, B}. One A goes, the other stays, and C finds
    // nothing to take. What is left keeps its order.
    for (const AlertRule& rule : taken)
        if (const auto same = std::find_if(from.begin(), from.end(), [&](const AlertRule& r) { return sameAlertRule(r, rule); });
            same != from.end())
            from.erase(same);
    return from;
}

} // namespace

AlertsDialog::AlertsDialog(std::string rulesFile, Interaction& interaction, std::function<QDateTime()> clock,
                           QWidget* parent)
    : QDialog(parent)
    , rulesFile_(std::move(rulesFile))
    , interaction_(interaction)
    , clock_(std::move(clock))
{
    if (rulesFile_.empty())
        throw Error("The alert rules have no place: neither XDG_CONFIG_HOME nor HOME is set.");
    // The baseline for accept(): it tells which rows are old and keep their time, and what another
    // program has changed in the file since.
    loaded_ = loadAlertRules(rulesFile_);

    setObjectName("AlertsDialog");
    setWindowTitle("Alerts");
    auto* note = new QLabel(
        "A rule fires when the signal of a new snapshot of the pair passes its test: above or below the number, "
        "or crossing it since the previous snapshot.",
        this);
    note->setWordWrap(true);

    rulesTable = new QTableWidget(0, ColumnCount, this);
    rulesTable->setObjectName("rulesTable");
    // In the order of the Column enum, whose values address the cells everywhere below.
    rulesTable->setHorizontalHeaderLabels({"Pair", "Signal", "Test", "Number"});
    rulesTable->verticalHeader()->hide();
    rulesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    rulesTable->horizontalHeader()->setStretchLastSection(true);
    // The names whole: "losingShortShare", "crosses-above".
    for (int column : {ColPair, ColSignal, ColTest})
        rulesTable->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);

    addButton = new QPushButton("&Add", this);
    addButton->setObjectName("addButton");
    removeButton = new QPushButton("&Remove", this);
    removeButton->setObjectName("removeButton");
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttons");

    auto* rowButtons = new QHBoxLayout;
    rowButtons->addWidget(addButton);
    rowButtons->addWidget(removeButton);
    rowButtons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addWidget(rulesTable, 1);
    layout->addLayout(rowButtons);
    layout->addWidget(buttons);
    resize(560, 320);

    // The rows go in before itemChanged is connected, so the one showWhole() after the loop
    // settles the OK button for them together.
    for (const AlertRule& rule : loaded_)
        showRule(rule);
    // Without a row the table counts as whole, so OK is enabled and an empty list can be saved.
    showWhole();

    // Plain slots: nothing in them raises.
    connect(addButton, &QPushButton::clicked, this, [this] { AddClick(); });
    connect(rulesTable, &QTableWidget::itemChanged, this, [this] { showWhole(); });
    connect(removeButton, &QPushButton::clicked, this, [this] { RemoveClick(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &AlertsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void AlertsDialog::AddClick()
{
    // Empty: a rule chosen for the user would fire before the user chose.
    addRow(-1, -1, -1, QString());
    // The new row has three empty choices and no number, so this turns OK off until they are
    // filled in.
    showWhole();
}

void AlertsDialog::showRule(const AlertRule& rule)
{
    const PairInfo* pair = findPair(rule.pairKind);
    // The number as the command line writes it: the last word of the rule.
    const QString text = QString::fromStdString(alertRuleText(rule));
    // Kinds count from 1 and the items of a box from 0: kind 3 selects item 2. Section -1 is what
    // follows the last blank, so "EUR/USD longShare crosses-above 70" gives "70".
    addRow(pair ? pair->kind - 1 : 0, static_cast<int>(rule.signal), static_cast<int>(rule.test), text.section(' ', -1));
}

void AlertsDialog::addRow(int pair, int signal, int test, const QString& number)
{
    const int row = rulesTable->rowCount();
    rulesTable->insertRow(row);
    const int chosen[] = {pair, signal, test};
    const QStringList names[] = {pairTexts(), namesOf(kSignalNames), namesOf(kAlertTestNames)};
    // The column number also indexes `chosen` and `names`: pair 0, signal 1, test 2. Moving a
    // column in the enum means moving its entry in both arrays.
    for (int column : {ColPair, ColSignal, ColTest}) {
        QComboBox* box = choiceBox(rulesTable, names[column], chosen[column]);
        // A choice made in a cell's widget changes no table item, so itemChanged does not report
        // it and each box needs its own connection. It is made after choiceBox() has set the first
        // choice, which therefore does not call showWhole().
        connect(box, &QComboBox::currentIndexChanged, this, [this] { showWhole(); });
        // The table owns the box from here on and deletes it with the row.
        rulesTable->setCellWidget(row, column, box);
    }
    rulesTable->setItem(row, ColNumber, new QTableWidgetItem(number));
    rulesTable->setCurrentCell(row, ColNumber);
}

// Tests only that something is there, not that it is right: "abc" as the number makes a whole row,
// and accept() is what refuses it.
bool AlertsDialog::rowWhole(int row) const
{
    const QTableWidgetItem* number = rulesTable->item(row, ColNumber);
    return !comboText(rulesTable, row, ColPair).isEmpty() && !comboText(rulesTable, row, ColSignal).isEmpty() &&
           !comboText(rulesTable, row, ColTest).isEmpty() && number && !number->text().trimmed().isEmpty();
}

void AlertsDialog::showWhole()
{
    bool whole = true;
    for (int row = 0; row < rulesTable->rowCount() && whole; ++row)
        whole = rowWhole(row);
    // Called after each change of a row, a box or a number; the loop above stops at the first row
    // that is not whole, since one is enough to turn OK off.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(whole);
}

void AlertsDialog::RemoveClick()
{
    // A set holds each row once and in rising order, which the removal below relies on.
    std::set<int> rows;
    for (const QModelIndex& index : rulesTable->selectionModel()->selectedRows())
        rows.insert(index.row());
    // With neither a selection nor a current row, the set stays empty and nothing is removed.
    if (rows.empty() && rulesTable->currentRow() >= 0)
        rows.insert(rulesTable->currentRow());
    // From the last row up, because a removal shifts the rows below it. Going down with rows 1 and
    // 3, the second removal would hit the row that was 4.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        rulesTable->removeRow(*row);
    // The removed row may have been the only unfinished one, so OK may be due again.
    showWhole();
}

QString AlertsDialog::rowText(int row) const
{
    // The number is trimmed, so " 70 " becomes "70" and the parts stay one blank apart for
    // parseAlertRule().
    const QTableWidgetItem* number = rulesTable->item(row, ColNumber);
    return comboText(rulesTable, row, ColPair) + " " + comboText(rulesTable, row, ColSignal) + " " +
           comboText(rulesTable, row, ColTest) + " " + (number ? number->text().trimmed() : QString());
}

void AlertsDialog::accept()
{
    // Built completely before the file is touched: a return from the loop leaves the file, loaded_
    // and the table's contents as they were.
    std::vector<AlertRule> rules;
    // Each rule read before keeps its time once; a second copy of it is new.
    std::vector<AlertRule> unclaimed = loaded_;
    // Taken once, so the rules added in one save carry the same time.
    const std::int64_t now = clock_().toSecsSinceEpoch();
    for (int row = 0; row < rulesTable->rowCount(); ++row) {
        AlertRule rule;
        try {
            rule = parseAlertRule(rowText(row).toStdString());
        } catch (const std::exception& e) {
            // Puts the user on the row the message names; the message counts rows from 1, the
            // table from 0.
            rulesTable->setCurrentCell(row, ColNumber);
            interaction_.showError(QString("Row %1 is no alert rule, so nothing was saved: %2")
                                       .arg(row + 1)
                                       .arg(QString::fromUtf8(e.what())));
            return;
        }
        const auto same = std::find_if(unclaimed.begin(), unclaimed.end(),
                                       [&](const AlertRule& r) { return sameAlertRule(r, rule); });
        if (same != unclaimed.end()) {
            rule.addedAt = same->addedAt;
            // Taken out so that it matches only once. With one rule loaded and two rows equal to
            // it, the first row gets the old time and the second goes through the check for new
            // rules.
            unclaimed.erase(same);
        } else {
            // A new rule is held to what the command line's add holds it to;
            // the ones read stay as they were.
            try {
                // Gets the rules of the rows above only, so a clash between two rows is reported
                // at the lower one.
                checkNewAlertRule(rule, rules);
            } catch (const std::exception& e) {
                rulesTable->setCurrentCell(row, ColNumber);
                interaction_.showError(QString("Row %1 is not kept, so nothing was saved: %2")
                                           .arg(row + 1)
                                           .arg(QString::fromUtf8(e.what())));
                return;
            }
            rule.addedAt = now;
        }
        rules.push_back(rule);
    }
    // Changed by another program since the dialog read them: the user's
    // own additions and removals are applied to the rules as they are now.
    std::vector<AlertRule> addedThere;
    std::vector<AlertRule> removedThere;
    std::vector<AlertRule> saved;
    try {
        // Compares the file's rules with the baseline in both directions. The two lists live
        // outside the lambda because the warning after the save needs them.
        saved = changeAlertRules(rulesFile_, [&](std::vector<AlertRule>& disk) {
            addedThere = without(disk, loaded_);
            removedThere = without(loaded_, disk);
            // Nobody else changed the rules, so the table replaces them, in the order of its rows.
            if (addedThere.empty() && removedThere.empty()) {
                disk = rules;
                return true;
            }
            // The inner call gives the rules the user removed, the loop below adds the ones the
            // user added. With {A, B} loaded, {A, C} in the table and {A, B, D} in the file, B
            // goes from the file's rules, C is appended, and {A, D, C} is saved.
            std::vector<AlertRule> merged = without(disk, without(loaded_, rules));
            for (const AlertRule& rule : without(rules, loaded_))
                merged.push_back(rule);
            disk = std::move(merged);
            return true;
        });
    } catch (const std::exception& e) {
        interaction_.showError(QString("The alert rules could not be saved: ") + QString::fromUtf8(e.what()));
        return;
    }
    loaded_ = std::move(saved);
    if (!addedThere.empty() || !removedThere.empty()) {
        QString changes;
        for (const auto& [list, how] : {std::pair{&addedThere, "Added"}, std::pair{&removedThere, "Removed"}})
            for (const AlertRule& rule : *list)
                changes += QString("%1 there: %2\n").arg(how, QString::fromStdString(alertRuleText(rule)));
        // The save is already done here: this only tells what differed, and the dialog closes
        // afterwards.
        interaction_.showWarning("The alert rules were changed by another program while this dialog was open; "
                                 "your changes were made to the rules as they are now.",
                                 changes.trimmed());
    }
    QDialog::accept();
}

} // namespace pelmora
