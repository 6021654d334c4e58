// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The price chart of the main window.
#include <qcustomplot.h>

namespace pelmora {

class Chart1 : public QCustomPlot {
    Q_OBJECT
public:
    explicit Chart1(QWidget* parent = nullptr);
};

} // namespace pelmora
