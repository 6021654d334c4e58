// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Captions that fit their controls whatever font stands in for the designed one.
#include <QWidget>

namespace pelmora {

// Shrinks, a pixel at a time, the font of each control under `root` whose
// caption is wider than the control: the window is laid out for Liberation
// Sans, and a wider font in its place (DejaVu, on a system without it) would
// cut the caption. Controls that fit keep the window's font.
void FitCaptions(QWidget* root);

} // namespace pelmora
