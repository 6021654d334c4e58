// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's two windows, made in start-up order, with what they share:
// the default handler, the document of what they show and the history's
// one owner. Tests build one per case for a fresh start.
#include "app/document/pair_document.h"
#include "app/history/history_controller.h"
#include "app/main_window/viewer.h"
#include "app/pictures/pics.h"
#include "app/shell/app_settings.h"
#include "app/shell/guard.h"
#include "app/shell/interaction.h"

#include <memory>
#include <string>

namespace pelmora {

class Session {
public:
    // `historyFile`: the snapshot history the windows read and write.
    Session(Interaction& interaction, const FormatSettings& format, const AppSettings& settings,
            const std::string& historyFile = defaultHistoryPath());
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Guard guard;
    PairDocument document;
    HistoryController history;
    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TForm2> Form2;
};

} // namespace pelmora
