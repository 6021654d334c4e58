// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pictures window: the two picture boxes that show the document's
// trades and orders picture, at the designed size where the screen has room
// and scrolled where it has not. Closing it only hides it.
#include "app/document/pair_document.h"
#include "app/pictures/picture_box.h"

#include <QCheckBox>
#include <QPointer>
#include <QWidget>

class QScrollArea;


namespace pelmora {

class Guard;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    TForm2(Guard& guard, const PairDocument& document, QWidget* parent = nullptr);

    // The main window's box that shows and hides this window.
    void setOriginalPics(QCheckBox* box) { originalPics_ = box; }

    void FormClose(QObject* sender);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // A box is enabled once it has shown a picture.
    void showPictures();
    // The designed size where the screen has room; else the room, scrolled.
    void fitScreen();

    PictureBox* Trades;
    PictureBox* Orders;
    QScrollArea* scroller_;
    Guard& guard_;
    const PairDocument& document_;
    bool placed_ = false;
    QPointer<QCheckBox> originalPics_;
};

} // namespace pelmora
