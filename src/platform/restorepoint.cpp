#include "platform/restorepoint.h"

#include <windows.h>

#include <objbase.h>
#include <srrestoreptapi.h>

#include <algorithm>
#include <cstring>

namespace kelvoranth::platform {

namespace {

using SetRestorePointFn = BOOL(WINAPI *)(PRESTOREPOINTINFOW, PSTATEMGRSTATUS);

// Balances a successful CoInitializeEx on every way out.
class ComApartment
{
public:
    ComApartment()
    {
        const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        m_initialised = result == S_OK || result == S_FALSE;
    }
    ~ComApartment()
    {
        if (m_initialised)
            CoUninitialize();
    }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;

private:
    bool m_initialised = false;
};

} // namespace

RestorePointResult createRestorePoint(const QString &description)
{
    RestorePointResult result;
    // From the system folder only: this program runs elevated, and a search by bare name would
    // also look in the program's folder and the current one.
    HMODULE module = LoadLibraryExW(L"srclient.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) {
        result.message = QStringLiteral("无法加载系统还原组件(srclient.dll) —— 当前系统可能不支持系统还原");
        return result;
    }
    const auto setRestorePoint =
        reinterpret_cast<SetRestorePointFn>(reinterpret_cast<void *>(GetProcAddress(module, "SRSetRestorePointW")));
    if (!setRestorePoint) {
        FreeLibrary(module);
        result.message = QStringLiteral("系统还原接口不可用(SRSetRestorePointW 缺失)");
        return result;
    }
    // System Restore calls back into the caller through COM, which it can only do with the
    // process's COM security set to let its service accounts in ("SRSetRestorePointW
    // function", Win32 documentation); the program sets it first thing at start
    // (platform::initializeComSecurity), since it can be set only once and before COM is used.
    ComApartment apartment;

    RESTOREPOINTINFOW request;
    std::memset(&request, 0, sizeof(request));
    request.dwEventType = BEGIN_SYSTEM_CHANGE;
    request.dwRestorePtType = MODIFY_SETTINGS;
    request.llSequenceNumber = 0;
    const std::wstring text = description.left(MAX_DESC_W - 1).toStdWString();
    std::copy_n(text.c_str(), std::min<size_t>(text.size(), MAX_DESC_W - 1), request.szDescription);
    STATEMGRSTATUS status;
    std::memset(&status, 0, sizeof(status));

    if (setRestorePoint(&request, &status)) {
        result.sequenceNumber = status.llSequenceNumber;
        RESTOREPOINTINFOW closing = request;
        closing.dwEventType = END_SYSTEM_CHANGE;
        closing.llSequenceNumber = status.llSequenceNumber;
        STATEMGRSTATUS closingStatus;
        std::memset(&closingStatus, 0, sizeof(closingStatus));
        setRestorePoint(&closing, &closingStatus);
        FreeLibrary(module);
        result.status = 0;
        result.message = QStringLiteral("系统还原点已就绪(若近期已存在还原点, Windows 会复用而非重复创建)");
        return result;
    }
    FreeLibrary(module);
    if (status.nStatus == ERROR_SERVICE_DISABLED) {
        result.status = 1;
        result.message = QStringLiteral("系统还原未启用 —— 请在「系统属性 → 系统保护」中为系统盘开启后再试");
    } else {
        result.status = 3;
        result.message = QStringLiteral("创建系统还原点失败(错误码 %1) —— 系统还原服务可能被禁用或处于安全模式")
                             .arg(static_cast<qulonglong>(status.nStatus));
    }
    return result;
}

} // namespace kelvoranth::platform
