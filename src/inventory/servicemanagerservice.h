#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include "base/lasterror.h"
#include "base/serviceopresult.h"
#include "base/singleton.h"
#include "inventory/serviceitem.h"

namespace kelvoranth {

// The Windows services: the inventory and the one place that starts and stops services
// and changes their start configuration. Every call opens its own SCM handles and closes
// them before it returns; nothing is cached. Reading works without elevation; the writes
// need an administrator's rights and otherwise fail with the access-denied text.
//
// listAll() runs on the GUI thread, on pool threads (the startup inventory, the assistant's
// inspection) and on the tool server's thread, so the last-error text is kept under a lock.
class ServiceManagerService : public QObject, public Singleton<ServiceManagerService>
{
    Q_OBJECT
public:
    // Reach the service through Singleton<ServiceManagerService>::instance().
    ServiceManagerService();

    // Every Win32 service (drivers are not listed) in the SCM's order. A service that
    // cannot be opened or whose configuration cannot be read is still listed, with start
    // type Unknown and an empty path. Sets lastError(): empty after a successful listing.
    QList<ServiceItem> listAll() const;
    // The failure text of the most recent listing on any thread.
    QString lastError() const { return m_lastError.get(); }
    // One service as the SCM reports it now (state, process, start type, image path; the names
    // as given), without listing the others, so a page can ask at a press; none when no
    // service of that key name exists or it cannot be asked.
    std::optional<ServiceItem> find(const QString &name) const;

    // Start and stop requests do not wait for the service to reach its new state. Each change
    // that succeeds is announced (MachineChanges::Area::Services).
    ServiceOpResult startService(const QString &name);
    ServiceOpResult stopService(const QString &name);
    // Two-state start configuration: automatic or disabled (the delayed flag is left alone).
    ServiceOpResult setEnabled(const QString &name, bool enabled);
    // Auto, AutoDelayed, Manual or Disabled; Boot and System are refused.
    ServiceOpResult setStartType(const QString &name, ServiceStartType type);

    // Key names of the services that depend on `name`, in the order the SCM gives them;
    // empty on any failure.
    QList<QString> enumDependents(const QString &name) const;
    // The services `name` depends on, and its load-order groups as "[组] <group>"; empty on
    // any failure.
    QList<QString> queryDependencies(const QString &name) const;

private:
    QList<ServiceItem> enumPlatform(QString *error) const;
    std::optional<ServiceItem> findPlatform(const QString &name) const;
    ServiceOpResult startServicePlatform(const QString &name);
    ServiceOpResult stopServicePlatform(const QString &name);
    ServiceOpResult setEnabledPlatform(const QString &name, bool enabled);
    ServiceOpResult setStartTypePlatform(const QString &name, ServiceStartType type);
    QList<QString> enumDependentsPlatform(const QString &name) const;
    QList<QString> queryDependenciesPlatform(const QString &name) const;

    mutable LastError m_lastError;
};

} // namespace kelvoranth
