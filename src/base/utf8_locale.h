// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace pelmora {

// Qt needs a UTF-8 character set and switches a C locale's to C.UTF-8 by
// itself, with four lines of warning on stderr, which a cron log would
// collect every round. Called before a Qt application object is made, it
// makes the same switch quietly; a locale that is UTF-8 already, or one set
// through LC_ALL, is left as it is.
void preferUtf8CharacterSet();

} // namespace pelmora
