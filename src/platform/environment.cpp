#include "platform/environment.h"

#include <windows.h>

#include <vector>

#include "base/coalescedtask.h"
#include "platform/regkey.h"

namespace kelvoranth::platform {

namespace {

LONG openScope(EnvScope scope, REGSAM access, RegKey *key)
{
    if (scope == System)
        return key->open(HKEY_LOCAL_MACHINE,
                         QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"), access);
    return key->open(HKEY_CURRENT_USER, QStringLiteral("Environment"), access);
}

} // namespace

QList<EnvVar> readEnvironment(EnvScope scope)
{
    QList<EnvVar> variables;
    RegKey key;
    if (openScope(scope, KEY_READ, &key) != ERROR_SUCCESS)
        return variables;
    constexpr DWORD kNameCapacity = 32768;
    std::vector<WCHAR> name(kNameCapacity);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = kNameCapacity;
        DWORD type = 0;
        DWORD size = 0;
        const LONG probe = RegEnumValueW(key.handle(), index, name.data(), &nameLength, nullptr, &type, nullptr, &size);
        if (probe == ERROR_NO_MORE_ITEMS)
            break;
        if (probe != ERROR_SUCCESS && probe != ERROR_MORE_DATA)
            continue;
        const QString valueName = QString::fromWCharArray(name.data(), static_cast<int>(nameLength));
        std::vector<WCHAR> data(size / sizeof(WCHAR) + 1, L'\0');
        DWORD dataBytes = static_cast<DWORD>(data.size() * sizeof(WCHAR));
        nameLength = kNameCapacity;
        const LONG read = RegEnumValueW(key.handle(), index, name.data(), &nameLength, nullptr, &type,
                                        reinterpret_cast<LPBYTE>(data.data()), &dataBytes);
        if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
            continue;
        QString value = QString::fromWCharArray(data.data(), static_cast<int>(dataBytes / sizeof(WCHAR)));
        while (value.endsWith(QChar(u'\0')))
            value.chop(1);
        variables.append(EnvVar{valueName, value, type == REG_EXPAND_SZ});
    }
    return variables;
}

bool setEnvironmentVar(EnvScope scope, const QString &name, const QString &value, bool expandable)
{
    if (name.isEmpty())
        return false;
    RegKey key;
    if (openScope(scope, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return false;
    return (expandable ? key.writeExpandString(name, value) : key.writeString(name, value)) == ERROR_SUCCESS;
}

bool deleteEnvironmentVar(EnvScope scope, const QString &name)
{
    if (name.isEmpty())
        return false;
    RegKey key;
    if (openScope(scope, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return false;
    const LONG status = key.deleteValue(name);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

namespace {

// "SendMessageTimeoutW function" (Win32 documentation): for HWND_BROADCAST each top-level
// window may use the whole time-out, so one broadcast can take seconds. It runs on a thread of
// its own, and changes made meanwhile are announced by one more broadcast after it.
CoalescedTask &environmentBroadcast()
{
    static CoalescedTask task([] {
        static const wchar_t kArea[] = L"Environment";
        DWORD_PTR result = 0;
        SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(kArea), SMTO_ABORTIFHUNG,
                            1000, &result);
    });
    return task;
}

} // namespace

void broadcastEnvironmentChange()
{
    environmentBroadcast().request();
}

bool waitForEnvironmentBroadcast(int timeoutMs)
{
    return environmentBroadcast().waitIdle(timeoutMs);
}

} // namespace kelvoranth::platform
