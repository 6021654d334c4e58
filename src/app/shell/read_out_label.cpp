// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/read_out_label.h"

#include <QChar>
#include <QFontMetrics>
#include <QList>
#include <QMargins>
#include <QPaintEvent>
#include <QPalette>
#include <QPointF>
#include <QRect>
#include <QStringList>
#include <QTransform>
#include <QWidget>
#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmora {

// Paints a text of one or more lines from a layout it keeps. sizeHint and paintEvent both start
// with layOut, which works only when the text or the font has changed, and then hands layOutLine
// just the lines that differ from those kept. layOutLine gives a line either as placed glyphs or
// as a QStaticText, and paintEvent draws whichever form the line holds.
ReadOutLabel::ReadOutLabel(const QString& name, const QString& caption, QWidget* parent)
    : Label(name, caption, parent)
{
    setTextFormat(Qt::PlainText);
    // Opaque: a new text repaints the label alone, not the panel and the
    // bevel under it.
    setAutoFillBackground(true);
}

ReadOutLabel::Line ReadOutLabel::layOutLine(const QString& text) const
{
    Line line;
    line.text = text;
    // Digits, signs and the two captions: glyphs side by side, as shaping
    // gives them in the fonts we meet, without shaping the line. A character
    // the font lacks, or any other script, goes through full text layout.
    bool plain = true;
    // Printable ASCII, 0x20 to 0x7e; a single accented letter sends the whole line to full layout.
    for (const QChar c : text)
        plain = plain && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    if (plain) {
        const QList<quint32> glyphs = rawFont_.glyphIndexesForString(text);
        // Glyph index 0 stands for a character the font has no glyph for.
        plain = !glyphs.contains(0u);
        if (plain) {
            const QList<QPointF> advances = rawFont_.advancesForGlyphIndexes(glyphs);
            QList<QPointF> positions;
            positions.reserve(glyphs.size());
            // Each glyph starts where the advances before it end: advances of 7, 7 and 4 give
            // positions 0, 7 and 14 and a width of 18.
            qreal x = 0;
            for (const QPointF& a : advances) {
                positions.append(QPointF(x, 0));
                x += a.x();
            }
            line.glyphs.setRawFont(rawFont_);
            line.glyphs.setGlyphIndexes(glyphs);
            line.glyphs.setPositions(positions);
            line.naturalWidth = x;
            // Rounded up so that the size has room for the last fraction of a pixel: 41.2 asks for
            // 42. naturalWidth keeps the fraction for aligning.
            line.width = static_cast<int>(std::ceil(x));
            return line;
        }
    }
    line.laidOut = QStaticText(text);
    line.laidOut.setTextFormat(Qt::PlainText);
    // Prepared with the label's font, so that the size read below is measured in it.
    line.laidOut.prepare(QTransform(), font());
    line.shaped = true;
    line.naturalWidth = line.laidOut.size().width();
    line.width = static_cast<int>(std::ceil(line.naturalWidth));
    return line;
}

void ReadOutLabel::layOut() const
{
    if (valid_ && laidOut_ == text())
        return;
    // The old lines go too: the comparison by text further down would otherwise keep lines laid
    // out in the former font.
    if (!valid_) {
        rawFont_ = QRawFont::fromFont(font());
        lines_.clear();
    }
    laidOut_ = text();
    valid_ = true;
    const QStringList texts = laidOut_.split(u'\n');
    lines_.resize(static_cast<std::size_t>(texts.size()));
    int width = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const QString& t = texts[static_cast<qsizetype>(i)];
        // Compared by position, so a change in the second of three lines lays out that one alone.
        // A new empty line equals a default Line, which has no glyphs and a width of 0.
        if (lines_[i].text != t)
            lines_[i] = layOutLine(t);
        width = std::max(width, lines_[i].width);
    }
    const QFontMetrics fm = fontMetrics();
    const int n = static_cast<int>(lines_.size());
    // Leading counts between lines only: three lines of height 15 with leading 2 give 3 * 15 + 2 *
    // 2 = 49. paintEvent has to step by the same height and leading, or the text outgrows its
    // size.
    textSize_ = QSize(width, n * fm.height() + (n - 1) * std::max(0, fm.leading()));
}

QSize ReadOutLabel::sizeHint() const
{
    layOut();
    const QMargins m = contentsMargins();
    return textSize_ + QSize(m.left() + m.right() + 2 * margin(), m.top() + m.bottom() + 2 * margin());
}

void ReadOutLabel::changeEvent(QEvent* event)
{
    // Another font lays every line out anew.
    if (event->type() == QEvent::FontChange)
        valid_ = false;
    Label::changeEvent(event);
}

void ReadOutLabel::paintEvent(QPaintEvent*)
{
    layOut();
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRect area = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    const QFontMetrics fm = fontMetrics();
    const int step = fm.height() + std::max(0, fm.leading());
    int top = area.top();
    for (const Line& line : lines_) {
        qreal left = area.left();
        if (alignment() & Qt::AlignHCenter)
            left += (area.width() - line.naturalWidth) / 2;
        else if (alignment() & Qt::AlignRight)
            left += area.width() - line.naturalWidth;
        // A static text is placed by its top-left corner, a glyph run by its baseline, hence the
        // ascent added for the latter.
        if (line.shaped)
            painter.drawStaticText(QPointF(left, top), line.laidOut);
        else
            painter.drawGlyphRun(QPointF(left, top + fm.ascent()), line.glyphs);
        top += step;
    }
}

} // namespace pelmora
