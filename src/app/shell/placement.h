// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a top-level window goes on its screen, and how it is fitted to its free area.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <optional>

namespace pelmora {

// Where a window whose frame has the size `frame` goes on a screen whose
// free area is `available`: at `wanted` (centred when there is none), moved
// so that it lies wholly on the screen where it fits; where it does not, its
// top-left corner (the title bar) stays on the screen.
QPoint PlaceOnScreen(const QRect& available, const QSize& frame, std::optional<QPoint> wanted = std::nullopt);

// Moves a top-level window by PlaceOnScreen on its own screen, centred or
// from where it stands, its frame counted as far as the window system has told it.
enum class Placement { Centred, Kept };
void PlaceWindowOnScreen(QWidget* window, Placement placement);

// Shrinks a window of no designed size (one laid out, as the history's
// windows are) to the screen's available area with a title bar above it,
// never below what its layout needs. Call once it is laid out, before it is
// first shown (its frame a guess) or after (the frame the system gave).
// Called before, it looks again once the window is framed: it shrinks where
// the frame turned out larger, and moves onto the screen where the system
// placed it partly off.
void FitOnScreen(QWidget* window);

// The room a window's inside has on its screen's available area: that area
// less the frame, as the system has told it or as guessed before it has.
QSize RoomOnScreen(QWidget* window);

} // namespace pelmora
