#include "base/appfolders.h"

#include <QStandardPaths>

namespace kelvoranth {

QString appDataPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString appLogPath()
{
    return appDataPath() + QStringLiteral("/logs");
}

} // namespace kelvoranth
