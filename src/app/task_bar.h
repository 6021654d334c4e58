// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window that gets no button of its own in the desktop's task bar, while
// it stays a normal window that may go behind the others.
class QWidget;

namespace pelmora {

// Call before each showing of the window, while it is not yet mapped.
// Nothing happens where the platform offers no such hint.
void SkipTaskBar(QWidget* window);

// Whether the window carries the hint (false where the platform has none).
bool SkipsTaskBar(QWidget* window);

} // namespace pelmora
