#pragma once

#include <QString>

class QLocalServer;

namespace kelvoranth::platform {

// Makes `server` listen on the local channel `name` so that only this user's processes can
// reach it, also when this program runs elevated and the client does not (Windows: the pipe's
// first instance carries a descriptor granting the user read and write and a medium label;
// elsewhere an owner-only socket in the user's private runtime folder). Never takes the name
// from a server that is still answering on it: a leftover is removed only when nobody answers.
// False with the reason in `error` when it cannot listen.
bool listenOnLocalChannel(QLocalServer &server, const QString &name, QString *error);

} // namespace kelvoranth::platform
