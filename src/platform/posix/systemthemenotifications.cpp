#include "platform/systemthemewatcher.h"

#include <QMetaObject>
#include <QPointer>

#include <thread>

#include "base/handedover.h"
#include "platform/regkey.h"
#include "platform/winhandle.h"

namespace kelvoranth::platform {

namespace {

const wchar_t kColorSetParameter[] = L"ImmersiveColorSet";

// No window manager here broadcasts the Windows setting change, so a change of the
// Personalize key in the stand-in's registry is turned into the message Windows would send,
// delivered on the watcher's thread.
class RegistryThemeNotifications : public SystemThemeNotifications
{
public:
    RegistryThemeNotifications(QObject *context, std::function<void(const MSG &)> deliver)
        : m_context(context), m_deliver(std::move(deliver))
    {
        m_stop.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        m_armed.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        m_thread = std::thread([this] { run(m_armed.get()); });
        // A change made right after start must not slip by before the first watch is set. The
        // event lives as long as the thread: after a wait that timed out the thread still sets it.
        WaitForSingleObject(m_armed.get(), 5000);
    }

    ~RegistryThemeNotifications() override
    {
        SetEvent(m_stop.get());
        m_thread.join();
    }

private:
    void run(HANDLE armed)
    {
        RegKey key;
        if (key.create(HKEY_CURRENT_USER,
                       QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
                       KEY_READ | KEY_NOTIFY) != ERROR_SUCCESS) {
            SetEvent(armed);
            return;
        }
        const UniqueHandle changed(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        bool first = true;
        const HANDLE handles[] = {m_stop.get(), changed.get()};
        for (;;) {
            const LONG watching =
                RegNotifyChangeKeyValue(key.handle(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed.get(), TRUE);
            if (first) {
                SetEvent(armed);
                first = false;
            }
            if (watching != ERROR_SUCCESS)
                break;
            if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
                break;
            QMetaObject::invokeMethod(m_context, handedOver([context = m_context, deliver = m_deliver] {
                                          if (!context)
                                              return;
                                          MSG message{};
                                          message.message = WM_SETTINGCHANGE;
                                          message.lParam = reinterpret_cast<LPARAM>(kColorSetParameter);
                                          deliver(message);
                                      }),
                                      Qt::QueuedConnection);
        }
    }

    QPointer<QObject> m_context;
    std::function<void(const MSG &)> m_deliver;
    UniqueHandle m_stop;
    UniqueHandle m_armed;
    std::thread m_thread;
};

} // namespace

std::unique_ptr<SystemThemeNotifications> SystemThemeNotifications::start(QObject *context,
                                                                          std::function<void(const MSG &)> deliver)
{
    return std::make_unique<RegistryThemeNotifications>(context, std::move(deliver));
}

} // namespace kelvoranth::platform
