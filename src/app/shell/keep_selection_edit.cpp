// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/keep_selection_edit.h"


#include <QFocusEvent>
#include <QWidget>

namespace pelmora {

// Notes the selection before the base class handles the loss of focus and sets it again if that
// step dropped it. A start of -1 means nothing was selected.
KeepSelectionEdit::KeepSelectionEdit(const QString& name, const QString& text, QWidget* parent)
    : QLineEdit(text, parent)
{
    setObjectName(name);
}

void KeepSelectionEdit::focusOutEvent(QFocusEvent* event)
{
    const int start = selectionStart();
    const int length = selectionLength();
    QLineEdit::focusOutEvent(event);
    if (start >= 0 && !hasSelectedText())
        setSelection(start, length);
}

} // namespace pelmora
