#include "inventory/netconnection.h"

#include <QHostAddress>
#include <QSet>
#include <QStringList>

namespace kelvoranth {

namespace {

QString endpointText(int family, const QString &address, quint16 port)
{
    // One pass, so nothing in the address is taken for a placeholder.
    return family == 1 ? QStringLiteral("[%1]:%2").arg(address, QString::number(port))
                       : QStringLiteral("%1:%2").arg(address, QString::number(port));
}

AddressScope scopeOfIPv4(quint32 address)
{
    const quint32 first = address >> 24;
    if (first == 0 || first == 127) // "this network" and loopback
        return AddressScope::Local;
    if ((address & 0xFFFF0000u) == 0xA9FE0000u) // 169.254.0.0/16 link-local
        return AddressScope::Local;
    if (first >= 224) // multicast 224.0.0.0/4, reserved 240.0.0.0/4 and the broadcast address
        return AddressScope::Local;
    if (first == 10 || (address & 0xFFF00000u) == 0xAC100000u || (address & 0xFFFF0000u) == 0xC0A80000u)
        return AddressScope::Private; // 10/8, 172.16/12, 192.168/16
    return AddressScope::Public;
}

bool isInTempFolder(const QString &path)
{
    QString normalized = path;
    normalized.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return normalized.contains(QLatin1String("\\Temp\\"), Qt::CaseInsensitive) ||
           normalized.contains(QLatin1String("\\AppData\\Local\\Temp\\"), Qt::CaseInsensitive);
}

} // namespace

QString NetConnection::localEndpoint() const
{
    return endpointText(family, localAddress, localPort);
}

QString NetConnection::remoteEndpoint() const
{
    if (protocol == 1 || state == TcpState::Listen)
        return QStringLiteral("—");
    return endpointText(family, remoteAddress, remotePort);
}

QList<NetConnection> withoutRepeatedRows(const QList<NetConnection> &rows)
{
    QList<NetConnection> kept;
    kept.reserve(rows.size());
    QSet<QString> seen;
    for (const NetConnection &row : rows) {
        const QString key = QStringList{QString::number(row.protocol),
                                        QString::number(row.family),
                                        row.localAddress,
                                        QString::number(row.localPort),
                                        row.remoteAddress,
                                        QString::number(row.remotePort),
                                        QString::number(static_cast<int>(row.state)),
                                        QString::number(row.pid)}
                                .join(QLatin1Char('|'));
        if (!seen.contains(key)) {
            seen.insert(key);
            kept.append(row);
        }
    }
    return kept;
}

QString tcpStateLabel(TcpState state)
{
    switch (state) {
    case TcpState::Closed:
        return QStringLiteral("已关闭");
    case TcpState::Listen:
        return QStringLiteral("监听中");
    case TcpState::SynSent:
        return QStringLiteral("SYN_SENT");
    case TcpState::SynRcvd:
        return QStringLiteral("SYN_RCVD");
    case TcpState::Established:
        return QStringLiteral("已建立");
    case TcpState::FinWait1:
        return QStringLiteral("FIN_WAIT_1");
    case TcpState::FinWait2:
        return QStringLiteral("FIN_WAIT_2");
    case TcpState::CloseWait:
        return QStringLiteral("CLOSE_WAIT");
    case TcpState::Closing:
        return QStringLiteral("CLOSING");
    case TcpState::LastAck:
        return QStringLiteral("LAST_ACK");
    case TcpState::TimeWait:
        return QStringLiteral("TIME_WAIT");
    case TcpState::DeleteTcb:
        return QStringLiteral("DELETE_TCB");
    case TcpState::Unknown:
        return QStringLiteral("UNKNOWN");
    }
    return QString();
}

AddressScope addressScope(const QString &text)
{
    const QHostAddress address(text);
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return scopeOfIPv4(address.toIPv4Address());
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return AddressScope::Local; // not an address
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    if (mapped)
        return scopeOfIPv4(ipv4);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    bool allZero = true;
    for (int i = 0; i < 15; ++i)
        allZero = allZero && bytes[i] == 0;
    if (allZero && (bytes[15] == 0 || bytes[15] == 1)) // unspecified and loopback
        return AddressScope::Local;
    if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) // fe80::/10 link-local
        return AddressScope::Local;
    if (bytes[0] == 0xFF) // multicast
        return AddressScope::Local;
    if ((bytes[0] & 0xFE) == 0xFC) // fc00::/7 unique-local
        return AddressScope::Private;
    return AddressScope::Public;
}

bool isGlobalAddress(const QString &text)
{
    return addressScope(text) != AddressScope::Local;
}

QString netConnectionRiskLabel(const NetConnection &connection)
{
    if (connection.protocol == 1)
        return QStringLiteral("UDP 端点");
    if (connection.state == TcpState::SynSent || connection.state == TcpState::Established) {
        if (connection.remoteAddress.isEmpty() || !isGlobalAddress(connection.remoteAddress))
            return QStringLiteral("正常");
        if (!connection.processPath.isEmpty() && isInTempFolder(connection.processPath))
            return QStringLiteral("可疑");
        switch (connection.signature) {
        case SignatureStatus::Trusted:
            return QStringLiteral("正常");
        case SignatureStatus::Untrusted:
        case SignatureStatus::Unsigned:
            return QStringLiteral("可疑");
        case SignatureStatus::NotChecked:
        case SignatureStatus::Unknown:
            break;
        }
        return QStringLiteral("关注");
    }
    if (connection.state == TcpState::Listen)
        return QStringLiteral("监听");
    return QStringLiteral("正常");
}

} // namespace kelvoranth
