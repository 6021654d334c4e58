// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
class QApplication;

namespace pelmora {

// Sets the application up, makes the windows and runs the event loop until
// the main window closes. Returns the program's exit code.
int runPelmora(QApplication& app);

} // namespace pelmora
