// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/guard.h"

#include "app/shell/interaction.h"

#include <QString>

#include <utility>

namespace pelmora {

void Guard::run(const std::function<void()>& handler) noexcept
{
    if (depth_ > 0) {
        try {
            handler();
        } catch (...) {
            if (!pending_)
                pending_ = std::current_exception();
        }
        return;
    }

    ++depth_;
    std::exception_ptr failure;
    try {
        handler();
        // A nested error that no change() picked up still belongs to this event.
        if (pending_)
            failure = std::exchange(pending_, nullptr);
    } catch (...) {
        failure = std::current_exception();
    }
    pending_ = nullptr;
    --depth_;
    if (failure)
        report(failure);
}

void Guard::change(const std::function<void()>& stateChange)
{
    // Errors from before belong to someone else's change; keep them apart.
    std::exception_ptr earlier = std::exchange(pending_, nullptr);
    try {
        stateChange();
    } catch (...) {
        pending_ = earlier;
        throw;
    }
    std::exception_ptr raised = std::exchange(pending_, earlier);
    if (raised)
        std::rethrow_exception(raised);
}

void Guard::report(std::exception_ptr failure) noexcept
{
    try {
        std::rethrow_exception(failure);
    } catch (const CommandEnded&) {
        // Its message was shown already.
    } catch (const std::exception& e) {
        try {
            interaction_.showError(QString::fromUtf8(e.what()));
        } catch (...) {
        }
    } catch (...) {
        try {
            interaction_.showError(QStringLiteral("Unknown error"));
        } catch (...) {
        }
    }
}

} // namespace pelmora
