// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Application-wide hint timing: how long the mouse rests before a hint shows,
// and how long the hint stays.

namespace pelmora {

void setHintTiming(int pauseMs, int hidePauseMs);

} // namespace pelmora
