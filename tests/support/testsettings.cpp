#include "testsettings.h"

#include <QSettings>
#include <QTemporaryDir>

#include "base/appidentity.h"

namespace krtest {

bool useIniSettingsIn(const QTemporaryDir &folder)
{
    if (!folder.isValid())
        return false;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    kelvoranth::applyApplicationIdentity();
    return true;
}

} // namespace krtest
