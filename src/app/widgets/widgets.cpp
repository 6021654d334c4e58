// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/widgets/widgets.h"

#include "app/shell/window_manager.h"

#include <QAbstractTextDocumentLayout>
#include <QAbstractButton>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontInfo>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimerEvent>
#include <QWindow>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pelmora {

ZoomBar::ZoomBar(QWidget* parent)
    : QScrollBar(Qt::Vertical, parent)
{
    // A click or Tab gives it the keys.
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractSlider::rangeChanged, this, [this] { fitPage(); });
    fitPage();
}

void ZoomBar::fitPage()
{
    setPageStep(std::max(1, (maximum() - minimum() + 1) / 10));
}

void ZoomBar::paintEvent(QPaintEvent* event)
{
    QScrollBar::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

WrappedText::WrappedText(const QString& name, QWidget* parent)
    : QTextEdit(parent)
{
    setObjectName(name);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Looks like the dialog's labels, not like a field to type in.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
    fitHeight();
}

void WrappedText::setText(const QString& text)
{
    setPlainText(text);
    fitHeight();
}

int WrappedText::lineCount() const
{
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += block.layout() ? block.layout()->lineCount() : 0;
    return lines;
}

void WrappedText::fitHeight()
{
    const int height = static_cast<int>(std::ceil(document()->size().height()));
    setFixedHeight(height + 2 * frameWidth() + contentsMargins().top() + contentsMargins().bottom());
}

QPoint PlaceOnScreen(const QRect& available, const QSize& frame, std::optional<QPoint> wanted)
{
    const auto axis = [](int start, int room, int size, std::optional<int> at) {
        const int want = at.value_or(start + (room - size) / 2);
        // Too large: the start edge shows, the far edge is cut.
        return size > room ? start : std::clamp(want, start, start + room - size);
    };
    const auto x = wanted ? std::optional<int>(wanted->x()) : std::nullopt;
    const auto y = wanted ? std::optional<int>(wanted->y()) : std::nullopt;
    return {axis(available.left(), available.width(), frame.width(), x),
            axis(available.top(), available.height(), frame.height(), y)};
}

namespace {

// The frame as the window system has told it: the X server's word where
// there is one (Qt's can lag behind it, or miss a reparenting on a loaded
// machine), else Qt's; none before the window is framed.
std::optional<QRect> KnownFrame(QWidget* window)
{
    if (const std::optional<QRect> frame = WindowManagerFrame(window))
        return frame;
    const QRect frame = window->frameGeometry();
    if (frame.size() != window->size())
        return frame;
    return std::nullopt;
}

// Before the window is framed: a title bar's worth above the inside and a
// few pixels of border around it.
QSize GuessedFrame(const QWidget* window)
{
    constexpr int kBorder = 4;
    return window->size() +
           QSize(2 * kBorder, window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window) + 2 * kBorder);
}

// Places the window again once the window manager has framed it, and looks
// that it got there: a window is first placed before it is mapped, when the
// frame's size is a guess, and a window manager may carry a move out late or
// by the inside rather than the frame (so at the screen's top the title bar
// would lie above it). Looks at each event of the window and ten times a
// second until the frame has been seen in its place twice, for ten seconds
// at most; from then on where the window lies is the user's.
// A laid-out window (`Fit`) is looked at from its next showing on: it stays
// where the system placed it where that lies on the screen, and shrinks
// where its frame is larger than the screen's free area.
class FramePlacement : public QObject {
public:
    enum class Kind { Place, Fit };
    static constexpr const char* kName = "framePlacement";

    FramePlacement(QWidget* window, std::optional<QPoint> wanted, Kind kind = Kind::Place)
        : QObject(window)
        , window_(window)
        , wanted_(wanted)
        , kind_(kind)
    {
        setObjectName(kName);
        window->installEventFilter(this);
        if (kind_ == Kind::Place || window->isVisible())
            arm();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_) {
            switch (event->type()) {
            case QEvent::Show:
                if (!since_.isValid())
                    arm();
                break;
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowActivate:
            case QEvent::UpdateRequest:
            case QEvent::Paint:
                look();
                break;
            default:
                break;
            }
        }
        return false;
    }

    void timerEvent(QTimerEvent* event) override
    {
        if (event->timerId() == timer_.timerId())
            look();
    }

private:
    static constexpr int kLookMs = 10000;
    // A move asked for is given this long before the frame is judged again.
    static constexpr int kMoveMs = 300;
    static constexpr int kMoves = 3;

    void arm()
    {
        since_.start();
        timer_.start(100, this);
    }

    void look()
    {
        if (done_ || !since_.isValid())
            return;
        if (since_.elapsed() > kLookMs) {
            finish();
            return;
        }
        if (moved_.isValid() && moved_.elapsed() < kMoveMs)
            return;
        const std::optional<QRect> frame = KnownFrame(window_);
        const QScreen* screen = window_->screen();
        if (!frame || !screen || !window_->isVisible())
            return;
        if (kind_ == Kind::Fit) {
            const QSize fitted =
                window_->size().boundedTo(RoomOnScreen(window_)).expandedTo(window_->minimumSizeHint());
            if (fitted != window_->size()) {
                window_->resize(fitted);
                moved_.start();
                return;
            }
            if (!wanted_)
                wanted_ = frame->topLeft();
        }
        const QPoint at = PlaceOnScreen(screen->availableGeometry(), frame->size(), wanted_);
        // Within a pixel: scaled coordinates round. A fitted window is
        // sized to the pixel, and a pixel off puts its edge off the screen.
        if ((frame->topLeft() - at).manhattanLength() <= (kind_ == Kind::Fit ? 0 : 2)) {
            if (++seenInPlace_ >= 2)
                finish();
            return;
        }
        seenInPlace_ = 0;
        if (moves_ == kMoves) {
            finish();
            return;
        }
        ++moves_;
        wanted_ = at;
        moved_.start();
        // Qt moves by the frame once it knows it; before, only the window
        // manager can be asked to.
        if (window_->frameGeometry().size() != window_->size() || !MoveFrameTo(window_, at))
            window_->move(at);
    }

    void finish()
    {
        done_ = true;
        timer_.stop();
        window_->removeEventFilter(this);
        deleteLater();
    }

    QWidget* window_;
    std::optional<QPoint> wanted_;
    Kind kind_;
    QBasicTimer timer_;
    QElapsedTimer since_;
    QElapsedTimer moved_;
    int seenInPlace_ = 0;
    int moves_ = 0;
    bool done_ = false;
};

} // namespace

void PlaceWindowOnScreen(QWidget* window, Placement placement)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const std::optional<QRect> known = KnownFrame(window);
    const QSize frame = known ? known->size() : GuessedFrame(window);
    const std::optional<QPoint> wanted =
        placement == Placement::Kept ? std::optional<QPoint>(window->pos()) : std::nullopt;
    const QPoint at = PlaceOnScreen(screen->availableGeometry(), frame, wanted);
    window->move(at);
    if (!known)
        new FramePlacement(window, wanted ? std::optional<QPoint>(at) : std::nullopt);
}

QSize RoomOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return window->size();
    // The frame's edges, which stay while a resize is on its way to the
    // window system; its size would be the old one's for a while.
    QSize frame = GuessedFrame(window) - window->size();
    if (const QWindow* handle = window->windowHandle()) {
        const QMargins edges = handle->frameMargins();
        if (!edges.isNull())
            frame = QSize(edges.left() + edges.right(), edges.top() + edges.bottom());
    }
    return screen->availableGeometry().size() - frame;
}

void FitOnScreen(QWidget* window)
{
    if (!window->screen())
        return;
    const bool known = KnownFrame(window).has_value();
    const QSize fitted = window->size().boundedTo(RoomOnScreen(window)).expandedTo(window->minimumSizeHint());
    if (fitted != window->size())
        window->resize(fitted);
    // Once framed, by the frame it has.
    if (!known && !window->findChild<QObject*>(FramePlacement::kName, Qt::FindDirectChildrenOnly))
        new FramePlacement(window, std::nullopt, FramePlacement::Kind::Fit);
}

namespace {

// Below this a caption is no longer read; it is left cut instead.
constexpr int kSmallestCaptionPixels = 8;

int CaptionPixels(const QFont& font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

// Shrinks `control`'s font while `overflow` (how many pixels the caption
// needs beyond its room) is above zero and a smaller font helps.
template <typename Overflow>
void ShrinkWhile(QWidget* control, Overflow overflow)
{
    const QFont designed = control->font();
    for (int over = overflow(); over > 0;) {
        QFont font = control->font();
        const int pixels = CaptionPixels(font);
        if (pixels <= kSmallestCaptionPixels)
            return;
        font.setPixelSize(pixels - 1);
        control->setFont(font);
        const int smaller = overflow();
        if (smaller >= over) {
            // The room is short for another reason (a button's least width).
            control->setFont(designed);
            overflow();
            return;
        }
        over = smaller;
    }
}

// A control that lies wholly outside its parent is never seen.
bool Seen(const QWidget* control)
{
    const QWidget* parent = control->parentWidget();
    return !parent || parent->rect().intersects(control->geometry());
}

} // namespace

void FitCaptions(QWidget* root)
{
    for (auto* button : root->findChildren<QAbstractButton*>()) {
        if (!button->text().isEmpty() && Seen(button))
            ShrinkWhile(button, [button] { return button->sizeHint().width() - button->width(); });
    }
    for (auto* box : root->findChildren<QGroupBox*>()) {
        if (Seen(box)) {
            // The title stands a few pixels in from the box's edge.
            ShrinkWhile(box, [box] { return box->fontMetrics().horizontalAdvance(box->title()) + 2 * 4 - box->width(); });
        }
    }
    for (auto* label : root->findChildren<Label*>()) {
        const QWidget* parent = label->parentWidget();
        if (label->text().isEmpty() || !parent || !Seen(label))
            continue;
        ShrinkWhile(label, [label, parent] {
            label->fit();
            const QRect room = parent->rect();
            const QRect at = label->geometry();
            return std::max({label->sizeHint().width() - at.width(), at.right() - room.right(), room.left() - at.left()});
        });
    }
}

Label::Label(const QString& name, const QString& caption, QWidget* parent, Anchor anchor)
    : QLabel(caption, parent)
    , anchor_(anchor)
{
    setObjectName(name);
    fit();
}

void Label::setText(const QString& caption)
{
    // The crosshair read-out sets its text at every mouse move.
    if (caption == text())
        return;
    QLabel::setText(caption);
    fit();
}

void Label::fit()
{
    const QSize hint = sizeHint();
    if (anchor_ == Anchor::None || !parentWidget()) {
        resize(hint);
        return;
    }
    const QRect area = parentWidget()->contentsRect();
    const int top = anchor_ == Anchor::Top ? area.top() : area.bottom() + 1 - hint.height();
    setGeometry(area.left(), top, area.width(), hint.height());
}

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
    for (const QChar c : text)
        plain = plain && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    if (plain) {
        const QList<quint32> glyphs = rawFont_.glyphIndexesForString(text);
        plain = !glyphs.contains(0u);
        if (plain) {
            const QList<QPointF> advances = rawFont_.advancesForGlyphIndexes(glyphs);
            QList<QPointF> positions;
            positions.reserve(glyphs.size());
            qreal x = 0;
            for (const QPointF& a : advances) {
                positions.append(QPointF(x, 0));
                x += a.x();
            }
            line.glyphs.setRawFont(rawFont_);
            line.glyphs.setGlyphIndexes(glyphs);
            line.glyphs.setPositions(positions);
            line.naturalWidth = x;
            line.width = static_cast<int>(std::ceil(x));
            return line;
        }
    }
    line.laidOut = QStaticText(text);
    line.laidOut.setTextFormat(Qt::PlainText);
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
        if (lines_[i].text != t)
            lines_[i] = layOutLine(t);
        width = std::max(width, lines_[i].width);
    }
    const QFontMetrics fm = fontMetrics();
    const int n = static_cast<int>(lines_.size());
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
        if (line.shaped)
            painter.drawStaticText(QPointF(left, top), line.laidOut);
        else
            painter.drawGlyphRun(QPointF(left, top + fm.ascent()), line.glyphs);
        top += step;
    }
}

KeepSelectionEdit::KeepSelectionEdit(const QString& name, const QString& text, QWidget* parent)
    : QLineEdit(text, parent)
{
    setObjectName(name);
}

void KeepSelectionEdit::focusOutEvent(QFocusEvent* event)
{
    const int start = selectionStart();
    const int length = selectionLength();
    QLineEdit::focusOutEvent(event);
    if (start >= 0 && !hasSelectedText())
        setSelection(start, length);
}

RadioGroup::RadioGroup(const QString& name, const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent)
{
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 2, 4, 2);
    layout->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items.at(i), this);
        item->setObjectName(name + QString::number(i));
        buttons_.addButton(item, i);
        layout->addWidget(item);
    }
    buttons_.setExclusive(true);
    connect(&buttons_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            emit itemIndexChanged(id);
    });
}

void RadioGroup::setItemIndex(int index)
{
    if (QAbstractButton* item = buttons_.button(index))
        item->setChecked(true);
}

QRadioButton* RadioGroup::button(int index) const
{
    return static_cast<QRadioButton*>(buttons_.button(index));
}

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
    bevel->setFrameStyle(shape | QFrame::Sunken);
    bevel->setGeometry(geometry);
    // Decoration: let the mouse through to what lies below.
    bevel->setAttribute(Qt::WA_TransparentForMouseEvents);
    return bevel;
}

} // namespace pelmora
