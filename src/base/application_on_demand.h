// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A Qt application object for a command-line tool that has none: QtDBus
// needs one for its connection thread, drawing text needs a QGuiApplication.
// Header only, so that the Qt-free core that includes base links no Qt.
#include "base/utf8_locale.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <memory>

namespace pelmora {

template <class App>
class ApplicationOnDemand {
public:
    // Makes an App unless the process has an application already. With
    // `offscreenWithoutDisplay`, a process that names no display gets the
    // offscreen platform rather than a failure to find one.
    explicit ApplicationOnDemand(bool offscreenWithoutDisplay = false)
    {
        if (QCoreApplication::instance() != nullptr)
            return;
        if (offscreenWithoutDisplay && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
            qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        preferUtf8CharacterSet();
        app_ = std::make_unique<App>(argc_, argv_);
    }
    ApplicationOnDemand(const ApplicationOnDemand&) = delete;
    ApplicationOnDemand& operator=(const ApplicationOnDemand&) = delete;

private:
    // Qt keeps references to these for the application's life: declared
    // before it, they outlive it.
    int argc_ = 1;
    char name_[8] = "pelmora";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<App> app_;
};

} // namespace pelmora
