// The Windows half of the endpoint listing: the IP helper's owner-PID tables.
// Winsock first: it must precede windows.h wherever that would pull in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <iphlpapi.h>
#include <tlhelp32.h>

#include <QHash>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#include "inventory/netmonitorservice.h"
#include "platform/winhandle.h"

namespace kelvoranth {

namespace {

QHash<quint32, QString> buildPidToNameMap()
{
    QHash<quint32, QString> names;
    const platform::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return names;
    PROCESSENTRY32W entry;
    std::memset(&entry, 0, sizeof entry);
    entry.dwSize = sizeof entry;
    if (Process32FirstW(snapshot.get(), &entry)) {
        do {
            names.insert(entry.th32ProcessID, QString::fromWCharArray(entry.szExeFile));
        } while (Process32NextW(snapshot.get(), &entry));
    }
    return names;
}

QString ipv6ToString(const UCHAR *address)
{
    unsigned char bytes[16];
    std::memcpy(bytes, address, sizeof bytes);
    char text[65];
    std::memset(text, 0, sizeof text);
    if (!inet_ntop(AF_INET6, bytes, text, sizeof text))
        return QStringLiteral("(ipv6-parse-failed)");
    return QString::fromLatin1(text);
}

QString ipv4ToString(DWORD address)
{
    // The DWORD holds the address in network order: its bytes in memory are a.b.c.d.
    unsigned char bytes[4];
    std::memcpy(bytes, &address, sizeof bytes);
    return QStringLiteral("%1.%2.%3.%4")
        .arg(QString::number(bytes[0]), QString::number(bytes[1]), QString::number(bytes[2]),
             QString::number(bytes[3]));
}

// Ports sit in the low 16 bits in network byte order.
quint16 portOf(DWORD port)
{
    const quint32 low = port & 0xFFFFu;
    return static_cast<quint16>(((low & 0xFFu) << 8) | (low >> 8));
}

TcpState stateOf(DWORD state)
{
    return state >= 1 && state <= 12 ? static_cast<TcpState>(state - 1) : TcpState::Unknown;
}

// A sizing call, then reads into a zeroed buffer of the size the last call asked for plus room
// to grow. A table that grew past that between the two calls answers the read with
// ERROR_INSUFFICIENT_BUFFER and its new size ("GetExtendedTcpTable", Win32 documentation), so
// the read is repeated with that size and more room. On a busy machine the TCP table changes
// all the time (connections open and close, TIME_WAIT rows come and go): without the room,
// the four tries ran out and a whole table was left out of the listing.
constexpr int kTableReadAttempts = 8;

DWORD withRoom(DWORD size, int attempt)
{
    // A quarter more, doubled at each try, and at least 16 KB.
    const quint64 room = std::max<quint64>(16 * 1024, quint64(size) / 4) << attempt;
    return static_cast<DWORD>(std::min<quint64>(quint64(size) + room, 256ull * 1024 * 1024));
}

bool fetchTable(const std::function<DWORD(PVOID, PDWORD)> &read, std::vector<unsigned char> *buffer)
{
    DWORD size = 0;
    if (read(nullptr, &size) != ERROR_INSUFFICIENT_BUFFER)
        return false;
    for (int attempt = 0; attempt < kTableReadAttempts; ++attempt) {
        size = withRoom(size, attempt);
        buffer->assign(size, 0);
        const DWORD status = read(buffer->data(), &size);
        if (status == NO_ERROR)
            return true;
        if (status != ERROR_INSUFFICIENT_BUFFER)
            return false;
    }
    return false;
}

// Appends the rows of one owner-PID table: `convert` fills the addresses and state, the owner
// and its name are the same for every table.
template <typename Table, typename Convert>
void appendRows(const std::function<DWORD(PVOID, PDWORD)> &read, const QHash<quint32, QString> &names,
                QList<NetConnection> *list, Convert convert)
{
    std::vector<unsigned char> buffer;
    if (!fetchTable(read, &buffer))
        return;
    using Row = std::remove_reference_t<decltype(Table::table[0])>;
    DWORD count = 0;
    std::memcpy(&count, buffer.data(), sizeof count);
    // The rows follow the count; the table type declares room for one only.
    const auto *rows = reinterpret_cast<const Row *>(buffer.data() + offsetof(Table, table));
    if (buffer.size() < offsetof(Table, table) + static_cast<size_t>(count) * sizeof(Row))
        return;
    list->reserve(list->size() + static_cast<int>(count));
    for (DWORD i = 0; i < count; ++i) {
        NetConnection connection;
        convert(rows[i], &connection);
        connection.pid = rows[i].dwOwningPid;
        connection.processName = names.value(rows[i].dwOwningPid);
        list->append(connection);
    }
}

} // namespace

QList<NetConnection> NetMonitorService::enumPlatform(QString *error) const
{
    QList<NetConnection> connections;
    const QHash<quint32, QString> names = buildPidToNameMap();
    auto tcp = [](ULONG family) {
        return [family](PVOID buffer, PDWORD size) {
            return GetExtendedTcpTable(buffer, size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
        };
    };
    auto udp = [](ULONG family) {
        return [family](PVOID buffer, PDWORD size) {
            return GetExtendedUdpTable(buffer, size, FALSE, family, UDP_TABLE_OWNER_PID, 0);
        };
    };

    appendRows<MIB_TCPTABLE_OWNER_PID>(tcp(AF_INET), names, &connections,
                                       [](const MIB_TCPROW_OWNER_PID &row, NetConnection *c) {
                                           c->localAddress = ipv4ToString(row.dwLocalAddr);
                                           c->localPort = portOf(row.dwLocalPort);
                                           c->remoteAddress = ipv4ToString(row.dwRemoteAddr);
                                           c->remotePort = portOf(row.dwRemotePort);
                                           c->state = stateOf(row.dwState);
                                       });
    appendRows<MIB_TCP6TABLE_OWNER_PID>(tcp(AF_INET6), names, &connections,
                                        [](const MIB_TCP6ROW_OWNER_PID &row, NetConnection *c) {
                                            c->family = 1;
                                            c->localAddress = ipv6ToString(row.ucLocalAddr);
                                            c->localPort = portOf(row.dwLocalPort);
                                            c->remoteAddress = ipv6ToString(row.ucRemoteAddr);
                                            c->remotePort = portOf(row.dwRemotePort);
                                            c->state = stateOf(row.dwState);
                                        });
    appendRows<MIB_UDPTABLE_OWNER_PID>(udp(AF_INET), names, &connections,
                                       [](const MIB_UDPROW_OWNER_PID &row, NetConnection *c) {
                                           c->protocol = 1;
                                           c->localAddress = ipv4ToString(row.dwLocalAddr);
                                           c->localPort = portOf(row.dwLocalPort);
                                       });
    appendRows<MIB_UDP6TABLE_OWNER_PID>(udp(AF_INET6), names, &connections,
                                        [](const MIB_UDP6ROW_OWNER_PID &row, NetConnection *c) {
                                            c->protocol = 1;
                                            c->family = 1;
                                            c->localAddress = ipv6ToString(row.ucLocalAddr);
                                            c->localPort = portOf(row.dwLocalPort);
                                        });
    if (error)
        error->clear();
    return withoutRepeatedRows(connections);
}

} // namespace kelvoranth
