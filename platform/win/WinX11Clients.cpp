/*
 * Lists, probes and closes windows of the X display through xcb. The public functions each work
 * through a Connection of their own that ends with the call, so no state is kept between calls.
 * Requests are answered one at a time, and each reply is a heap block released with free, hence
 * the unique_ptr wrappers. A window may vanish between two requests, so a missing reply about it
 * counts as a window that is gone.
 */
#include "WinX11Clients.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace win {

namespace {

// Owns the xcb connection for one scope. Pass it by reference: a copy would disconnect the same
// pointer twice.
struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    ~Connection()
    {
        if (c)
            xcb_disconnect(c);
    }
    bool Open()
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return false;
        int screenNumber = 0;
        // A failed connect still yields a connection object that must be released; c is set before
        // the check so that the destructor does it.
        c = xcb_connect(display, &screenNumber);
        if (!c || xcb_connection_has_error(c))
            return false;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        // DISPLAY may name a screen: ":0.1" gives screenNumber 1, so one step leads to that
        // screen's root.
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem)
            return false;
        root = it.data->root;
        return true;
    }
    // The 1 asks for an existing atom: a name nobody has interned gives XCB_ATOM_NONE, which
    // Property turns down without a request.
    xcb_atom_t Atom(const char* name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    // The property's bytes (format 8) or 32-bit values (format 32).
    bool Property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::vector<std::uint8_t>& bytes,
                  int& format)
    {
        if (property == XCB_ATOM_NONE)
            return false;
        // The length counts 4-byte units, so at most 262144 bytes are read and the rest is left
        // out. A property of another type than the one asked for comes back without its value, so
        // a true result can carry empty bytes.
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1u << 16), nullptr), &std::free);
        if (!r || r->type == XCB_ATOM_NONE)
            return false;
        const int len = xcb_get_property_value_length(r.get());
        const auto* v = static_cast<const std::uint8_t*>(xcb_get_property_value(r.get()));
        bytes.assign(v, v + len);
        format = r->format;
        return true;
    }
};

QString Latin1(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(b.data()) + from, qsizetype(to - from));
}

} // namespace

bool EnumX11ClientWindows(std::vector<X11ClientWindow>& Windows)
{
    Windows.clear();
    Connection x;
    if (!x.Open())
        return false;
    const xcb_atom_t clientList = x.Atom("_NET_CLIENT_LIST");
    const xcb_atom_t pidAtom = x.Atom("_NET_WM_PID");
    const xcb_atom_t nameAtom = x.Atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = x.Atom("UTF8_STRING");

    std::vector<xcb_window_t> ids;
    std::vector<std::uint8_t> bytes;
    int format = 0;
    // The ids are packed 4 bytes each: 12 bytes make 3 windows. An empty list takes the fallback
    // too.
    if (x.Property(x.root, clientList, XCB_ATOM_WINDOW, bytes, format) && format == 32 && !bytes.empty()) {
        ids.resize(bytes.size() / 4);
        std::memcpy(ids.data(), bytes.data(), ids.size() * 4);
    } else {
        // No window manager: the top-level windows are the root's children.
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.root), nullptr), &std::free);
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            ids.assign(children, children + xcb_query_tree_children_length(tree.get()));
        }
    }
    for (xcb_window_t id : ids) {
        X11ClientWindow w;
        w.window = id;
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attrs(
            xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, id), nullptr), &std::free);
        if (!attrs)
            continue; // gone meanwhile
        // Input-only helper windows are never a program's window.
        if (attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        w.visible = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        if (x.Property(id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, bytes, format) && format == 8) {
            // WM_CLASS holds two strings, each ended by a zero byte. For "viewer\0Viewer\0" nul
            // stops at 6 and end at 13, so the class name is bytes 7 to 12. Without a zero byte
            // the whole value is the instance name and className stays empty.
            std::size_t nul = 0;
            while (nul < bytes.size() && bytes[nul])
                ++nul;
            w.instanceName = Latin1(bytes, 0, nul);
            std::size_t end = nul + 1;
            while (end < bytes.size() && bytes[end])
                ++end;
            if (nul + 1 <= bytes.size() && end > nul + 1)
                w.className = Latin1(bytes, nul + 1, end);
        }
        if (x.Property(id, pidAtom, XCB_ATOM_CARDINAL, bytes, format) && format == 32 && bytes.size() >= 4) {
            std::uint32_t pid = 0;
            std::memcpy(&pid, bytes.data(), 4);
            w.processId = pid;
        }
        if (x.Property(id, nameAtom, utf8, bytes, format) && format == 8)
            w.title = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        else if (x.Property(id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, bytes, format) && format == 8)
            w.title = Latin1(bytes, 0, bytes.size());
        Windows.push_back(w);
    }
    return true;
}

namespace {

// The server answers an unknown id with an error instead of a reply. The id may be any window of
// the display, not just one from the client list.
bool Exists(Connection& x, std::uint32_t Window)
{
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attrs(
        xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, Window), nullptr), &std::free);
    return attrs != nullptr;
}

} // namespace

bool IsX11ClientWindow(std::uint32_t Window)
{
    Connection x;
    return Window != 0 && x.Open() && Exists(x, Window);
}

bool CloseX11ClientWindow(std::uint32_t Window)
{
    Connection x;
    if (Window == 0 || !x.Open() || !Exists(x, Window))
        return false;
    const xcb_atom_t protocols = x.Atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = x.Atom("WM_DELETE_WINDOW");
    std::vector<std::uint8_t> bytes;
    int format = 0;
    bool takesDelete = false;
    if (x.Property(Window, protocols, XCB_ATOM_ATOM, bytes, format) && format == 32)
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            xcb_atom_t atom = 0;
            std::memcpy(&atom, bytes.data() + i, 4);
            takesDelete = takesDelete || atom == deleteWindow;
        }
    if (!takesDelete)
        return false;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = Window;
    event.type = protocols;
    event.data.data32[0] = deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server hands the event to the client that created the window.
    const xcb_void_cookie_t sent = xcb_send_event_checked(x.c, 0, Window, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char*>(&event));
    // Waits for the server's verdict while the connection is still open. Success means that the
    // request was accepted, not that the window has closed: its program may still ask the user or
    // stay open.
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(x.c, sent), &std::free);
    return !error;
}

} // namespace win
