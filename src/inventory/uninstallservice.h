#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "base/lasterror.h"
#include "base/opresult.h"
#include "base/singleton.h"
#include "inventory/uninstallentry.h"

namespace kelvoranth {

// The installed programs Windows records under its three Uninstall keys, without system
// components, updates and parts of other products; and the start of a program's own
// uninstaller. Every listing reads the registry afresh.
class UninstallService : public QObject, public Singleton<UninstallService>
{
    Q_OBJECT
public:
    // Reach the service through Singleton<UninstallService>::instance().
    UninstallService();

    // The 64-bit machine root, the 32-bit machine root, then the user's root, each in the
    // registry's order; a program registered twice is listed twice. A root that cannot be
    // read contributes nothing, so lastError() is empty after every listing.
    QList<UninstallEntry> listAll() const;
    QString lastError() const { return m_lastError.get(); }

    // Starts the entry's uninstaller and does not wait for it. The command line is started
    // by the system's rules, never through a shell; entries of the user's own hive start
    // without this program's administrator rights.
    OpResult executeUninstall(const UninstallEntry &entry);

    // The Windows halves of listAll() and executeUninstall().
    QList<UninstallEntry> enumPlatform(QString *error) const;
    OpResult executeUninstallPlatform(const UninstallEntry &entry);

private:
    mutable LastError m_lastError;
};

} // namespace kelvoranth
