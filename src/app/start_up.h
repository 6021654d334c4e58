// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
class QApplication;
class QString;

namespace pelmora {

// --help and --version show no window, so they must work without a display
// too: for them Qt starts on the offscreen platform unless one is chosen.
// Call before the application is made.
void prepareForTextOnlyRun(int argc, char** argv);

// Qt's accessibility bridge and platform theme open the session bus while
// the application is made, and wait without end for a bus that does not
// answer. Asked first, within a bound: a silent bus is then left out of the
// whole run, and said so on stderr. Call before the application is made.
void leaveOutSilentSessionBus();

// The folder of its own that --data-folder works in: "pelmora/work" in the
// user's data folder ($XDG_DATA_HOME, else ~/.local/share); empty when
// there is none.
QString DataWorkFolder();

// Makes the folder if it is missing and makes it the working folder. Empty
// when that worked; else why not, naming the folder.
QString EnterWorkFolder(const QString& folder);

// Reads the command line (--help, --version, --data-folder, Qt's own options), sets the
// application up, makes the windows and runs the event loop until the main
// window closes. Returns the program's exit code: 2 for a wrong command line.
int runPelmora(QApplication& app);

} // namespace pelmora
