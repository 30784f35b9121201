#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QtGlobal>

#include <memory>

namespace kelvoranth::platform {

// The window, pointer and keyboard questions of the desktop, asked of the X display that
// DISPLAY names. The connection is opened on first use and opened again when DISPLAY
// changes or the display went away. Without a reachable display every question gets the
// answer for "no foreground window": nothing in front, no button down, no window under the
// cursor, Num Lock off, nothing changed.
class X11Session
{
public:
    static X11Session &instance();
    ~X11Session();

    X11Session(const X11Session &) = delete;
    X11Session &operator=(const X11Session &) = delete;

    // The active window is `window`, or a window owned by it (a dialog transient for it,
    // followed to the end of the owner chain).
    bool isForeground(quint32 window);
    bool leftButtonDown();
    // _NET_WM_PID of the top-level window under the pointer; 0 when there is none, it names
    // no process, or the window belongs to a client on another machine.
    quint32 processUnderPointer();
    // Flips "always on top" (_NET_WM_STATE_ABOVE) of the active window: 1 now above, 0 no
    // longer, -1 no active window or the window manager did not carry it out.
    int toggleActiveWindowAbove();
    // 1 on, 0 off, -1 unknown (no display, or no key is Num Lock).
    int numLockState();
    // Presses and releases Num Lock once when its state differs from `on`.
    void setNumLock(bool on);

private:
    struct Connection;

    X11Session();
    // With m_mutex held: the live connection, or null without a display.
    Connection *connection();

    QMutex m_mutex;
    std::unique_ptr<Connection> m_connection;
    QByteArray m_failedDisplay;
    QElapsedTimer m_sinceFailure;
};

} // namespace kelvoranth::platform
