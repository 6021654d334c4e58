// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program icon and the button glyphs, drawn here so no image file is needed.
#include <QIcon>

namespace pelmora {

QIcon programIcon();
QIcon spreadsheetGlyph();   // on SpeedButton1
QIcon savePictureGlyph();   // on saveChart1
QIcon tickGlyph();          // on button1

} // namespace pelmora
