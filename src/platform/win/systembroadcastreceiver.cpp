// The broadcasts arrive at one hidden top-level window of the GUI thread, made at program
// start whether the main window is ever shown or not.
//
// A top-level window, because the light or dark setting comes only as WM_SETTINGCHANGE, which
// the system sends to top-level windows alone ("WM_SETTINGCHANGE message"; a message-only
// window gets no broadcast), and the suspend and resume events are broadcast to every
// top-level window as well ("WM_POWERBROADCAST Messages"). The same window is also registered
// with RegisterSuspendResumeNotification ("RegisterSuspendResumeNotification function",
// DEVICE_NOTIFY_WINDOW_HANDLE): that is the documented registration for suspend and resume
// events, and machines that sleep in modern standby have been seen to broadcast them to no
// window that did not register. Where both arrive, one event comes twice; the resume guard
// acts once per resume whatever it is told twice, and the theme watcher looks only for a
// change of the setting.
#include <windows.h>

#include <wtsapi32.h>

#include <QTimer>

#include "platform/systembroadcasts.h"
#include "platform/win/messagewindow.h"

namespace kelvoranth::platform {

namespace {

// How often and how long a refused session registration is tried again (see below).
constexpr int kSessionRetryMs = 2000;
constexpr int kSessionRetries = 60;

class WindowReceiver : public SystemBroadcastReceiver
{
public:
    explicit WindowReceiver(SystemBroadcasts *target)
        : m_window(MessageWindow::Kind::HiddenTopLevel, L"KelvoRanth system broadcasts",
                   [target](UINT message, WPARAM wParam, LPARAM lParam, LRESULT *) {
                       // Only listened to: the default answers stay (TRUE for a power event).
                       target->deliver(message, wParam, lParam);
                       return false;
                   })
    {
        if (!m_window.handle())
            return;
        m_powerNotification = RegisterSuspendResumeNotification(m_window.handle(), DEVICE_NOTIFY_WINDOW_HANDLE);
        m_retry.setSingleShot(true);
        m_retry.setInterval(kSessionRetryMs);
        QObject::connect(&m_retry, &QTimer::timeout, [this] { registerForSessionChanges(); });
        registerForSessionChanges();
    }

    ~WindowReceiver() override
    {
        if (m_powerNotification)
            UnregisterSuspendResumeNotification(m_powerNotification);
        // "WTSRegisterSessionNotification function": a registered window must unregister
        // before it is destroyed.
        if (m_sessionRegistered)
            WTSUnRegisterSessionNotification(m_window.handle());
    }

    HWND window() const override { return m_window.handle(); }

private:
    // "WTSRegisterSessionNotification function": WM_WTSSESSION_CHANGE (lock, unlock …) comes
    // only to windows registered for it. Early in a logon, before the services it depends on
    // have started, the call may fail (RPC_S_INVALID_BINDING); it is tried again for a while.
    void registerForSessionChanges()
    {
        m_sessionRegistered = WTSRegisterSessionNotification(m_window.handle(), NOTIFY_FOR_THIS_SESSION) != FALSE;
        if (!m_sessionRegistered && ++m_sessionTries < kSessionRetries)
            m_retry.start();
    }

    MessageWindow m_window;
    HPOWERNOTIFY m_powerNotification = nullptr;
    QTimer m_retry;
    bool m_sessionRegistered = false;
    int m_sessionTries = 0;
};

} // namespace

std::unique_ptr<SystemBroadcastReceiver> SystemBroadcastReceiver::start(SystemBroadcasts *target)
{
    return std::make_unique<WindowReceiver>(target);
}

} // namespace kelvoranth::platform
