#include <QFile>

#include <cerrno>
#include <sys/xattr.h>

#include "platform/shellpower.h"

namespace kelvoranth::platform {

// No window system session is asked here: there is no foreground window to raise and no
// keyboard state to read.
int toggleForegroundWindowTopmost()
{
    return -1;
}
bool numLockOn()
{
    return false;
}
void setNumLockOn(bool)
{}

// The freedesktop counterpart of the download mark: the origin attributes a browser sets.
bool removeMarkOfTheWeb(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    for (const char *attribute : {"user.xdg.origin.url", "user.xdg.referrer.url"}) {
        if (::removexattr(file.constData(), attribute) != 0 && errno != ENODATA && errno != ENOTSUP)
            return false;
    }
    return true;
}

} // namespace kelvoranth::platform
