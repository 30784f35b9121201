// Global hotkeys on an X display: a passive grab of the key with its modifiers on the root
// window, made on the toolkit's own connection so that the key events arrive through its
// native event filters ("xcb_generic_event_t"). The grab is made four times, with and without
// Caps Lock and Num Lock, since those locks count as modifiers to the server.
#include "platform/globalhotkeynative.h"

#include <windows.h>

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/hotkeykeys.h"
#include "platform/posix/xcbreply.h"

namespace kelvoranth::platform::hotkeynative {

namespace {

constexpr uint8_t kBadAccess = 10;
constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kAltR = 0xffea;
constexpr xcb_keysym_t kSuperL = 0xffeb;
constexpr xcb_keysym_t kSuperR = 0xffec;
// Shift, Lock, Control and Mod1 to Mod5: the bits of a key event's state that are modifiers
// (the rest are pointer buttons).
constexpr uint16_t kModifierBits = 0x00ff;

struct Grab {
    int id = 0;
    xcb_window_t root = XCB_NONE;
    xcb_keycode_t keycode = 0;
    uint16_t modifiers = 0;
    // The lock bits ignored when a key event is matched (Caps Lock and Num Lock).
    uint16_t locks = 0;
    std::vector<uint16_t> variants;
};

std::vector<Grab> &grabs()
{
    static std::vector<Grab> all;
    return all;
}

xcb_connection_t *toolkitConnection()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return nullptr;
    xcb_connection_t *connection = x11->connection();
    return connection && !xcb_connection_has_error(connection) ? connection : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t *connection)
{
    int screenNumber = 0;
    char *host = nullptr;
    int displayNumber = 0;
    if (xcb_parse_display(nullptr, &host, &displayNumber, &screenNumber) == 0)
        screenNumber = 0;
    std::free(host);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; screens.rem > 1 && i < screenNumber; ++i)
        xcb_screen_next(&screens);
    return screens.rem ? screens.data->root : XCB_NONE;
}

// The modifier bit a key symbol sets (Alt, Super, Num Lock live on Mod1 … Mod5 as the
// keyboard map says); 0 when no key with that symbol is a modifier.
uint16_t modifierMaskOf(xcb_key_symbols_t *symbols, const xcb_get_modifier_mapping_reply_t *mapping,
                        std::initializer_list<xcb_keysym_t> keysyms)
{
    const xcb_keycode_t *mapped = xcb_get_modifier_mapping_keycodes(mapping);
    const int perModifier = mapping->keycodes_per_modifier;
    for (const xcb_keysym_t keysym : keysyms) {
        std::unique_ptr<xcb_keycode_t, FreeReply> codes(xcb_key_symbols_get_keycode(symbols, keysym));
        if (!codes)
            continue;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = mapped[modifier * perModifier + i];
                if (code == 0)
                    continue;
                for (const xcb_keycode_t *candidate = codes.get(); *candidate != XCB_NO_SYMBOL; ++candidate)
                    if (*candidate == code)
                        return static_cast<uint16_t>(1u << modifier);
            }
        }
    }
    return 0;
}

const Grab *grabOf(int id)
{
    const auto &all = grabs();
    const auto found = std::find_if(all.begin(), all.end(), [id](const Grab &grab) { return grab.id == id; });
    return found == all.end() ? nullptr : &*found;
}

void ungrab(xcb_connection_t *connection, const Grab &grab)
{
    for (const uint16_t variant : grab.variants)
        xcb_ungrab_key(connection, grab.keycode, grab.root, static_cast<uint16_t>(grab.modifiers | variant));
    xcb_flush(connection);
}

} // namespace

bool add(int id, quint32 modifierFlags, quint32 virtualKey)
{
    xcb_connection_t *connection = toolkitConnection();
    const xcb_window_t root = connection ? rootWindow(connection) : XCB_NONE;
    const xcb_keysym_t keysym = x11KeysymForVirtualKey(virtualKey);
    if (!connection || root == XCB_NONE || keysym == 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }

    std::unique_ptr<xcb_key_symbols_t, void (*)(xcb_key_symbols_t *)> symbols(xcb_key_symbols_alloc(connection),
                                                                              xcb_key_symbols_free);
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, FreeReply> mapping(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!symbols || !mapping) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    std::unique_ptr<xcb_keycode_t, FreeReply> codes(xcb_key_symbols_get_keycode(symbols.get(), keysym));
    if (!codes || *codes == XCB_NO_SYMBOL) {
        // No key of this keyboard makes the symbol.
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }

    Grab grab;
    grab.id = id;
    grab.root = root;
    grab.keycode = *codes;
    if (modifierFlags & kHotkeyModShift)
        grab.modifiers |= XCB_MOD_MASK_SHIFT;
    if (modifierFlags & kHotkeyModControl)
        grab.modifiers |= XCB_MOD_MASK_CONTROL;
    if (modifierFlags & kHotkeyModAlt) {
        const uint16_t alt = modifierMaskOf(symbols.get(), mapping.get(), {kAltL, kAltR});
        grab.modifiers |= alt ? alt : uint16_t(XCB_MOD_MASK_1);
    }
    if (modifierFlags & kHotkeyModWin) {
        const uint16_t super = modifierMaskOf(symbols.get(), mapping.get(), {kSuperL, kSuperR});
        grab.modifiers |= super ? super : uint16_t(XCB_MOD_MASK_4);
    }
    const uint16_t numLock = modifierMaskOf(symbols.get(), mapping.get(), {kNumLockKeysym});
    grab.locks = static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock);
    grab.variants = {0, XCB_MOD_MASK_LOCK};
    if (numLock != 0 && (numLock & grab.modifiers) == 0)
        grab.variants.insert(grab.variants.end(), {numLock, static_cast<uint16_t>(numLock | XCB_MOD_MASK_LOCK)});

    // The server lets a client grab a chord it already grabbed (the new grab replaces the
    // old one); within this program the second registration is refused, as the system does.
    for (const Grab &other : grabs()) {
        if (other.root == grab.root && other.keycode == grab.keycode && other.modifiers == grab.modifiers) {
            SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
            return false;
        }
    }

    // Another client holding any of the variants refuses the grab with BadAccess.
    std::vector<xcb_void_cookie_t> cookies;
    for (const uint16_t variant : grab.variants)
        cookies.push_back(xcb_grab_key_checked(connection, 0, root, static_cast<uint16_t>(grab.modifiers | variant),
                                               grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    DWORD failure = ERROR_SUCCESS;
    for (const xcb_void_cookie_t cookie : cookies) {
        std::unique_ptr<xcb_generic_error_t, FreeReply> error(xcb_request_check(connection, cookie));
        if (error && failure == ERROR_SUCCESS)
            failure = error->error_code == kBadAccess ? ERROR_HOTKEY_ALREADY_REGISTERED : ERROR_INVALID_PARAMETER;
    }
    if (failure != ERROR_SUCCESS) {
        // Releases only what this client got; another client's grab stays as it is.
        ungrab(connection, grab);
        SetLastError(failure);
        return false;
    }
    grabs().push_back(std::move(grab));
    return true;
}

void remove(int id)
{
    auto &all = grabs();
    const auto found = std::find_if(all.begin(), all.end(), [id](const Grab &grab) { return grab.id == id; });
    if (found == all.end())
        return;
    if (xcb_connection_t *connection = toolkitConnection())
        ungrab(connection, *found);
    all.erase(found);
}

KeyEvent keyEvent(int id, const QByteArray &eventType, void *message)
{
    if (!message || eventType != "xcb_generic_event_t")
        return {};
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return {};
    const Grab *grab = grabOf(id);
    if (!grab)
        return {};
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    if (key->event != grab->root || key->detail != grab->keycode)
        return {};
    if (type == XCB_KEY_RELEASE)
        // Whatever modifiers are still down: the key is up, and the next press is new.
        return {KeyAction::Release, key->time, true, true};
    if ((key->state & kModifierBits & ~grab->locks) != grab->modifiers)
        return {};
    return {KeyAction::Press, key->time, true, true};
}

} // namespace kelvoranth::platform::hotkeynative
