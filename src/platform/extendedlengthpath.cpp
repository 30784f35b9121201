#include "platform/extendedlengthpath.h"

#include <windows.h>

namespace kelvoranth::platform {

QString extendedLengthPath(const QString &nativePath)
{
    if (nativePath.size() < MAX_PATH - 12 || nativePath.startsWith(QLatin1String("\\\\?\\")))
        return nativePath;
    if (nativePath.startsWith(QLatin1String("\\\\")))
        return QLatin1String("\\\\?\\UNC\\") + nativePath.mid(2);
    if (nativePath.size() > 2 && nativePath.at(1) == QLatin1Char(':'))
        return QLatin1String("\\\\?\\") + nativePath;
    return nativePath;
}

} // namespace kelvoranth::platform
