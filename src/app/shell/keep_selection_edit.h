// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A one-line edit that keeps its selection in sight.
#include <QLineEdit>
#include <QString>

namespace pelmora {

// A one-line edit whose selection stays in sight when it loses the focus
// (a plain QLineEdit drops it).
class KeepSelectionEdit : public QLineEdit {
    Q_OBJECT
public:
    KeepSelectionEdit(const QString& name, const QString& text, QWidget* parent);

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace pelmora
