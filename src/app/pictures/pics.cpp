// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/pictures/pics.h"

#include "app/shell/guard.h"
#include "app/shell/placement.h"
#include "app/shell/window_manager.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>

#include <algorithm>

namespace pelmora {

namespace {

// The client area as designed.
constexpr QSize kDesigned(530, 513);

} // namespace

TForm2::TForm2(Guard& guard, const PairDocument& document, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , guard_(guard)
    , document_(document)
{
    setObjectName("Form2");
    setWindowTitle("Trades and Orders");
    setFixedSize(kDesigned);
    // Only the main window keeps the program alive.
    setAttribute(Qt::WA_QuitOnClose, false);

    // The boxes keep their places in the designed area, which scrolls
    // where the screen is smaller than it.
    scroller_ = new QScrollArea(this);
    scroller_->setObjectName("picturesScroller");
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setGeometry(rect());
    auto* area = new QWidget(scroller_);
    area->setObjectName("picturesArea");
    area->setFixedSize(kDesigned);
    scroller_->setWidget(area);

    Trades = new PictureBox("Trades", area);
    Trades->setGeometry(0, 0, 529, 256);
    Trades->setToolTip("Here must be a picture with trades");
    Trades->setAccessibleName("Trades");
    Trades->setEnabled(false);

    Orders = new PictureBox("Orders", area);
    Orders->setGeometry(0, 256, 529, 256);
    Orders->setToolTip("Here must be a picture with orders");
    Orders->setAccessibleName("Orders");
    Orders->setEnabled(false);

    Trades->showPicture(&document_.trades().picture);
    Orders->showPicture(&document_.orders().picture);
    connect(&document_, &PairDocument::picturesChanged, this, &TForm2::showPictures);
    showPictures();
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

void TForm2::fitScreen()
{
    const QSize room = RoomOnScreen(this);
    QSize size = kDesigned.boundedTo(room);
    // A scroll bar in one direction takes room from the other: given back
    // where the screen has it.
    const int bar = scroller_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller_);
    if (size.height() < kDesigned.height())
        size.setWidth(std::min(kDesigned.width() + bar, room.width()));
    if (size.width() < kDesigned.width())
        size.setHeight(std::min(kDesigned.height() + bar, room.height()));
    setFixedSize(size);
    scroller_->setGeometry(rect());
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
        fitScreen();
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
