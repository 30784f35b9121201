#include "platform/shellpower.h"

#include <windows.h>

#include <shellapi.h>

#include <QTimer>

#include "platform/regkey.h"
#include "platform/resumedebounce.h"
#include "platform/systembroadcasts.h"

namespace kelvoranth::platform {

namespace {

const QString kClassicMenuClsid = QStringLiteral("Software\\Classes\\CLSID\\{86ca1aa0-34aa-4e8b-a509-50c905bae2a2}");

// The settle time after a resume in a session that was not locked: long enough for the lock
// to be reported if the system locks on waking, and for the keyboard to be back.
constexpr int kResumeSettleMs = 3000;

// Calls its callback once per resume, when the session takes input again (ResumeDebounce).
class ResumeGuard : public QObject
{
public:
    explicit ResumeGuard(std::function<void()> callback) : m_callback(std::move(callback))
    {
        m_settle.setSingleShot(true);
        m_settle.setInterval(kResumeSettleMs);
        connect(&m_settle, &QTimer::timeout, this, [this] { feed(ResumeInput::SettleTimer); });
    }

    void listen(SystemBroadcasts *broadcasts)
    {
        connect(broadcasts, &SystemBroadcasts::systemEvent, this, [this](SystemEvent event) {
            switch (event) {
            case SystemEvent::ResumeAutomatic:
                feed(ResumeInput::ResumeAutomatic);
                break;
            case SystemEvent::ResumeSuspend:
                feed(ResumeInput::ResumeSuspend);
                break;
            case SystemEvent::SessionLock:
                feed(ResumeInput::SessionLock);
                break;
            case SystemEvent::SessionUnlock:
                feed(ResumeInput::SessionUnlock);
                break;
            case SystemEvent::None:
            case SystemEvent::ColorSetChanged:
                break;
            }
        });
    }

private:
    void feed(ResumeInput input)
    {
        switch (m_debounce.feed(input)) {
        case ResumeStep::Nothing:
            break;
        case ResumeStep::StartTimer:
            m_settle.start();
            break;
        case ResumeStep::Act:
            m_settle.stop();
            // Not inside the system's message: the unlock is told while the session switches
            // back to its desktop, and the callback sends keyboard input.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_callback)
                        m_callback();
                },
                Qt::QueuedConnection);
            break;
        }
    }

    std::function<void()> m_callback;
    ResumeDebounce m_debounce;
    QTimer m_settle;
};

ResumeGuard *s_guard = nullptr;

} // namespace

bool classicContextMenuEnabled()
{
    RegKey key;
    return key.open(HKEY_CURRENT_USER, kClassicMenuClsid + QStringLiteral("\\InprocServer32"), KEY_READ) ==
           ERROR_SUCCESS;
}

bool setClassicContextMenu(bool on)
{
    if (on) {
        RegKey key;
        if (key.create(HKEY_CURRENT_USER, kClassicMenuClsid + QStringLiteral("\\InprocServer32"), KEY_WRITE) !=
            ERROR_SUCCESS)
            return false;
        return key.writeString(QString(), QString()) == ERROR_SUCCESS;
    }
    const std::wstring path = kClassicMenuClsid.toStdWString();
    const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool setKeepAwake(bool on)
{
    const EXECUTION_STATE flags = on ? (ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED) : ES_CONTINUOUS;
    return SetThreadExecutionState(flags) != 0;
}

bool emptyRecycleBin()
{
    const HRESULT result =
        SHEmptyRecycleBinW(nullptr, nullptr, SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND);
    return SUCCEEDED(result) || result == E_UNEXPECTED;
}

void installResumeGuard(std::function<void()> callback)
{
    if (s_guard)
        return;
    s_guard = new ResumeGuard(std::move(callback));
    // Without an application object there is nothing to listen to: the guard stays deaf.
    if (SystemBroadcasts *broadcasts = SystemBroadcasts::instance())
        s_guard->listen(broadcasts);
}

} // namespace kelvoranth::platform
