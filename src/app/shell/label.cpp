// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/label.h"


#include <QRect>
#include <QSize>
#include <QWidget>

namespace pelmora {

// Sizes a label from its size hint at construction and at each changed caption. Resizing the
// parent does not refit an anchored label; that takes a call to fit().
Label::Label(const QString& name, const QString& caption, QWidget* parent, Anchor anchor)
    : QLabel(caption, parent)
    , anchor_(anchor)
{
    setObjectName(name);
    fit();
}

void Label::setText(const QString& caption)
{
    // The crosshair read-out sets its text at every mouse move.
    if (caption == text())
        return;
    QLabel::setText(caption);
    fit();
}

void Label::fit()
{
    const QSize hint = sizeHint();
    if (anchor_ == Anchor::None || !parentWidget()) {
        resize(hint);
        return;
    }
    const QRect area = parentWidget()->contentsRect();
    // QRect's bottom() is the last row inside: with rows 0 to 99 and a height of 20, top is 80.
    const int top = anchor_ == Anchor::Top ? area.top() : area.bottom() + 1 - hint.height();
    setGeometry(area.left(), top, area.width(), hint.height());
}

} // namespace pelmora
