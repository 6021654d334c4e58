// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/session.h"

namespace pelmora {

Session::Session(Interaction& interaction, const FormatSettings& format, const AppSettings& settings)
    : guard(interaction)
{
    Form1 = std::make_unique<TForm1>(guard, interaction, format, settings);
    Form2 = std::make_unique<TForm2>(guard);
    Form1->setPicturesWindow(Form2.get());
}

Session::~Session()
{
    Form1->setPicturesWindow(nullptr);
    Form2.reset();
    Form1.reset();
}

} // namespace pelmora
