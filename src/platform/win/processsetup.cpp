#include "platform/processsetup.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

#include <windows.h>

#include <objbase.h>
#include <sddl.h>

#include <vector>

#include "platform/winhandle.h"

namespace kelvoranth::platform {

bool enableDebugPrivilege()
{
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.out()))
        return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool enabled = false;
    if (LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &privileges.Privileges[0].Luid)) {
        // The call succeeds also when the token does not hold the privilege; only the last
        // error then says ERROR_NOT_ALL_ASSIGNED ("AdjustTokenPrivileges function", Win32
        // documentation).
        SetLastError(ERROR_SUCCESS);
        enabled = AdjustTokenPrivileges(token.get(), FALSE, &privileges, sizeof privileges, nullptr, nullptr) &&
                  GetLastError() == ERROR_SUCCESS;
    }
    return enabled;
}

bool initializeComSecurity()
{
    // COM must be initialised on the calling thread first; the main thread stays in its
    // single-threaded apartment for the life of the program (the GUI's own initialisation
    // joins the same one).
    const HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (joined != S_OK && joined != S_FALSE && joined != RPC_E_CHANGED_MODE)
        return false;
    // Who may call back into the process: the administrators, the logged-on users and the
    // service accounts System Restore runs as, with the least rights COM needs (execute,
    // locally and remotely: 0x3), as the documentation of SRSetRestorePointW sets it up.
    static const wchar_t kAccess[] = L"O:BAG:BAD:(A;;0x3;;;BA)(A;;0x3;;;AU)(A;;0x3;;;NS)(A;;0x3;;;LS)(A;;0x3;;;SY)";
    PSECURITY_DESCRIPTOR relative = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAccess, SDDL_REVISION_1, &relative, nullptr))
        return false;
    // CoInitializeSecurity takes only the absolute form; its parts stay for the whole run.
    DWORD descriptorSize = 0, daclSize = 0, saclSize = 0, ownerSize = 0, groupSize = 0;
    MakeAbsoluteSD(relative, nullptr, &descriptorSize, nullptr, &daclSize, nullptr, &saclSize, nullptr, &ownerSize,
                   nullptr, &groupSize);
    static std::vector<BYTE> descriptor, dacl, sacl, owner, group;
    descriptor.assign(descriptorSize + 1, 0);
    dacl.assign(daclSize + 1, 0);
    sacl.assign(saclSize + 1, 0);
    owner.assign(ownerSize + 1, 0);
    group.assign(groupSize + 1, 0);
    const BOOL made = MakeAbsoluteSD(relative, descriptor.data(), &descriptorSize, reinterpret_cast<PACL>(dacl.data()),
                                     &daclSize, reinterpret_cast<PACL>(sacl.data()), &saclSize, owner.data(),
                                     &ownerSize, group.data(), &groupSize);
    LocalFree(relative);
    if (!made)
        return false;
    const HRESULT set =
        CoInitializeSecurity(descriptor.data(), -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                             RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_DISABLE_AAA | EOAC_NO_CUSTOM_MARSHAL, nullptr);
    return SUCCEEDED(set);
}

void disableRegexJit()
{
#ifdef __MINGW32__
    // The MinGW runtime (GCC's emulated thread-local storage over winpthreads 10) runs the
    // per-thread destructors of a thread that ends in the order their keys were made: the
    // emulated storage, made first, is freed before the C++ thread_local destructors run. Qt
    // keeps the stack of its compiled regular expressions in such a thread_local, so every
    // worker thread that had matched a pattern destroyed that stack out of freed memory as it
    // ended, within the thread's DLL_THREAD_DETACH and while winpthreads held its key lock for
    // reading. Where the loader catches that fault (Wine's does) the thread ends with the lock
    // still held; at exit the C++ runtime's own DLL_PROCESS_DETACH deletes its key, waits for
    // the lock, and the program never ends ("ExitProcess function", Win32 documentation: DLL
    // detach code that takes a lock an ended thread still holds deadlocks). Without the
    // compiled form no thread ever makes that stack.
    //
    // Qt reads the variable once, when it compiles its first pattern; one compile here settles
    // it for the process, then the variable is put back, so programs started from here
    // inherit nothing.
    static const char kVariable[] = "QT_ENABLE_REGEXP_JIT";
    const bool wasSet = qEnvironmentVariableIsSet(kVariable);
    const QByteArray previous = qgetenv(kVariable);
    qputenv(kVariable, QByteArrayLiteral("0"));
    QRegularExpression(QStringLiteral("^$")).optimize();
    if (wasSet)
        qputenv(kVariable, previous);
    else
        qunsetenv(kVariable);
#endif
}

} // namespace kelvoranth::platform
