#pragma once
// The system's broadcasts to the program: resume from sleep, the session locked and unlocked,
// and the change of the light or dark app setting. Windows sends them to top-level windows
// only, and a program started in the tray has none of its own until the main window is first
// shown; so one hidden top-level window, made at start and never shown, receives them for the
// whole program. They are handed on from there alone, so a shown main window (whose messages
// also pass the application's native event filters) never makes one broadcast count twice.
#include <windows.h>

#include <QObject>

#include <memory>

namespace kelvoranth::platform {

enum class SystemEvent {
    None,
    ResumeAutomatic, // the system resumed from sleep (sent at every resume)
    ResumeSuspend,   // ... and a user is there (sent after ResumeAutomatic on user input)
    SessionLock,
    SessionUnlock,
    ColorSetChanged, // the light or dark app setting may have changed
};

// What one window message tells: WM_POWERBROADCAST with PBT_APMRESUMEAUTOMATIC or
// PBT_APMRESUMESUSPEND, WM_WTSSESSION_CHANGE with WTS_SESSION_LOCK or WTS_SESSION_UNLOCK,
// WM_SETTINGCHANGE whose parameter text is exactly "ImmersiveColorSet"; None for the rest.
SystemEvent systemEventOf(UINT message, WPARAM wParam, LPARAM lParam);

class SystemBroadcastReceiver;

class SystemBroadcasts : public QObject
{
    Q_OBJECT

public:
    // The process's one receiver, made on first use on the GUI thread and owned by the
    // application object; null without one.
    static SystemBroadcasts *instance();
    ~SystemBroadcasts() override;

    // Hands one message on as the receiving window does: emits systemEvent when it tells one.
    bool deliver(UINT message, WPARAM wParam, LPARAM lParam);
    // The hidden window the broadcasts arrive at; null where the system has none (the stand-in
    // hands them to the application's native event filters instead).
    HWND window() const;

signals:
    void systemEvent(kelvoranth::platform::SystemEvent event);

private:
    explicit SystemBroadcasts(QObject *parent);

    std::unique_ptr<SystemBroadcastReceiver> m_receiver;
};

// Platform half: what takes the messages from the system and hands them to deliver().
class SystemBroadcastReceiver
{
public:
    virtual ~SystemBroadcastReceiver() = default;
    virtual HWND window() const = 0;
    static std::unique_ptr<SystemBroadcastReceiver> start(SystemBroadcasts *target);
};

} // namespace kelvoranth::platform

Q_DECLARE_METATYPE(kelvoranth::platform::SystemEvent)
