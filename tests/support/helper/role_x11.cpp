// X11 roles: a top-level window of another process on the display DISPLAY names.
// Built only where the X client library is present (not for Windows).
#if __has_include(<xcb/xcb.h>)

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "role.h"

namespace {

void setProperty(xcb_connection_t *x, xcb_window_t window, const char *name, xcb_atom_t type, uint8_t format,
                 uint32_t count, const void *data)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(x, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(x, cookie, nullptr);
    if (!reply)
        return;
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, reply->atom, type, format, count, data);
    std::free(reply);
}

// Connects to $DISPLAY and finds its default screen; null when there is no display.
xcb_connection_t *connectToDisplay(xcb_screen_t **screen)
{
    int screenNumber = 0;
    xcb_connection_t *x = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(x)) {
        xcb_disconnect(x);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
    for (int i = 0; screens.rem && i < screenNumber; ++i)
        xcb_screen_next(&screens);
    *screen = screens.data;
    return x;
}

// x11-window <x> <y>: maps a 120x90 window there with this process's id, prints its id
// and keeps it until standard input closes.
int x11Window(const QStringList &arguments)
{
    xcb_screen_t *screen = nullptr;
    xcb_connection_t *x = connectToDisplay(&screen);
    if (!x)
        return 2;
    const xcb_window_t window = xcb_generate_id(x);
    const int16_t left = static_cast<int16_t>(arguments.value(0).toInt());
    const int16_t top = static_cast<int16_t>(arguments.value(1).toInt());
    const uint32_t background = screen->white_pixel;
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, left, top, 120, 90, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
    // Placed where asked (user-specified position and size), not where the manager likes.
    uint32_t hints[18] = {};
    hints[0] = 1 | 2;
    hints[1] = static_cast<uint32_t>(left);
    hints[2] = static_cast<uint32_t>(top);
    hints[3] = 120;
    hints[4] = 90;
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    setProperty(x, window, "_NET_WM_PID", XCB_ATOM_CARDINAL, 32, 1, &pid);
    char host[256] = {};
    ::gethostname(host, sizeof(host) - 1);
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(std::strlen(host)), host);
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 7, "foreign");
    xcb_map_window(x, window);
    xcb_flush(x);
    std::printf("%u\n", window);
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    xcb_disconnect(x);
    return 0;
}
KR_TEST_ROLE("x11-window", x11Window);

// x11-grab-key <keysym> <modifier mask>: grabs the key with exactly those modifiers on the
// root window, as another program's hotkey does; prints "grabbed" (or "refused") and holds the
// grab until standard input closes.
int x11GrabKey(const QStringList &arguments)
{
    xcb_screen_t *screen = nullptr;
    xcb_connection_t *x = connectToDisplay(&screen);
    if (!x)
        return 2;
    bool ok = false;
    const xcb_keysym_t keysym = arguments.value(0).toUInt(&ok, 0);
    const uint16_t modifiers = static_cast<uint16_t>(arguments.value(1).toUInt(nullptr, 0));
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(x);
    xcb_keycode_t *codes = symbols ? xcb_key_symbols_get_keycode(symbols, keysym) : nullptr;
    if (!ok || !codes || *codes == XCB_NO_SYMBOL)
        return 2;
    xcb_generic_error_t *error = xcb_request_check(
        x, xcb_grab_key_checked(x, 0, screen->root, modifiers, *codes, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::printf("%s\n", error ? "refused" : "grabbed");
    std::fflush(stdout);
    std::free(error);
    std::free(codes);
    xcb_key_symbols_free(symbols);
    while (std::fgetc(stdin) != EOF) {
    }
    xcb_disconnect(x);
    return 0;
}
KR_TEST_ROLE("x11-grab-key", x11GrabKey);

} // namespace

#endif
