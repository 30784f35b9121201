#pragma once
// The token of the user at the desktop, for asking the system about that user's own folders
// and environment rather than this program's.
#include "platform/winhandle.h"

namespace kelvoranth::platform {

// A token of the user the desktop shell runs as, fit for SHGetKnownFolderPath and
// CreateEnvironmentBlock (TOKEN_QUERY, TOKEN_IMPERSONATE, TOKEN_DUPLICATE). An empty handle
// with true when this program runs as that user with that user's normal rights already: a null
// token names the caller. False when the desktop's user cannot be told (no shell runs).
bool desktopUserToken(UniqueHandle *token);

} // namespace kelvoranth::platform
