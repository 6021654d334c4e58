// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a session bus answers, asked within a bound before Qt is let near
// it: Qt's connection waits for the bus's greeting without end, and so does
// every program that opens it (the window's accessibility bridge too).
#include <chrono>
#include <string>

namespace pelmora {

// Connects to the bus at `address` (a unix:path= or unix:abstract= address),
// authenticates and says Hello, waiting at most `bound` in all. Empty when
// the bus answered; else why not. An address of another kind is not asked
// and counts as answering.
std::string SessionBusSilence(const std::string& address, std::chrono::milliseconds bound);

} // namespace pelmora
