#include "platform/filereader.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kelvoranth::platform {

bool FileReader::open(const QString &path)
{
    close();
    // Not blocking: a path that has become a pipe since it was listed must not hang the
    // reader in open or read; it fails instead. Regular files ignore the flag.
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    m_handle = fd;
    return true;
}

qint64 FileReader::read(char *buffer, qint64 size)
{
    if (m_handle == -1)
        return -1;
    qint64 total = 0;
    while (total < size) {
        const ssize_t got = ::read(static_cast<int>(m_handle), buffer + total, static_cast<size_t>(size - total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

bool FileReader::seek(qint64 offset)
{
    return m_handle != -1 && ::lseek(static_cast<int>(m_handle), static_cast<off_t>(offset), SEEK_SET) == offset;
}

void FileReader::close()
{
    if (m_handle == -1)
        return;
    ::close(static_cast<int>(m_handle));
    m_handle = -1;
}

} // namespace kelvoranth::platform
