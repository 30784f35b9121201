#pragma once

#include <QString>
#include <QtGlobal>

#include <windows.h>

namespace kelvoranth::platform {

// Where the local channel `name` lives, for QLocalServer::listen and
// QLocalSocket::connectToServer: the pipe name itself on Windows; elsewhere a socket file in
// the user's private runtime folder, so no other user can put a listener in its place.
QString localChannelAddress(const QString &name);

// The process at the server end of a connected local socket (a pipe client handle on
// Windows, a socket descriptor elsewhere); 0 when unknown.
DWORD namedPipeServerPid(qintptr handle);

} // namespace kelvoranth::platform
