#include "platform/shellpower.h"

#include <windows.h>

#include <shellapi.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include "platform/regkey.h"

namespace kelvoranth::platform {

namespace {

const QString kClassicMenuClsid = QStringLiteral("Software\\Classes\\CLSID\\{86ca1aa0-34aa-4e8b-a509-50c905bae2a2}");

class ResumeFilter : public QAbstractNativeEventFilter
{
public:
    explicit ResumeFilter(std::function<void()> callback) : m_callback(std::move(callback)) {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG" || !message)
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_POWERBROADCAST &&
            (msg->wParam == PBT_APMRESUMEAUTOMATIC || msg->wParam == PBT_APMRESUMESUSPEND) && m_callback)
            m_callback();
        return false;
    }

private:
    std::function<void()> m_callback;
};

ResumeFilter *s_filter = nullptr;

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
    if (s_filter)
        return;
    s_filter = new ResumeFilter(std::move(callback));
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(s_filter);
}

} // namespace kelvoranth::platform
