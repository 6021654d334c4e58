// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small controls of the main window's layout: self-sizing labels, a titled
// radio group with an item index, raised panels and bevels.
#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QGlyphRun>
#include <QRawFont>
#include <QStaticText>
#include <QStringList>
#include <QTextEdit>

#include <vector>

#include <optional>

namespace pelmora {

// Where a window whose frame has the size `frame` goes on a screen whose
// free area is `available`: at `wanted` (centred when there is none), moved
// so that it lies wholly on the screen where it fits; where it does not, its
// top-left corner (the title bar) stays on the screen.
QPoint PlaceOnScreen(const QRect& available, const QSize& frame, std::optional<QPoint> wanted = std::nullopt);

// Moves a top-level window by PlaceOnScreen on its own screen, centred or
// from where it stands, its frame counted as far as the window system has told it.
enum class Placement { Centred, Kept };
void PlaceWindowOnScreen(QWidget* window, Placement placement);

// Shrinks a window of no designed size (one laid out, as the history's
// windows are) to the screen's available area with a title bar above it,
// never below what its layout needs. Call once it is laid out, before it is
// first shown (its frame a guess) or after (the frame the system gave).
// Called before, it looks again once the window is framed: it shrinks where
// the frame turned out larger, and moves onto the screen where the system
// placed it partly off.
void FitOnScreen(QWidget* window);

// The room a window's inside has on its screen's available area: that area
// less the frame, as the system has told it or as guessed before it has.
QSize RoomOnScreen(QWidget* window);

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

// Read-only text that the user can select and copy as it stands, wrapped at
// word boundaries or, where a word (a long address) is wider than the
// line, anywhere within it. Its height follows its lines.
class WrappedText : public QTextEdit {
    Q_OBJECT
public:
    WrappedText(const QString& name, QWidget* parent);

    QString text() const { return toPlainText(); }
    void setText(const QString& text);
    // The lines the text takes at the present width.
    int lineCount() const;

private:
    void fitHeight();
};

// Shrinks, a pixel at a time, the font of each control under `root` whose
// caption is wider than the control: the window is laid out for Liberation
// Sans, and a wider font in its place (DejaVu, on a system without it) would
// cut the caption. Controls that fit keep the window's font.
void FitCaptions(QWidget* root);

// A label that fits its size to its caption, as the layout expects. Anchored
// labels span the parent's width at its top or bottom edge instead.
class Label : public QLabel {
    Q_OBJECT
public:
    enum class Anchor { None, Top, Bottom };

    Label(const QString& name, const QString& caption, QWidget* parent, Anchor anchor = Anchor::None);

    // Sets the caption and fits the label to it (hides QLabel::setText on purpose).
    void setText(const QString& caption);
    // Fits the size (and place, if anchored) to the caption.
    void fit();

private:
    Anchor anchor_;
};

// A label whose text changes at every mouse move. Each new text is laid out
// once, its lines kept for both the size and the painting; a QLabel lays it
// out twice (size hint and paint), which is most of what a crosshair move
// costs. Lines, centring and colours are the label's own.
class ReadOutLabel : public Label {
    Q_OBJECT
public:
    ReadOutLabel(const QString& name, const QString& caption, QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Line {
        QString text;
        qreal naturalWidth = 0;
        int width = 0;
        bool shaped = false;
        QGlyphRun glyphs;
        QStaticText laidOut;
    };
    Line layOutLine(const QString& text) const;
    void layOut() const;

    // Laid out on demand: the base constructor asks for the size first.
    mutable QString laidOut_;
    mutable bool valid_ = false;
    mutable QRawFont rawFont_;
    mutable std::vector<Line> lines_;
    mutable QSize textSize_;
};

// A one-line edit whose selection stays in sight when it loses the focus
// (a plain QLineEdit drops it).
class KeepSelectionEdit : public QLineEdit {
    Q_OBJECT
public:
    KeepSelectionEdit(const QString& name, const QString& text, QWidget* parent);

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

// A titled box of radio buttons, one of them selected.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& name, const QString& title, const QStringList& items, QWidget* parent);

    int itemIndex() const { return buttons_.checkedId(); }
    void setItemIndex(int index);
    QRadioButton* button(int index) const;

signals:
    // The selected item changed, by the user or by code.
    void itemIndexChanged(int index);

private:
    QButtonGroup buttons_;
};

// A panel with a raised one-pixel edge.
QFrame* makePanel(const QString& name, QWidget* parent, const QRect& geometry);
// A sunken frame or line, decoration only.
QFrame* makeBevel(const QString& name, QWidget* parent, const QRect& geometry, QFrame::Shape shape = QFrame::Box);

} // namespace pelmora
