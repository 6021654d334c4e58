// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/pictures/pics.h"

#include "app/shell/guard.h"
#include "app/widgets/widgets.h"
#include "app/shell/window_manager.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QShowEvent>

namespace pelmora {

TForm2::TForm2(Guard& guard, const PairDocument& document, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , guard_(guard)
    , document_(document)
{
    setObjectName("Form2");
    setWindowTitle("Trades and Orders");
    setFixedSize(530, 513);
    // Only the main window keeps the program alive.
    setAttribute(Qt::WA_QuitOnClose, false);

    Trades = new PictureBox("Trades", this);
    Trades->setGeometry(0, 0, 529, 256);
    Trades->setToolTip("Here must be a picture with trades");
    Trades->setEnabled(false);

    Orders = new PictureBox("Orders", this);
    Orders->setGeometry(0, 256, 529, 256);
    Orders->setToolTip("Here must be a picture with orders");
    Orders->setEnabled(false);

    Trades->showPicture(&document_.trades().picture);
    Orders->showPicture(&document_.orders().picture);
    connect(&document_, &PairDocument::picturesChanged, this, &TForm2::showPictures);
}

void TForm2::showPictures()
{
    Trades->refresh();
    Orders->refresh();
    if (!document_.trades().picture.empty())
        Trades->setEnabled(true);
    if (!document_.orders().picture.empty())
        Orders->setEnabled(true);
}

void TForm2::FormClose(QObject*)
{
    // Unticking runs originalPicsClick, whose close of this window only hides it.
    if (originalPics_)
        guard_.change([this] { originalPics_->setChecked(false); });
}

void TForm2::showEvent(QShowEvent* event)
{
    // No task-bar button of its own, yet no transient parent either: the
    // pictures may go behind the main window.
    if (!event->spontaneous()) {
        SkipTaskBar(this);
        if (!placed_) {
            placed_ = true;
            PlaceWindowOnScreen(this, Placement::Kept);
        }
    }
    QWidget::showEvent(event);
}

void TForm2::closeEvent(QCloseEvent* event)
{
    guard_.run([this] { FormClose(this); });
    event->accept();
}

} // namespace pelmora
