#include "platform/usersid.h"

#include <windows.h>

#include "platform/win/tokenuser.h"

namespace kelvoranth::platform {

QString currentUserSid()
{
    return processUserSid(GetCurrentProcess());
}

} // namespace kelvoranth::platform
