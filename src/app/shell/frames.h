// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Raised panels and sunken bevels of the main window's layout.
#include <QFrame>
#include <QRect>
#include <QString>

namespace pelmora {

// A panel with a raised one-pixel edge.
QFrame* makePanel(const QString& name, QWidget* parent, const QRect& geometry);
// A sunken frame or line, decoration only.
QFrame* makeBevel(const QString& name, QWidget* parent, const QRect& geometry, QFrame::Shape shape = QFrame::Box);

} // namespace pelmora
