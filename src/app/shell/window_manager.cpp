// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/window_manager.h"

#include <QGuiApplication>
#include <QWidget>

#if __has_include(<xcb/xcb.h>) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
// Asks the X server, over Qt's own xcb connection, for what Qt does not offer: the task-bar hint,
// the frame's rectangle and a move by the frame. The public functions begin with x11Connection,
// and on another platform they do nothing or answer false or none, as the stubs at the end do in a
// build without xcb. Queries wait for the server's reply, so each costs a round trip; the property
// change and the move request are only flushed, with no word on whether they took effect.
#define PELMORA_X11 1
#endif

namespace pelmora {

#ifdef PELMORA_X11
namespace {

// xcb allocates its replies with malloc and leaves them to the caller to free; held with this
// deleter, they are freed on every return path.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};

// Null also in a build with xcb when Qt runs on another platform plugin, such as Wayland. The
// connection belongs to Qt and must not be closed here.
xcb_connection_t* x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // The 0 has the server create an atom it does not know yet, so XCB_ATOM_NONE means that the
    // request failed.
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<xcb_atom_t> windowStates(xcb_connection_t* c, xcb_window_t w, xcb_atom_t state)
{
    const std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, state, XCB_ATOM_ATOM, 0, 1024), nullptr));
    // A window without the property answers with format 0 and no type, and so counts as having no
    // states.
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return {};
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes, four to an atom: 12 bytes are three states.
    return std::vector<xcb_atom_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

} // namespace

void SkipTaskBar(QWidget* window)
{
    xcb_connection_t* c = x11Connection();
    if (!c)
        return;
    const auto w = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skip = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE)
        return;
    // The window manager reads the state when the window is mapped; Qt adds
    // its own states to what it finds there.
    std::vector<xcb_atom_t> states = windowStates(c, w, state);
    // A repeated call before a later showing adds no second entry.
    if (std::find(states.begin(), states.end(), skip) != states.end())
        return;
    states.push_back(skip);
    // Replaces the whole property, which is why the states read above are written back along with
    // the new one.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
    xcb_flush(c);
}

bool SkipsTaskBar(QWidget* window)
{
    xcb_connection_t* c = x11Connection();
    if (!c)
        return false;
    const std::vector<xcb_atom_t> states =
        windowStates(c, static_cast<xcb_window_t>(window->winId()), atom(c, "_NET_WM_STATE"));
    // Asked of the server afresh, not remembered from a call of SkipTaskBar.
    return std::find(states.begin(), states.end(), atom(c, "_NET_WM_STATE_SKIP_TASKBAR")) != states.end();
}

std::optional<QRect> WindowManagerFrame(QWidget* window)
{
    xcb_connection_t* c = x11Connection();
    // winId would create the native window if there were none; the test keeps a mere question from
    // doing that.
    if (!c || !window->testAttribute(Qt::WA_WState_Created))
        return std::nullopt;
    // Up from the window to the child of the root: the frame.
    xcb_window_t frame = static_cast<xcb_window_t>(window->winId());
    // A window manager may nest windows: a client within a container within a frame takes two
    // steps up. The climb gives up past 16 steps or when a query fails.
    for (int depth = 0;; ++depth) {
        const std::unique_ptr<xcb_query_tree_reply_t, FreeReply> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, frame), nullptr));
        if (!tree || depth > 16)
            return std::nullopt;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            break;
        frame = tree->parent;
    }
    // The window is itself a child of the root, so nothing has been put around it.
    if (frame == static_cast<xcb_window_t>(window->winId()))
        return std::nullopt;
    // A frame is made before it is sized and shown.
    const std::unique_ptr<xcb_get_window_attributes_reply_t, FreeReply> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, frame), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return std::nullopt;
    const std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, frame), nullptr));
    if (!geometry)
        return std::nullopt;
    // The position is relative to the root, and the width leaves out the X border, which is added
    // for both sides. With ratio 1.5, x 100, width 301 and no border, left is 66 (66.67 down) and
    // right 268 (267.33 up). QRect's right edge is inclusive, hence 267 and a width of 202.
    const double ratio = window->devicePixelRatioF();
    const int border = 2 * geometry->border_width;
    const int left = static_cast<int>(std::floor(geometry->x / ratio));
    const int top = static_cast<int>(std::floor(geometry->y / ratio));
    const int right = static_cast<int>(std::ceil((geometry->x + geometry->width + border) / ratio));
    const int bottom = static_cast<int>(std::ceil((geometry->y + geometry->height + border) / ratio));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

bool MoveFrameTo(QWidget* window, QPoint at)
{
    xcb_connection_t* c = x11Connection();
    // Without a frame there is nothing to move by; FramePlacement then falls back on
    // QWidget::move.
    if (!c || !WindowManagerFrame(window))
        return false;
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t moveResize = atom(c, "_NET_MOVERESIZE_WINDOW");
    if (!screen || moveResize == XCB_ATOM_NONE)
        return false;
    // The size as it stands, given too: left out, the window manager works
    // it out anew and may round it to another.
    const auto client = static_cast<xcb_window_t>(window->winId());
    const std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> size(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, client), nullptr));
    if (!size)
        return false;
    const double ratio = window->devicePixelRatioF();
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = client;
    message.type = moveResize;
    // North-west gravity, all four given, asked by an application.
    message.data.data32[0] = XCB_GRAVITY_NORTH_WEST | (0xFu << 8) | (1u << 12);
    // From the window's pixels to the server's: at ratio 1.5, x 100 becomes 150. A negative
    // position keeps its bits through the unsigned cast.
    message.data.data32[1] = static_cast<std::uint32_t>(std::lround(at.x() * ratio));
    message.data.data32[2] = static_cast<std::uint32_t>(std::lround(at.y() * ratio));
    // Read from the server, so already in its pixels and not scaled.
    message.data.data32[3] = size->width;
    message.data.data32[4] = size->height;
    // Goes to the root window with the substructure masks, where a window manager listens for such
    // requests. True says only that it was sent; the caller has to look later where the frame
    // ended up.
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    return true;
}

#else

void SkipTaskBar(QWidget*) {}
bool SkipsTaskBar(QWidget*) { return false; }
std::optional<QRect> WindowManagerFrame(QWidget*) { return std::nullopt; }
bool MoveFrameTo(QWidget*, QPoint) { return false; }

#endif

} // namespace pelmora
