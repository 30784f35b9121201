// The broadcasts arrive at one hidden top-level window of the GUI thread.
//
// Why a window and not RegisterSuspendResumeNotification: "RegisterSuspendResumeNotification
// function" (Win32 documentation) registers a window handle or a callback for the suspend and
// resume events, which the system broadcasts to every top-level window anyway ("WM_POWERBROADCAST
// message"); and the light or dark setting comes only as WM_SETTINGCHANGE, which is sent to
// top-level windows alone ("WM_SETTINGCHANGE message"; a message-only window gets no broadcast).
// One hidden top-level window therefore hears both, from program start, whether the main window
// was ever created or not; registering it as well would bring each power event twice.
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
        m_retry.setSingleShot(true);
        m_retry.setInterval(kSessionRetryMs);
        QObject::connect(&m_retry, &QTimer::timeout, [this] { registerForSessionChanges(); });
        registerForSessionChanges();
    }

    ~WindowReceiver() override
    {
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
