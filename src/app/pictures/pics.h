// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pictures window: the two picture boxes that hold the trades and the
// orders picture. Closing it only hides it.
#include "app/pictures/picture_box.h"

#include <QCheckBox>
#include <QPointer>
#include <QWidget>


namespace pelmora {

class Guard;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(Guard& guard, QWidget* parent = nullptr);

    PictureBox* Trades;
    PictureBox* Orders;

    // The main window's box that shows and hides this window.
    void setOriginalPics(QCheckBox* box) { originalPics_ = box; }

    void FormClose(QObject* sender);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Guard& guard_;
    bool placed_ = false;
    QPointer<QCheckBox> originalPics_;
};

} // namespace pelmora
