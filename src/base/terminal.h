// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether an output stream is a terminal, where a progress line may be drawn
// and redrawn; a pipe or a file gets none.
#include <cstdio>

namespace pelmora {

bool IsTerminal(std::FILE* stream);

} // namespace pelmora
