// SPDX-License-Identifier: GPL-3.0-or-later
#include "task_bar.h"

#include <QGuiApplication>
#include <QWidget>

#if __has_include(<xcb/xcb.h>) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>
// Defined just where the xcb headers exist and Qt has its xcb platform. The property-writing code
// below is then built; otherwise the two empty functions at the end stand in, so callers need no
// platform checks.
#define PELMORA_X11 1
#endif

namespace pelmora {

#ifdef PELMORA_X11
namespace {

// xcb allocates replies with malloc, so unique_ptr must release them with free and not with its
// usual delete.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};

// Having xcb at build time does not mean running on it: the same program may start on Wayland or
// offscreen, which gives null here. The connection belongs to Qt and must not be closed.
xcb_connection_t* x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The 0 asks the server to create a name it does not know, so XCB_ATOM_NONE comes back only when
// the request itself fails. Each call waits for a reply.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<xcb_atom_t> windowStates(xcb_connection_t* c, xcb_window_t w, xcb_atom_t state)
{
    const std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, state, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return {};
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes and an atom takes four: 12 bytes make 3 atoms. The copy is needed
    // because the reply is freed on return.
    return std::vector<xcb_atom_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

} // namespace

void SkipTaskBar(QWidget* window)
{
    xcb_connection_t* c = x11Connection();
    if (!c)
        return;
    // winId creates the native window if there is none yet, so the property can be written before
    // the first showing.
    const auto w = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skip = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE)
        return;
    // The window manager reads the state when the window is mapped; Qt adds
    // its own states to what it finds there.
    std::vector<xcb_atom_t> states = windowStates(c, w, state);
    if (std::find(states.begin(), states.end(), skip) != states.end())
        return;
    states.push_back(skip);
    // Replace mode writes the whole list, which is why the states read above go back in along with
    // the new one.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
    // A property change has no reply to wait for, so without the flush it could sit in xcb's
    // buffer.
    xcb_flush(c);
}

bool SkipsTaskBar(QWidget* window)
{
    xcb_connection_t* c = x11Connection();
    if (!c)
        return false;
    const std::vector<xcb_atom_t> states =
        windowStates(c, static_cast<xcb_window_t>(window->winId()), atom(c, "_NET_WM_STATE"));
    return std::find(states.begin(), states.end(), atom(c, "_NET_WM_STATE_SKIP_TASKBAR")) != states.end();
}

#else

void SkipTaskBar(QWidget*) {}
bool SkipsTaskBar(QWidget*) { return false; }

#endif

} // namespace pelmora
