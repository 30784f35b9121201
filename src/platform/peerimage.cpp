#include <QFileInfo>

#include "platform/deelevation.h"
#include "platform/localpeer.h"

namespace kelvoranth::platform {

bool isWebAddress(const QString &target)
{
    // Only these two schemes: any other would hand the shell a protocol handler to run.
    return target.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
           target.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
}

bool isExpectedImage(const QString &image, const QStringList &expectedImages)
{
    const QString actual = image.isEmpty() ? QString() : QFileInfo(image).canonicalFilePath();
    if (actual.isEmpty())
        return false;
    for (const QString &expectedImage : expectedImages) {
        const QString expected = QFileInfo(expectedImage).canonicalFilePath();
        if (!expected.isEmpty() && actual.compare(expected, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool namedPipeClientIsImage(qintptr handle, const QString &expectedImage)
{
    if (handle == 0 || handle == -1)
        return false;
    return checkLocalPeer(handle, {expectedImage}).trusted;
}

} // namespace kelvoranth::platform
