#include "testenv.h"

#ifndef KR_HAVE_STANDIN
#include <windows.h>

#include <string>
#endif

namespace krtest {

QString helperProgram()
{
    return QStringLiteral(KR_TEST_HELPER);
}

QString sourcePath(const QString &relative)
{
    return QStringLiteral(KR_SOURCE_DIR "/") + relative;
}

bool runningUnderWine()
{
#ifdef KR_HAVE_STANDIN
    return false;
#else
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#endif
}

bool firstPipeInstanceIsExclusive()
{
#ifdef KR_HAVE_STANDIN
    return true;
#else
    if (!runningUnderWine())
        return true;
    static const bool exclusive = [] {
        const std::wstring name = L"\\\\.\\pipe\\kr-first-instance-probe-" + std::to_wstring(GetCurrentProcessId());
        HANDLE first = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                        PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
        if (first == INVALID_HANDLE_VALUE)
            return true;
        HANDLE second = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
        const bool refused = second == INVALID_HANDLE_VALUE;
        if (!refused)
            CloseHandle(second);
        CloseHandle(first);
        return refused;
    }();
    return exclusive;
#endif
}

} // namespace krtest
