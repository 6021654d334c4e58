// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's two windows, made in start-up order, with the default
// handler they share. Tests build one per case for a fresh start.
#include "app_settings.h"
#include "guard.h"
#include "interaction.h"
#include "pics.h"
#include "viewer.h"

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
