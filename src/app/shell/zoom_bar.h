// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's vertical zoom bar.
#include <QScrollBar>

namespace pelmora {

// The vertical zoom bar. A page (PgUp, PgDn, a click in the trough) is a
// tenth of its range, so ten pages cross it whatever the scales; the arrows
// step by one. While it has the keys it shows a focus mark, whatever the
// style draws.
class ZoomBar : public QScrollBar {
    Q_OBJECT
public:
    explicit ZoomBar(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fitPage();
};

} // namespace pelmora
