#pragma once

#include <QList>
#include <QObject>

#include "base/lasterror.h"
#include "base/setenabledresult.h"
#include "base/singleton.h"
#include "inventory/startupitem.h"

namespace kelvoranth {

// What Windows starts with: Run entries (switchable), automatic services, logon and boot
// tasks, approved shell extensions. Listings may run on pool threads while the GUI thread
// lists or switches.
class StartupService : public QObject, public Singleton<StartupService>
{
    Q_OBJECT
public:
    StartupService();

    QList<StartupItem> listAll() const;
    QList<StartupItem> listCategory(StartupCategory category) const;
    SetEnabledResult setEnabled(StartupSource hive, const QString &name, bool enabled);
    QList<StartupItem> listServices(QString *error) const;

    // The failure text of the last listing (read when a list came back empty).
    QString lastError() const { return m_lastError.get(); }

    // The executable part of a stored command line (quoted path, or text up to the first space).
    static QString executableOf(const QString &command);

private:
    QList<StartupItem> enumPlatform(QString *error) const;
    SetEnabledResult setEnabledPlatform(StartupSource hive, const QString &name, bool enabled);
    QList<StartupItem> enumScheduledTasksPlatform(QString *error) const;
    QList<StartupItem> enumShellExtensionsPlatform(QString *error) const;

    mutable LastError m_lastError;
};

} // namespace kelvoranth
