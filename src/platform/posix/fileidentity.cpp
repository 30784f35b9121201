#include "platform/fileidentity.h"

#include <QFile>

#include <sys/stat.h>

namespace kelvoranth::platform {

FileIdentity fileIdentity(const QString &path)
{
    FileIdentity id;
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return id;
    id.volume = static_cast<quint64>(st.st_dev);
    id.index = static_cast<quint64>(st.st_ino);
    id.valid = true;
    return id;
}

} // namespace kelvoranth::platform
