// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/fit_captions.h"

#include "app/shell/label.h"

#include <QFont>
#include <QGroupBox>
#include <QRect>
#include <QAbstractButton>
#include <QFontInfo>

#include <algorithm>

namespace pelmora {

namespace {

// Below this a caption is no longer read; it is left cut instead.
constexpr int kSmallestCaptionPixels = 8;

int CaptionPixels(const QFont& font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

// Shrinks `control`'s font while `overflow` (how many pixels the caption
// needs beyond its room) is above zero and a smaller font helps.
template <typename Overflow>
void ShrinkWhile(QWidget* control, Overflow overflow)
{
    const QFont designed = control->font();
    for (int over = overflow(); over > 0;) {
        QFont font = control->font();
        const int pixels = CaptionPixels(font);
        if (pixels <= kSmallestCaptionPixels)
            return;
        font.setPixelSize(pixels - 1);
        control->setFont(font);
        const int smaller = overflow();
        if (smaller >= over) {
            // The room is short for another reason (a button's least width).
            control->setFont(designed);
            overflow();
            return;
        }
        over = smaller;
    }
}

// A control that lies wholly outside its parent is never seen.
bool Seen(const QWidget* control)
{
    const QWidget* parent = control->parentWidget();
    return !parent || parent->rect().intersects(control->geometry());
}

} // namespace

void FitCaptions(QWidget* root)
{
    for (auto* button : root->findChildren<QAbstractButton*>()) {
        if (!button->text().isEmpty() && Seen(button))
            ShrinkWhile(button, [button] { return button->sizeHint().width() - button->width(); });
    }
    for (auto* box : root->findChildren<QGroupBox*>()) {
        if (Seen(box)) {
            // The title stands a few pixels in from the box's edge.
            ShrinkWhile(box, [box] { return box->fontMetrics().horizontalAdvance(box->title()) + 2 * 4 - box->width(); });
        }
    }
    for (auto* label : root->findChildren<Label*>()) {
        const QWidget* parent = label->parentWidget();
        if (label->text().isEmpty() || !parent || !Seen(label))
            continue;
        ShrinkWhile(label, [label, parent] {
            label->fit();
            const QRect room = parent->rect();
            const QRect at = label->geometry();
            return std::max({label->sizeHint().width() - at.width(), at.right() - room.right(), room.left() - at.left()});
        });
    }
}

} // namespace pelmora
