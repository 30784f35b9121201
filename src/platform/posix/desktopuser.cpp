// This host has no elevated token: the program moves files with the rights of the user who runs
// it, which are the desktop user's.
#include "platform/desktopuser.h"

namespace kelvoranth::platform {

struct DesktopUser::Token {};

DesktopUser::DesktopUser() = default;
DesktopUser::~DesktopUser() = default;

bool DesktopUser::elevated() const
{
    return false;
}

bool DesktopUser::hasToken() const
{
    return false;
}

UserCanReplace DesktopUser::canReplace(const QString &) const
{
    return UserCanReplace::Unknown;
}

bool DesktopUser::runAs(const std::function<void()> &work) const
{
    work();
    return true;
}

} // namespace kelvoranth::platform
