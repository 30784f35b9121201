#pragma once
// Who this process runs as, named so that no variable of the environment can change it.
#include <QString>

namespace kelvoranth::platform {

// The SID of the user this process's token belongs to, in its string form ("S-1-5-21-…");
// empty when it cannot be read. Not %USERNAME%/%USERDOMAIN%: the unelevated parent of an
// elevated program chooses those.
QString currentUserSid();

} // namespace kelvoranth::platform
