#include "platform/posix/x11session.h"

#include "platform/posix/xcbreply.h"

#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace kelvoranth::platform {

namespace {

// _NET_WM_STATE client message: actions, and the source "a direct user action".
constexpr uint32_t kStateRemove = 0;
constexpr uint32_t kStateAdd = 1;
constexpr uint32_t kSourceUserAction = 2;
// Owner chains and window trees deeper than this are broken or hostile.
constexpr int kMaxDepth = 32;
// The drop broker asks several times a second; a display that did not answer is left
// alone for a while instead of being dialled at every call.
constexpr qint64 kRetryAfterFailureMs = 2000;
// How long the window manager gets to carry out the always-on-top change.
constexpr int kStateChangeWaitMs = 500;

template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

// The reply to a request; an error (a window that is gone) is taken here and dropped, so
// that it does not pile up in the connection's event queue, which nobody reads.
template <typename T, typename Cookie>
Reply<T> replyTo(T *(*receive)(xcb_connection_t *, Cookie, xcb_generic_error_t **), xcb_connection_t *xcb,
                 Cookie cookie)
{
    xcb_generic_error_t *error = nullptr;
    Reply<T> reply(receive(xcb, cookie, &error));
    std::free(error);
    return reply;
}

} // namespace

struct X11Session::Connection {
    xcb_connection_t *xcb = nullptr;
    xcb_window_t root = XCB_NONE;
    QByteArray display;
    QByteArray hostName;
    xcb_atom_t netActiveWindow = XCB_NONE;
    xcb_atom_t netWmPid = XCB_NONE;
    xcb_atom_t netWmState = XCB_NONE;
    xcb_atom_t netWmStateAbove = XCB_NONE;
    xcb_atom_t netSupported = XCB_NONE;
    xcb_atom_t wmState = XCB_NONE;

    ~Connection()
    {
        if (xcb)
            xcb_disconnect(xcb);
    }

    Reply<xcb_get_property_reply_t> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                             uint32_t maxItems) const
    {
        const xcb_get_property_cookie_t cookie = xcb_get_property(xcb, 0, window, name, type, 0, maxItems);
        return replyTo(xcb_get_property_reply, xcb, cookie);
    }

    // The 32-bit items of a property (windows, atoms, cardinals): empty when it is missing,
    // false when the window could not be asked (it is gone).
    bool items(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::vector<uint32_t> *out,
               uint32_t maxItems = 1024) const
    {
        out->clear();
        const auto reply = property(window, name, type, maxItems);
        if (!reply)
            return false;
        if (reply->format == 32 && reply->type == type) {
            const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
            out->assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
        }
        return true;
    }

    uint32_t firstItem(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const
    {
        std::vector<uint32_t> values;
        items(window, name, type, &values, 1);
        return values.empty() ? 0 : values.front();
    }

    bool hasProperty(xcb_window_t window, xcb_atom_t name) const
    {
        const auto reply = property(window, name, XCB_GET_PROPERTY_TYPE_ANY, 0);
        return reply && reply->type != XCB_NONE;
    }

    xcb_window_t activeWindow() const { return firstItem(root, netActiveWindow, XCB_ATOM_WINDOW); }

    // The end of a window's owner chain (WM_TRANSIENT_FOR); none for a broken chain.
    xcb_window_t rootOwner(xcb_window_t window) const
    {
        for (int depth = 0; depth < kMaxDepth; ++depth) {
            const xcb_window_t owner = firstItem(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
            // Toolkits mark a dialog without an owner as transient for the root window.
            if (owner == XCB_NONE || owner == root || owner == window)
                return window;
            window = owner;
        }
        return XCB_NONE;
    }

    bool isAbove(xcb_window_t window, bool *above) const
    {
        std::vector<uint32_t> states;
        if (!items(window, netWmState, XCB_ATOM_ATOM, &states))
            return false;
        *above = std::find(states.begin(), states.end(), netWmStateAbove) != states.end();
        return true;
    }

    // A _NET_WM_PID counts only for a client on this machine: another host's process ids
    // say nothing about ours.
    quint32 localProcess(xcb_window_t window) const
    {
        const auto machine = property(window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 256);
        if (machine && machine->type == XCB_ATOM_STRING && machine->format == 8) {
            QByteArray name(static_cast<const char *>(xcb_get_property_value(machine.get())),
                            xcb_get_property_value_length(machine.get()));
            while (name.endsWith('\0'))
                name.chop(1);
            if (!name.isEmpty() && name != hostName)
                return 0;
        }
        return firstItem(window, netWmPid, XCB_ATOM_CARDINAL);
    }

    // The modifier bit Num Lock sets, and a key that is Num Lock; false when none is.
    bool numLockKey(uint16_t *mask, xcb_keycode_t *key) const
    {
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(xcb);
        if (!symbols)
            return false;
        std::unique_ptr<xcb_keycode_t, FreeReply> codes(xcb_key_symbols_get_keycode(symbols, kNumLockKeysym));
        xcb_key_symbols_free(symbols);
        if (!codes || *codes == XCB_NO_SYMBOL)
            return false;
        const auto modifiers = replyTo(xcb_get_modifier_mapping_reply, xcb, xcb_get_modifier_mapping(xcb));
        if (!modifiers)
            return false;
        const xcb_keycode_t *mapped = xcb_get_modifier_mapping_keycodes(modifiers.get());
        const int perModifier = modifiers->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = mapped[modifier * perModifier + i];
                for (const xcb_keycode_t *candidate = codes.get(); code != 0 && *candidate != XCB_NO_SYMBOL;
                     ++candidate) {
                    if (*candidate == code) {
                        *mask = static_cast<uint16_t>(1u << modifier);
                        *key = code;
                        return true;
                    }
                }
            }
        }
        return false;
    }

    Reply<xcb_query_pointer_reply_t> pointer(xcb_window_t window) const
    {
        return replyTo(xcb_query_pointer_reply, xcb, xcb_query_pointer(xcb, window));
    }
};

X11Session &X11Session::instance()
{
    static X11Session session;
    return session;
}

X11Session::X11Session() = default;
X11Session::~X11Session() = default;

X11Session::Connection *X11Session::connection()
{
    const QByteArray display = qgetenv("DISPLAY");
    if (m_connection && (m_connection->display != display || xcb_connection_has_error(m_connection->xcb)))
        m_connection.reset();
    if (m_connection) {
        // Nothing is selected, but every client is told of keyboard mapping changes; drop
        // them so they do not accumulate over the life of the program.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection->xcb))
            std::free(event);
        return m_connection.get();
    }
    if (display.isEmpty())
        return nullptr;
    if (display == m_failedDisplay && m_sinceFailure.isValid() && !m_sinceFailure.hasExpired(kRetryAfterFailureMs))
        return nullptr;

    auto connection = std::make_unique<Connection>();
    connection->display = display;
    int screenNumber = 0;
    connection->xcb = xcb_connect(display.constData(), &screenNumber);
    if (xcb_connection_has_error(connection->xcb)) {
        m_failedDisplay = display;
        m_sinceFailure.start();
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb));
    for (int i = 0; screens.rem && i < screenNumber; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        m_failedDisplay = display;
        m_sinceFailure.start();
        return nullptr;
    }
    connection->root = screens.data->root;

    const struct {
        xcb_atom_t *atom;
        const char *name;
    } atoms[] = {
        {&connection->netActiveWindow, "_NET_ACTIVE_WINDOW"}, {&connection->netWmPid, "_NET_WM_PID"},
        {&connection->netWmState, "_NET_WM_STATE"},           {&connection->netWmStateAbove, "_NET_WM_STATE_ABOVE"},
        {&connection->netSupported, "_NET_SUPPORTED"},        {&connection->wmState, "WM_STATE"},
    };
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const auto &atom : atoms)
        cookies.push_back(xcb_intern_atom(connection->xcb, 0, static_cast<uint16_t>(qstrlen(atom.name)), atom.name));
    for (size_t i = 0; i < cookies.size(); ++i) {
        const auto reply = replyTo(xcb_intern_atom_reply, connection->xcb, cookies[i]);
        if (!reply) {
            m_failedDisplay = display;
            m_sinceFailure.start();
            return nullptr;
        }
        *atoms[i].atom = reply->atom;
    }

    char host[256] = {};
    if (::gethostname(host, sizeof(host) - 1) == 0)
        connection->hostName = QByteArray(host);
    m_failedDisplay.clear();
    m_connection = std::move(connection);
    return m_connection.get();
}

bool X11Session::isForeground(quint32 window)
{
    if (window == XCB_NONE)
        return false;
    QMutexLocker lock(&m_mutex);
    const Connection *x = connection();
    if (!x)
        return false;
    const xcb_window_t active = x->activeWindow();
    if (active == XCB_NONE)
        return false;
    return active == window || x->rootOwner(active) == window;
}

bool X11Session::leftButtonDown()
{
    QMutexLocker lock(&m_mutex);
    const Connection *x = connection();
    if (!x)
        return false;
    const auto pointer = x->pointer(x->root);
    return pointer && (pointer->mask & XCB_BUTTON_MASK_1) != 0;
}

quint32 X11Session::processUnderPointer()
{
    QMutexLocker lock(&m_mutex);
    const Connection *x = connection();
    if (!x)
        return 0;
    // From the root down to the deepest window under the pointer. The top-level window of a
    // client is the one the window manager marked with WM_STATE (it sits inside the
    // manager's frame); an unmanaged window (a popup) is its own top level.
    std::vector<xcb_window_t> path;
    xcb_window_t window = x->root;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        const auto pointer = x->pointer(window);
        if (!pointer || !pointer->same_screen || pointer->child == XCB_NONE)
            break;
        window = pointer->child;
        path.push_back(window);
    }
    if (path.empty())
        return 0;
    xcb_window_t topLevel = path.front();
    for (const xcb_window_t candidate : path) {
        if (x->hasProperty(candidate, x->wmState)) {
            topLevel = candidate;
            break;
        }
    }
    return x->localProcess(topLevel);
}

int X11Session::toggleActiveWindowAbove()
{
    QMutexLocker lock(&m_mutex);
    const Connection *x = connection();
    if (!x)
        return -1;
    const xcb_window_t active = x->activeWindow();
    if (active == XCB_NONE)
        return -1;
    // A window manager that does not know the state would ignore the request.
    std::vector<uint32_t> supported;
    x->items(x->root, x->netSupported, XCB_ATOM_ATOM, &supported, 4096);
    if (std::find(supported.begin(), supported.end(), x->netWmStateAbove) == supported.end())
        return -1;
    bool wasAbove = false;
    if (!x->isAbove(active, &wasAbove))
        return -1;

    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = active;
    message.type = x->netWmState;
    message.data.data32[0] = wasAbove ? kStateRemove : kStateAdd;
    message.data.data32[1] = x->netWmStateAbove;
    message.data.data32[3] = kSourceUserAction;
    const xcb_void_cookie_t sent = xcb_send_event_checked(
        x->xcb, 0, x->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&message));
    if (const Reply<xcb_generic_error_t> error{xcb_request_check(x->xcb, sent)})
        return -1;

    // The window manager carries the request out in its own time; answer only once the
    // window's state says so, so that a second toggle right after sees the new state.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        bool above = wasAbove;
        if (!x->isAbove(active, &above))
            return -1;
        if (above != wasAbove)
            return above ? 1 : 0;
        if (waited.hasExpired(kStateChangeWaitMs))
            return -1;
        QThread::msleep(2);
    }
}

int X11Session::numLockState()
{
    QMutexLocker lock(&m_mutex);
    const Connection *x = connection();
    if (!x)
        return -1;
    uint16_t mask = 0;
    xcb_keycode_t key = 0;
    if (!x->numLockKey(&mask, &key))
        return -1;
    const auto pointer = x->pointer(x->root);
    if (!pointer)
        return -1;
    return (pointer->mask & mask) != 0 ? 1 : 0;
}

void X11Session::setNumLock(bool on)
{
    QMutexLocker lock(&m_mutex);
    const Connection *x = connection();
    if (!x)
        return;
    uint16_t mask = 0;
    xcb_keycode_t key = 0;
    if (!x->numLockKey(&mask, &key))
        return;
    const auto pointer = x->pointer(x->root);
    if (!pointer || ((pointer->mask & mask) != 0) == on)
        return;
    const xcb_query_extension_reply_t *test = xcb_get_extension_data(x->xcb, &xcb_test_id);
    if (!test || !test->present)
        return;
    xcb_test_fake_input(x->xcb, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(x->xcb, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // A round trip: once it returns, the server has processed both key events, and a state
    // read right after sees the new state.
    replyTo(xcb_get_input_focus_reply, x->xcb, xcb_get_input_focus(x->xcb));
}

} // namespace kelvoranth::platform
