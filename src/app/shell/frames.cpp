// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/frames.h"


#include <QWidget>

namespace pelmora {

// Makes the plain frames of a layout. Each is created under the given parent, which then owns and
// deletes it, and is placed in that parent's coordinates.
QFrame* makePanel(const QString& name, QWidget* parent, const QRect& geometry)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setGeometry(geometry);
    return panel;
}

QFrame* makeBevel(const QString& name, QWidget* parent, const QRect& geometry, QFrame::Shape shape)
{
    auto* bevel = new QFrame(parent);
    bevel->setObjectName(name);
    // Shape and shadow share one style value, so they are set together; QFrame::HLine, for
    // instance, gives a sunken line instead of a box.
    bevel->setFrameStyle(shape | QFrame::Sunken);
    bevel->setGeometry(geometry);
    // Decoration: let the mouse through to what lies below.
    bevel->setAttribute(Qt::WA_TransparentForMouseEvents);
    return bevel;
}

} // namespace pelmora
