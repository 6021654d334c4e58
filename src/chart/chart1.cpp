// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart1.h"

namespace pelmora {

Chart1::Chart1(QWidget* parent)
    : QCustomPlot(parent)
{
    setObjectName("chart1");
}

} // namespace pelmora
