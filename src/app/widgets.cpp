// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets.h"

#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace pelmora {

// Places windows on the screen and supplies small controls to build forms from.
// PlaceWindowOnScreen measures the window and leaves the arithmetic to PlaceOnScreen, which
// touches no widget. Label sizes itself through fit() when built and at each changed text, while
// RadioGroup turns button toggles into one index signal, a button's id being its place in the item
// list.
QPoint PlaceOnScreen(const QRect& available, const QSize& frame, std::optional<QPoint> wanted)
{
    // With start 0, room 1000 and size 400, no wish gives 300, a wish of 900 is pulled back to 600
    // and one of -50 to 0. The size test comes first because std::clamp needs a lower bound no
    // greater than the upper.
    const auto axis = [](int start, int room, int size, std::optional<int> at) {
        const int want = at.value_or(start + (room - size) / 2);
        // Too large: the start edge shows, the far edge is cut.
        return size > room ? start : std::clamp(want, start, start + room - size);
    };
    const auto x = wanted ? std::optional<int>(wanted->x()) : std::nullopt;
    const auto y = wanted ? std::optional<int>(wanted->y()) : std::nullopt;
    return {axis(available.left(), available.width(), frame.width(), x),
            axis(available.top(), available.height(), frame.height(), y)};
}

void PlaceWindowOnScreen(QWidget* window, Placement placement)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    QSize frame = window->frameGeometry().size();
    // Before the window system has framed the window, a title bar's worth.
    if (frame == window->size())
        frame += QSize(0, window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window));
    const std::optional<QPoint> wanted =
        placement == Placement::Kept ? std::optional<QPoint>(window->pos()) : std::nullopt;
    // Both pos() and move() count from the frame's corner, so a kept position fits the frame size
    // measured above.
    window->move(PlaceOnScreen(screen->availableGeometry(), frame, wanted));
}

Label::Label(const QString& name, const QString& caption, QWidget* parent, Anchor anchor)
    : QLabel(caption, parent)
    , anchor_(anchor)
{
    setObjectName(name);
    fit();
}

// Hides QLabel::setText, which is not virtual: a call through a QLabel pointer would change the
// text without the fit.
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
    // QRect::bottom() is the last row inside, hence the + 1: in an area of rows 0 to 99, a hint 20
    // high gets top 80.
    const int top = anchor_ == Anchor::Top ? area.top() : area.bottom() + 1 - hint.height();
    setGeometry(area.left(), top, area.width(), hint.height());
}

KeepSelectionEdit::KeepSelectionEdit(const QString& name, const QString& text, QWidget* parent)
    : QLineEdit(text, parent)
{
    setObjectName(name);
}

void KeepSelectionEdit::focusOutEvent(QFocusEvent* event)
{
    // Read before the base handler runs, since that may clear the selection; the start is -1 when
    // nothing is selected.
    const int start = selectionStart();
    const int length = selectionLength();
    QLineEdit::focusOutEvent(event);
    if (start >= 0 && !hasSelectedText())
        setSelection(start, length);
}

RadioGroup::RadioGroup(const QString& name, const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent)
{
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 2, 4, 2);
    layout->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items.at(i), this);
        item->setObjectName(name + QString::number(i));
        buttons_.addButton(item, i);
        layout->addWidget(item);
    }
    buttons_.setExclusive(true);
    // A new choice toggles two buttons, the old one off and the new one on; passing on only the
    // latter emits once per change.
    connect(&buttons_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            emit itemIndexChanged(id);
    });
}

// An index without a button, such as -1, leaves the choice as it is.
void RadioGroup::setItemIndex(int index)
{
    if (QAbstractButton* item = buttons_.button(index))
        item->setChecked(true);
}

QRadioButton* RadioGroup::button(int index) const
{
    return static_cast<QRadioButton*>(buttons_.button(index));
}

QFrame* makePanel(const QString& name, QWidget* parent, const QRect& geometry)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setGeometry(geometry);
    return panel;
}

QFrame* makeBevel(const QString& name, QWidget* parent, const QRect& geometry, QFrame::Shape shape)
{
    auto* bevel = new QFrame(parent);
    bevel->setObjectName(name);
    bevel->setFrameStyle(shape | QFrame::Sunken);
    bevel->setGeometry(geometry);
    // Decoration: let the mouse through to what lies below.
    bevel->setAttribute(Qt::WA_TransparentForMouseEvents);
    return bevel;
}

} // namespace pelmora
