#include "platform/localchannel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// The longest channel address: a local socket's address holds sizeof(sun_path) - 1 bytes, and
// the server, which restricts its socket to the user, first makes it in a temporary folder
// beside it ("<address>-XXXXXX/s", nine bytes more) before moving it into place.
constexpr qsizetype kMaxSocketPathBytes = qsizetype(sizeof(sockaddr_un::sun_path)) - 1 - 9;

} // namespace

QString localChannelAddress(const QString &name)
{
    const QString folder = privateRuntimeFolder();
    if (folder.isEmpty())
        return QString();
    const QString address = QDir(folder).filePath(name);
    if (QFile::encodeName(address).size() > kMaxSocketPathBytes)
        return QString();
    return address;
}

QString localChannelProblem(const QString &name)
{
    const QString folder = privateRuntimeFolder();
    if (folder.isEmpty())
        return QStringLiteral("没有仅当前用户可访问的运行时目录 (XDG_RUNTIME_DIR)");
    const QString address = QDir(folder).filePath(name);
    const qsizetype bytes = QFile::encodeName(address).size();
    if (bytes > kMaxSocketPathBytes)
        return QStringLiteral("运行时目录的路径过长: %1 (%2 字节, 本地通道的路径最多 %3 字节)")
            .arg(address)
            .arg(bytes)
            .arg(kMaxSocketPathBytes);
    return QString();
}

void connectToLocalChannel(QLocalSocket &socket, const QString &address, int)
{
    // A socket file's own permissions decide who may connect; connecting asks for no more.
    socket.connectToServer(address, QIODevice::ReadWrite);
}

} // namespace kelvoranth::platform
