#pragma once

#include <QList>
#include <QObject>

#include <optional>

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
    // The Run entry's switch as the registry holds it now; none when the hive's Run key holds
    // no such entry. Reads that one value and its state only, so a page can ask at a press.
    std::optional<bool> isEnabled(StartupSource hive, const QString &name) const;
    QList<StartupItem> listServices(QString *error) const;

    // The failure text of the last listing (read when a list came back empty).
    QString lastError() const { return m_lastError.get(); }

    // The program a stored command line starts: references expanded when the value is
    // expandable, then the quoted path, or the first existing file of an unquoted path with
    // blanks (as CreateProcess looks for it), else the text up to the first blank.
    static QString executableOf(const QString &command, bool expand = false);

private:
    QList<StartupItem> enumPlatform(QString *error) const;
    SetEnabledResult setEnabledPlatform(StartupSource hive, const QString &name, bool enabled);
    std::optional<bool> isEnabledPlatform(StartupSource hive, const QString &name) const;
    QList<StartupItem> enumScheduledTasksPlatform(QString *error) const;
    QList<StartupItem> enumShellExtensionsPlatform(QString *error) const;

    mutable LastError m_lastError;
};

} // namespace kelvoranth
