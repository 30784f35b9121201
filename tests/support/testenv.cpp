#include "testenv.h"

#ifndef KR_HAVE_STANDIN
#include <windows.h>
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

} // namespace krtest
