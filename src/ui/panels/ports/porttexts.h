#pragma once
// What the port page says and which endpoints it shows, as pure functions of the endpoint
// records: the port field's number, the rows of a port query and of the listener list in
// their order, the cell texts, the status lines and the kill question.
#include <QList>
#include <QString>

#include "inventory/netconnection.h"

namespace kelvoranth::portpage {

// The port in the field: 1 to 65535; 0 for anything else (empty, not a number, out of range).
quint16 parsePort(const QString &text);
// The endpoints bound to `port` (only listening TCP ones with `listenOnly`), by local port.
QList<NetConnection> endpointsOnPort(const QList<NetConnection> &all, quint16 port, bool listenOnly);
// Every listening TCP endpoint, IPv4 and IPv6, by local port.
QList<NetConnection> listeners(const QList<NetConnection> &all);
// By local port, ascending; endpoints of one port keep their listing order.
void sortByPort(QList<NetConnection> *connections);

// The six cells of a row: "TCP IPv4", local endpoint, remote ("—" for UDP and listeners),
// state ("—" for UDP), PID, owner name ("(未知)" when empty).
QStringList cells(const NetConnection &connection);

QString portSummary(quint16 port, int rows);
QString listenerSummary(int rows);
QString invalidPort();

// Why this PID is not ended, without a question; empty when it may be asked about.
QString killRefusal(quint32 pid, quint32 ownPid);
// The kill button's tip: why a row without an owning process (PID 0) has nothing to end.
QString killButtonTip(quint32 pid);
// The question before ending `name` (PID `pid`).
QString killQuestion(const QString &name, quint32 pid);
// The hint under a refused kill's message (empty without one).
QString killFailureHint(const QString &message);

} // namespace kelvoranth::portpage
