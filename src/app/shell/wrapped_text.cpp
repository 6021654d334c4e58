// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/wrapped_text.h"

#include <QFrame>
#include <QSizePolicy>
#include <QTextOption>
#include <QWidget>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>

#include <cmath>

namespace pelmora {

// Shows text at its full height without scroll bars, by fixing the widget's height to that of the
// laid-out document. New text and each size change the layout reports, such as a re-wrap at
// another width, lead to fitHeight.
WrappedText::WrappedText(const QString& name, QWidget* parent)
    : QTextEdit(parent)
{
    setObjectName(name);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Looks like the dialog's labels, not like a field to type in.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
    fitHeight();
}

void WrappedText::setText(const QString& text)
{
    setPlainText(text);
    fitHeight();
}

int WrappedText::lineCount() const
{
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += block.layout() ? block.layout()->lineCount() : 0;
    return lines;
}

// Rounds up, since with the scroll bars off a document 33.2 high would lose part of its last line
// at 33; 34 holds it. Frame and margins are added because setFixedHeight sets the outer height.
void WrappedText::fitHeight()
{
    const int height = static_cast<int>(std::ceil(document()->size().height()));
    setFixedHeight(height + 2 * frameWidth() + contentsMargins().top() + contentsMargins().bottom());
}

} // namespace pelmora
