// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the window manager is asked and told of a top-level window beyond
// what Qt says for us: no task-bar button, and the frame it put around it.
#include <QPoint>
#include <QRect>

#include <optional>

class QWidget;

namespace pelmora {

// A window that gets no button of its own in the desktop's task bar, while
// it stays a normal window that may go behind the others.
// Call before each showing of the window, while it is not yet mapped.
// Nothing happens where the platform offers no such hint.
void SkipTaskBar(QWidget* window);

// Whether the window carries the hint (false where the platform has none).
bool SkipsTaskBar(QWidget* window);

// The window manager's frame around the window as the X server has it, in
// the window's own (device-independent) pixels, edges rounded outwards.
// Qt's own idea of the frame can lag behind or never come (a reparenting it
// missed); this asks the server. None where the window is not framed yet or
// the platform is not X11.
std::optional<QRect> WindowManagerFrame(QWidget* window);

// Asks the window manager to put the frame's top-left corner at `at`
// (_NET_MOVERESIZE_WINDOW with north-west gravity), which holds whatever Qt
// believes the frame to be. False where that cannot be asked: the caller
// moves the window through Qt instead.
bool MoveFrameTo(QWidget* window, QPoint at);

} // namespace pelmora
