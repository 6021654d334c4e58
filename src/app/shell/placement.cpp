// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/placement.h"

#include "app/shell/window_manager.h"

#include <QMargins>
#include <QObject>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QTimerEvent>
#include <QWindow>

#include <algorithm>

namespace pelmora {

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

} // namespace pelmora
