#include "platform/localchannel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

namespace kelvoranth::platform {

namespace {

// The runtime folder the session gives the user, checked as the desktop's base directory
// rules ask: a directory of the user's own that nobody else may enter. Qt would make up a
// folder under the shared temporary folder when it is not set; that is not asked for here.
QString privateRuntimeFolder()
{
    const QString given = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (given.isEmpty() || !QDir::isAbsolutePath(given))
        return QString();
    // Resolved first, so what is checked is what the socket path will go through.
    const QString folder = QFileInfo(given).canonicalFilePath();
    if (folder.isEmpty())
        return QString();
    struct stat status {};
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return QString();
    if (status.st_uid != ::geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QString();
    return folder;
}

} // namespace

QString localChannelAddress(const QString &name)
{
    const QString folder = privateRuntimeFolder();
    if (folder.isEmpty())
        return QString();
    return QDir(folder).filePath(name);
}

void connectToLocalChannel(QLocalSocket &socket, const QString &address, int)
{
    // A socket file's own permissions decide who may connect; connecting asks for no more.
    socket.connectToServer(address, QIODevice::ReadWrite);
}

} // namespace kelvoranth::platform
