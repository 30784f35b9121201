#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "base/lasterror.h"
#include "base/opresult.h"
#include "base/singleton.h"
#include "inventory/uninstallentry.h"
#include "inventory/uninstalllaunch.h"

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

    // Starts the entry's uninstaller and does not wait for it: the program found in the
    // command line as the system finds it (launchPlan), by its quoted path, never through a
    // shell; entries of the user's own hive, and machine-wide ones whose file, folder or any
    // folder above it others can change, start without this program's administrator rights (and
    // one that requires them is then refused by the system, which the result explains). With
    // `shownProgram`
    // (what the user was asked about), nothing starts when the line now leads to another
    // program; `shownAsDesktopUser` (the question said the program starts with the desktop
    // user's rights) keeps it so, whatever the folder looks like now.
    OpResult executeUninstall(const UninstallEntry &entry, const QString &shownProgram = QString(),
                              bool shownAsDesktopUser = false);

    // What starting the entry's uninstaller would start now, or why it must not.
    UninstallLaunch launchPlan(const UninstallEntry &entry) const;

    // The Windows halves of listAll() and executeUninstall().
    QList<UninstallEntry> enumPlatform(QString *error) const;
    OpResult executeUninstallPlatform(const UninstallEntry &entry, const QString &shownProgram = QString(),
                                      bool shownAsDesktopUser = false);

private:
    mutable LastError m_lastError;
};

} // namespace kelvoranth
