#pragma once
// The system's light or dark app setting, and the watcher that notices when it changes.
#include <windows.h>

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

namespace kelvoranth::platform {

// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize "AppsUseLightTheme":
// 0 means dark; a missing value or key means light.
bool isSystemDarkMode();

// Whether one native message tells that the system's colour set changed: a Windows message
// WM_SETTINGCHANGE whose parameter text is exactly "ImmersiveColorSet".
bool isThemeChangeMessage(const QByteArray &eventType, const MSG *message);

class SystemThemeNotifications;

class SystemThemeWatcher : public QObject
{
    Q_OBJECT

public:
    explicit SystemThemeWatcher(QObject *parent = nullptr);
    ~SystemThemeWatcher() override;

    // Starts listening to the program's receiver of system broadcasts (SystemBroadcasts). Once
    // installed, further calls do nothing; without an application object nothing is
    // installed.
    void install();
    bool isInstalled() const { return m_installed; }

    // What a theme-change message leads to: emits when the state differs from the last one
    // known.
    void recheck();

signals:
    void systemThemeChanged(bool dark);

private:
    bool m_lastDark = false;
    bool m_installed = false;
    // Where the system broadcasts no window message to this process (the stand-in), the
    // registry's change notification stands in for it.
    std::unique_ptr<SystemThemeNotifications> m_notifications;
};

// Platform half: whatever besides the window message tells of a change. The callback runs
// on the thread that created the object, through its event loop.
class SystemThemeNotifications
{
public:
    virtual ~SystemThemeNotifications() = default;
    // Null where the window message is all there is (Windows).
    static std::unique_ptr<SystemThemeNotifications> start(QObject *context, std::function<void(const MSG &)> deliver);
};

} // namespace kelvoranth::platform
