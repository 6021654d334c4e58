// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's two windows, made in start-up order, with the default
// handler they share. Tests build one per case for a fresh start.
#include "app/main_window/viewer.h"
#include "app/pictures/pics.h"
#include "app/shell/app_settings.h"
#include "app/shell/guard.h"
#include "app/shell/interaction.h"

#include <memory>

namespace pelmora {

class Session {
public:
    Session(Interaction& interaction, const FormatSettings& format, const AppSettings& settings);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Guard guard;
    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TForm2> Form2;
};

} // namespace pelmora
