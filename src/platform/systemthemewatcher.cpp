#include "platform/systemthemewatcher.h"

#include "platform/regkey.h"
#include "platform/systembroadcasts.h"

namespace kelvoranth::platform {

bool isSystemDarkMode()
{
    RegKey key;
    if (key.open(HKEY_CURRENT_USER,
                 QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize")) != ERROR_SUCCESS)
        return false;
    DWORD value = 1;
    if (key.readDword(QStringLiteral("AppsUseLightTheme"), &value) != ERROR_SUCCESS)
        return false;
    return value == 0;
}

bool isThemeChangeMessage(const QByteArray &eventType, const MSG *message)
{
    return eventType == "windows_generic_MSG" && message &&
           systemEventOf(message->message, message->wParam, message->lParam) == SystemEvent::ColorSetChanged;
}

SystemThemeWatcher::SystemThemeWatcher(QObject *parent) : QObject(parent), m_lastDark(isSystemDarkMode())
{}

SystemThemeWatcher::~SystemThemeWatcher()
{
    m_notifications.reset();
}

void SystemThemeWatcher::install()
{
    if (m_installed)
        return;
    // The program's one receiver of broadcasts hears the setting change also while the main
    // window was never created (a start in the tray), and tells of it once.
    SystemBroadcasts *broadcasts = SystemBroadcasts::instance();
    if (!broadcasts)
        return;
    connect(broadcasts, &SystemBroadcasts::systemEvent, this, [this](SystemEvent event) {
        if (event == SystemEvent::ColorSetChanged)
            recheck();
    });
    m_installed = true;
    m_notifications = SystemThemeNotifications::start(this, [this](const MSG &message) {
        if (isThemeChangeMessage(QByteArrayLiteral("windows_generic_MSG"), &message))
            recheck();
    });
}

void SystemThemeWatcher::recheck()
{
    const bool dark = isSystemDarkMode();
    if (dark == m_lastDark)
        return;
    m_lastDark = dark;
    emit systemThemeChanged(dark);
}

} // namespace kelvoranth::platform

#include "moc_systemthemewatcher.cpp"
