#include "platform/desktopuser.h"

#include <windows.h>

#include <aclapi.h>

#include <QDir>
#include <QFileInfo>

#include <string>
#include <vector>

#include "platform/revertfailure.h"
#include "platform/win/shelltoken.h"
#include "platform/winhandle.h"

namespace kelvoranth::platform {

struct DesktopUser::Token {
    UniqueHandle primary;       // for ImpersonateLoggedOnUser
    UniqueHandle impersonation; // for AccessCheck
};

namespace {

// Memory the security calls hand out, freed with LocalFree.
struct LocalDescriptor {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ~LocalDescriptor()
    {
        if (descriptor)
            LocalFree(descriptor);
    }
};

// The rights the user's token gets on `path` ("AccessCheck function", Win32 documentation:
// an impersonation token, and a descriptor with owner, group and access list), as
// MAXIMUM_ALLOWED asks; false when it cannot be asked.
bool grantedRights(HANDLE token, const QString &path, DWORD *granted)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    LocalDescriptor security;
    // "GetNamedSecurityInfoW function": the descriptor returned is freed with LocalFree.
    if (GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &security.descriptor) != ERROR_SUCCESS)
        return false;
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    std::vector<BYTE> privileges(sizeof(PRIVILEGE_SET) + 8 * sizeof(LUID_AND_ATTRIBUTES));
    DWORD privilegesSize = static_cast<DWORD>(privileges.size());
    BOOL status = FALSE;
    if (!AccessCheck(security.descriptor, token, MAXIMUM_ALLOWED, &mapping,
                     reinterpret_cast<PPRIVILEGE_SET>(privileges.data()), &privilegesSize, granted, &status))
        return false;
    if (!status)
        *granted = 0;
    return true;
}

} // namespace

DesktopUser::DesktopUser() : m_elevated(runsElevated())
{
    if (!m_elevated)
        return;
    auto token = std::make_unique<Token>();
    if (!copyShellToken(&token->primary)) {
        // No desktop shell runs (it has ended, or no one is at the desktop): there is no user
        // at the desktop whose rights are narrower than this program's, and the items are still
        // checked one at a time right before each move. A refused token (an elevation with
        // another account's password) names a user we cannot act as: those moves stay refused.
        if (GetLastError() == ERROR_NOT_FOUND)
            m_elevated = false;
        return;
    }
    // "DuplicateTokenEx function": an impersonation copy for AccessCheck, which takes no
    // primary token.
    if (!DuplicateTokenEx(token->primary.get(), TOKEN_QUERY | TOKEN_IMPERSONATE, nullptr, SecurityIdentification,
                          TokenImpersonation, token->impersonation.out()))
        return;
    m_token = std::move(token);
}

DesktopUser::~DesktopUser() = default;

bool DesktopUser::elevated() const
{
    return m_elevated;
}

bool DesktopUser::hasToken() const
{
    return static_cast<bool>(m_token);
}

UserCanReplace DesktopUser::canReplace(const QString &folder) const
{
    if (!m_token)
        return UserCanReplace::Unknown;
    // Replacing a folder takes deleting or renaming it (delete on it, or delete-child on the
    // folder that holds it), or the right to change what it allows ("File Security and Access
    // Rights"). Granted rights here are the user's own, not this program's.
    DWORD onFolder = 0;
    if (!grantedRights(m_token->impersonation.get(), folder, &onFolder))
        return UserCanReplace::Unknown;
    if (onFolder & (DELETE | WRITE_DAC | WRITE_OWNER))
        return UserCanReplace::Yes;
    const QString parent = QFileInfo(QDir::cleanPath(folder)).path();
    if (parent.isEmpty() || parent == QDir::cleanPath(folder))
        return UserCanReplace::No;
    DWORD onParent = 0;
    if (!grantedRights(m_token->impersonation.get(), parent, &onParent))
        return UserCanReplace::Unknown;
    return (onParent & (FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER)) ? UserCanReplace::Yes : UserCanReplace::No;
}

bool DesktopUser::runAs(const std::function<void()> &work) const
{
    // "ImpersonateLoggedOnUser function": a primary token with query and duplicate rights; the
    // calling thread acts with it until "RevertToSelf function". Wine runs every program with
    // the same token, so the difference cannot be seen there.
    if (!m_token || !ImpersonateLoggedOnUser(m_token->primary.get()))
        return false;
    work();
    // The thread must not go on as the user (see platform/revertfailure.h).
    if (!RevertToSelf())
        endAfterFailedRevert(GetLastError());
    return true;
}

} // namespace kelvoranth::platform
