// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
class QApplication;

namespace pelmora {

// --help and --version show no window, so they must work without a display
// too: for them Qt starts on the offscreen platform unless one is chosen.
// Call before the application is made.
void prepareForTextOnlyRun(int argc, char** argv);

// Reads the command line (--help, --version, Qt's own options), sets the
// application up, makes the windows and runs the event loop until the main
// window closes. Returns the program's exit code: 2 for a wrong command line.
int runPelmora(QApplication& app);

} // namespace pelmora
