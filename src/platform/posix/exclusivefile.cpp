#include "platform/exclusivefile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvoranth::platform {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

ExclusiveFile::~ExclusiveFile()
{
    release();
}

void ExclusiveFile::release()
{
    if (m_handle != kNone) {
        // Closing the last descriptor of the open file ends its lock.
        ::close(static_cast<int>(m_handle));
        m_handle = kNone;
    }
}

ExclusiveFile::Result ExclusiveFile::hold(const QString &path, QString *error)
{
    release();
    // Linux has no share modes; an exclusive lock of the open file stands in for Windows' share
    // mode 0. flock locks belong to the open file, so a second open in this process meets it
    // too, and they end with the last descriptor: at exit, whatever the way out. Not inherited
    // by programs this one starts (O_CLOEXEC).
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int reason = errno;
        *error = reason == ELOOP ? QStringLiteral("%1 是符号链接").arg(path)
                                 : QStringLiteral("无法打开 %1: %2").arg(path, errnoText(reason));
        return Result::Failed;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
        ::close(fd);
        *error = QStringLiteral("%1 不是普通文件, 或另有其他名称 (硬链接)").arg(path);
        return Result::Failed;
    }
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int reason = errno;
        ::close(fd);
        if (reason == EWOULDBLOCK)
            return Result::InUse;
        *error = QStringLiteral("无法锁定 %1: %2").arg(path, errnoText(reason));
        return Result::Failed;
    }
    m_handle = fd;
    return Result::Held;
}

} // namespace kelvoranth::platform
