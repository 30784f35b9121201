#include <QFileInfo>

#include "platform/deelevation.h"

namespace kelvoranth::platform {

bool namedPipeClientIsImage(qintptr handle, const QString &expectedImage)
{
    if (handle == 0 || handle == -1)
        return false;
    const DWORD pid = namedPipeClientPid(handle);
    if (pid == 0)
        return false;
    const QString image = processImagePath(pid);
    if (image.isEmpty())
        return false;
    const QString actual = QFileInfo(image).canonicalFilePath();
    const QString expected = QFileInfo(expectedImage).canonicalFilePath();
    return !actual.isEmpty() && !expected.isEmpty() && actual.compare(expected, Qt::CaseInsensitive) == 0;
}

} // namespace kelvoranth::platform
