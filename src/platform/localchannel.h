#pragma once

#include <QString>

class QLocalSocket;

namespace kelvoranth::platform {

// Where the local channel `name` lives, for QLocalServer::listen and
// connectToLocalChannel: the pipe name itself on Windows; elsewhere a socket file in
// the user's runtime folder. Empty when that folder is missing or not the user's own with
// access for the owner alone: a bare name would land in the shared temporary folder, where
// another user could listen in the program's place, so then neither end may use the channel.
// Empty as well when the socket file's path would be longer than a local socket's address
// holds (98 bytes, with the server's temporary name beside it): the system would refuse it
// with no word on why.
QString localChannelAddress(const QString &name);

// Why localChannelAddress(name) is empty, for the message that says the channel is off;
// empty when it is not.
QString localChannelProblem(const QString &name);

// Connects `socket` (unconnected) to the channel at `address` for reading and writing, in
// place of QLocalSocket::connectToServer and with its signals: connected once connected,
// errorOccurred when no server takes the connection. On Windows the pipe is opened with the
// rights the channel grants its clients and no more (not "write" as a whole, which carries
// the right to create an instance of the pipe and is refused to a process that is not
// elevated); while all instances are busy it is waited for up to `busyWaitMs`. Elsewhere
// this is connectToServer, and QLocalSocket::waitForConnected waits as usual.
void connectToLocalChannel(QLocalSocket &socket, const QString &address, int busyWaitMs);

} // namespace kelvoranth::platform
