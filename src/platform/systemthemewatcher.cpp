#include "platform/systemthemewatcher.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <cwchar>

#include "platform/regkey.h"

namespace kelvoranth::platform {

namespace {

const wchar_t kColorSetParameter[] = L"ImmersiveColorSet";

} // namespace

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
    if (eventType != "windows_generic_MSG" || !message || message->message != WM_SETTINGCHANGE)
        return false;
    const auto *parameter = reinterpret_cast<const wchar_t *>(message->lParam);
    return parameter && std::wcscmp(parameter, kColorSetParameter) == 0;
}

class SystemThemeWatcher::Filter : public QAbstractNativeEventFilter
{
public:
    explicit Filter(std::function<void()> callback) : m_callback(std::move(callback)) {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (isThemeChangeMessage(eventType, static_cast<const MSG *>(message)))
            m_callback();
        return false;
    }

private:
    std::function<void()> m_callback;
};

SystemThemeWatcher::SystemThemeWatcher(QObject *parent) : QObject(parent), m_lastDark(isSystemDarkMode())
{}

SystemThemeWatcher::~SystemThemeWatcher()
{
    m_notifications.reset();
    if (m_installed && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_filter.get());
}

void SystemThemeWatcher::install()
{
    if (m_installed)
        return;
    m_filter = std::make_unique<Filter>([this] { recheck(); });
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    app->installNativeEventFilter(m_filter.get());
    m_installed = true;
    Filter *filter = m_filter.get();
    m_notifications = SystemThemeNotifications::start(this, [filter](const MSG &message) {
        MSG copy = message;
        filter->nativeEventFilter(QByteArrayLiteral("windows_generic_MSG"), &copy, nullptr);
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
