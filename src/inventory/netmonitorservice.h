#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "base/lasterror.h"
#include "base/singleton.h"
#include "inventory/netconnection.h"

namespace kelvoranth {

// The machine's TCP and UDP endpoints, IPv4 and IPv6, with their owners' PIDs and names.
// Keeps nothing between listings but the last-error text.
class NetMonitorService : public QObject, public Singleton<NetMonitorService>
{
    Q_OBJECT
public:
    // Reach the service through Singleton<NetMonitorService>::instance().
    NetMonitorService();

    // TCP IPv4, TCP IPv6, UDP IPv4, then UDP IPv6 rows, each group in the system's order.
    // A table that cannot be read is left out silently, so lastError() stays empty and an
    // empty list means no endpoints were read.
    QList<NetConnection> listAll() const;
    // The Windows half of the listing.
    QList<NetConnection> enumPlatform(QString *error) const;

    QString lastError() const { return m_lastError.get(); }

private:
    mutable LastError m_lastError;
};

} // namespace kelvoranth
