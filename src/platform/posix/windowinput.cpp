#include <QFile>

#include <cerrno>
#include <sys/xattr.h>

#include "platform/posix/x11session.h"
#include "platform/shellpower.h"

namespace kelvoranth::platform {

// The active window and the keyboard are the X display's; without one there is no
// foreground window and Num Lock reads as off.
int toggleForegroundWindowTopmost()
{
    return X11Session::instance().toggleActiveWindowAbove();
}
bool numLockOn()
{
    return X11Session::instance().numLockState() == 1;
}
void setNumLockOn(bool on)
{
    X11Session::instance().setNumLock(on);
}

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
