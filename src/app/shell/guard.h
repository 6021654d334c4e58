// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's default handler. Every entry point from Qt runs its
// handler through run(); an error raised there ends that handler and is shown
// in the error box, so no exception ever reaches Qt's event loop.
#include <exception>
#include <functional>
#include <stdexcept>

namespace pelmora {

class Interaction;

// Raised after a command has shown its own message: stops the running
// command without another one.
class CommandEnded : public std::exception {
public:
    const char* what() const noexcept override { return "Command ended"; }
};

inline constexpr const char* kInvalidCast = "Invalid class typecast";

class Guard {
public:
    explicit Guard(Interaction& interaction) : interaction_(interaction) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    // Runs a handler bound to a Qt event. A handler that runs inside another
    // one (a check box ticked by code, a scroll bar moved by a new range)
    // keeps its error for the code that caused it: see change().
    void run(const std::function<void()>& handler) noexcept;

    // Makes a state change that may run bound handlers (setChecked, setRange,
    // setValue...) and raises the first error one of them raised, so the
    // error reaches whoever changed the state and stops it there.
    void change(const std::function<void()>& stateChange);

    bool running() const { return depth_ > 0; }
    // Where handlers ask the user.
    Interaction& interaction() const { return interaction_; }

private:
    void report(std::exception_ptr failure) noexcept;

    Interaction& interaction_;
    int depth_ = 0;
    std::exception_ptr pending_;
};

} // namespace pelmora
