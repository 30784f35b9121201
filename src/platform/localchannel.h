#pragma once

#include <QString>

namespace kelvoranth::platform {

// Where the local channel `name` lives, for QLocalServer::listen and
// QLocalSocket::connectToServer: the pipe name itself on Windows; elsewhere a socket file in
// the user's runtime folder. Empty when that folder is missing or not the user's own with
// access for the owner alone: a bare name would land in the shared temporary folder, where
// another user could listen in the program's place, so then neither end may use the channel.
QString localChannelAddress(const QString &name);

} // namespace kelvoranth::platform
