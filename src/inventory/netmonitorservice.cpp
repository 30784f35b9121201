#include "inventory/netmonitorservice.h"

#include "base/metatypes.h"

namespace kelvoranth {

NetMonitorService::NetMonitorService()
{
    registerRecordType<NetConnection>();
}

QList<NetConnection> NetMonitorService::listAll() const
{
    QString error;
    const QList<NetConnection> connections = enumPlatform(&error);
    m_lastError.set(error);
    return connections;
}

} // namespace kelvoranth

#include "moc_netmonitorservice.cpp"
