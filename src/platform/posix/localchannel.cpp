#include "platform/localchannel.h"

#include <QDir>
#include <QStandardPaths>

#include <sys/socket.h>

namespace kelvoranth::platform {

QString localChannelAddress(const QString &name)
{
    // The runtime folder belongs to the user alone (mode 0700); Qt's fallback for a plain
    // name would be the shared temporary folder.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return name;
    return QDir(folder).filePath(name);
}

DWORD namedPipeServerPid(qintptr handle)
{
    if (handle < 0)
        return 0;
    // On a connected client socket the peer credentials are those of the listening process.
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(static_cast<int>(handle), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return 0;
    return credentials.pid > 0 ? static_cast<DWORD>(credentials.pid) : 0;
}

} // namespace kelvoranth::platform
