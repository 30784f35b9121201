#include "platform/usersid.h"

#include <unistd.h>

namespace kelvoranth::platform {

// Linux has no SIDs: the user's id in the form of a local account's SID stands in, fixed for
// the user and out of reach of the environment, as the real one is.
QString currentUserSid()
{
    return QStringLiteral("S-1-5-21-0-0-0-%1").arg(static_cast<qulonglong>(::getuid()) + 1000);
}

} // namespace kelvoranth::platform
