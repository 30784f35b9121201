#pragma once
// A native window of our own that is never shown and only receives messages, handing each to
// a handler (what the handler leaves goes to DefWindowProcW). Two kinds:
// - message-only (parent HWND_MESSAGE): gets only what is sent or posted to it, and a message
//   posted to a window is dispatched by every message loop, the modal ones of window moves,
//   menus and system dialogs included (a message posted to the thread is not: those loops
//   drop it);
// - hidden top-level: also gets the broadcasts the system sends to every top-level window,
//   shown or not ("Window Features": a message-only window "does not receive broadcast
//   messages"). It carries WS_EX_TOOLWINDOW, so even shown by accident it would stay out of
//   the taskbar and the task switcher.
// A window belongs to the thread that creates it: make and destroy it on the GUI thread.
#include <windows.h>

#include <functional>

namespace kelvoranth::platform {

class MessageWindow
{
public:
    enum class Kind { MessageOnly, HiddenTopLevel };
    // True when the handler answered the message (with *result set).
    using Handler = std::function<bool(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result)>;

    MessageWindow(Kind kind, const wchar_t *title, Handler handler);
    ~MessageWindow();
    MessageWindow(const MessageWindow &) = delete;
    MessageWindow &operator=(const MessageWindow &) = delete;

    // Null when the window could not be made.
    HWND handle() const { return m_window; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    Handler m_handler;
    HWND m_window = nullptr;
};

} // namespace kelvoranth::platform
