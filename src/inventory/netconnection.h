#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include "base/signaturestatus.h"

namespace kelvoranth {

// The MIB TCP state minus one. The numbers travel to the pages and tools unchanged.
enum class TcpState : int {
    Closed = 0,
    Listen = 1,
    SynSent = 2,
    SynRcvd = 3,
    Established = 4,
    FinWait1 = 5,
    FinWait2 = 6,
    CloseWait = 7,
    Closing = 8,
    LastAck = 9,
    TimeWait = 10,
    DeleteTcb = 11,
    Unknown = 12,
};

// One TCP or UDP endpoint of the machine.
struct NetConnection {
    int protocol = 0; // 0 TCP, 1 UDP
    int family = 0;   // 0 IPv4, 1 IPv6
    QString localAddress;
    quint16 localPort = 0;
    QString remoteAddress; // empty for UDP
    quint16 remotePort = 0;
    TcpState state = TcpState::Unknown; // Unknown for UDP
    quint32 pid = 0;
    QString processName; // empty when the PID was not in the process snapshot
    // Filled by the network page from the process list ('/' separators) and the signature
    // cache; the enumeration leaves them empty and NotChecked.
    QString processPath;
    SignatureStatus signature = SignatureStatus::NotChecked;

    // "127.0.0.1:8080", "[::1]:8080".
    QString localEndpoint() const;
    // The remote end in the same form; "—" for UDP and for listeners.
    QString remoteEndpoint() const;
};

// "监听中", "已建立" …; empty for values outside the enumeration.
QString tcpStateLabel(TcpState state);

// The rows in order with each repeat of an earlier one (same protocol, addresses, ports,
// state and owner) left out. A table read while the system's sockets change may list one
// socket twice: the kernel's connection tables, which the stand-in and Wine read, are read a
// page at a time and are no snapshot.
QList<NetConnection> withoutRepeatedRows(const QList<NetConnection> &rows);

// The connection's risk judgement: "UDP 端点", "监听", "正常", "可疑" or "关注".
QString netConnectionRiskLabel(const NetConnection &connection);

// Where a remote address is, for the risk judgement and for every text that names it.
enum class AddressScope {
    // Not judged: loopback, link-local, multicast, broadcast, reserved (240.0.0.0/4),
    // 0.0.0.0/8, unspecified, or no address at all.
    Local,
    // The local network: private IPv4 (10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16) and IPv6
    // unique-local (fc00::/7). Judged like a public address, but named as the local network.
    Private,
    // Everything else: the Internet.
    Public,
};
// An IPv4-mapped IPv6 address is placed by its IPv4 part.
AddressScope addressScope(const QString &address);

// Whether a remote address is judged by the risk judgement: a private or a public one.
bool isGlobalAddress(const QString &address);

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::NetConnection)
