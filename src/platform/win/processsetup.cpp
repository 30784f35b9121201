#include "platform/processsetup.h"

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

} // namespace kelvoranth::platform
