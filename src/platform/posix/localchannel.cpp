#include "platform/localchannel.h"

#include <QDir>
#include <QStandardPaths>

#include "platform/posix/socketpeer.h"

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
    return socketPeerPid(static_cast<int>(handle));
}

} // namespace kelvoranth::platform
