// The IP helper's endpoint tables over /proc/net/{tcp,tcp6,udp,udp6}, with each socket's
// owning process found through the socket inodes in /proc/*/fd, followed by the simulated rows
// a test sets in "<root>/endpoints.json": connections to addresses this machine must not reach
// in a test (a LAN or public peer), each owned by a real process of the test.
#include <windows.h>

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>
#include <dirent.h>
#include <unistd.h>
#include <vector>

#include "handles.h"
#include "kr_standin.h"

namespace {

struct Endpoint {
    std::array<UCHAR, 16> localAddress{};
    std::array<UCHAR, 16> remoteAddress{};
    DWORD localScope = 0;
    DWORD remoteScope = 0;
    quint16 localPort = 0; // host order
    quint16 remotePort = 0;
    DWORD state = 0; // MIB_TCP_STATE for TCP
    quint64 inode = 0;
    DWORD pid = 0;
};

// Linux TCP states (include/net/tcp_states.h) to MIB_TCP_STATE.
DWORD mibState(unsigned linuxState)
{
    switch (linuxState) {
    case 0x01:
        return MIB_TCP_STATE_ESTAB;
    case 0x02:
        return MIB_TCP_STATE_SYN_SENT;
    case 0x03:
        return MIB_TCP_STATE_SYN_RCVD;
    case 0x04:
        return MIB_TCP_STATE_FIN_WAIT1;
    case 0x05:
        return MIB_TCP_STATE_FIN_WAIT2;
    case 0x06:
        return MIB_TCP_STATE_TIME_WAIT;
    case 0x07:
        return MIB_TCP_STATE_CLOSED;
    case 0x08:
        return MIB_TCP_STATE_CLOSE_WAIT;
    case 0x09:
        return MIB_TCP_STATE_LAST_ACK;
    case 0x0A:
        return MIB_TCP_STATE_LISTEN;
    case 0x0B:
        return MIB_TCP_STATE_CLOSING;
    case 0x0C:
        return MIB_TCP_STATE_SYN_RCVD; // a request socket of a listener
    default:
        return MIB_TCP_STATE_DELETE_TCB;
    }
}

// "0100007F:1F90": the address as the kernel prints it, 32-bit words of the address in
// network byte order each printed as a host-order number, then the port in host order.
bool parseAddress(const QByteArray &text, bool ipv6, std::array<UCHAR, 16> *address, quint16 *port)
{
    const int colon = text.indexOf(':');
    const int hexLength = ipv6 ? 32 : 8;
    if (colon != hexLength)
        return false;
    for (int word = 0; word < hexLength / 8; ++word) {
        bool ok = false;
        const quint32 value = text.mid(word * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        std::memcpy(address->data() + word * 4, &value, 4);
    }
    bool ok = false;
    *port = static_cast<quint16>(text.mid(colon + 1).toUInt(&ok, 16));
    return ok;
}

std::vector<Endpoint> readTable(const char *path, bool ipv6, bool tcp)
{
    std::vector<Endpoint> rows;
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return rows; // no such family on this host: an empty table
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        if (fields.size() < 10)
            continue;
        Endpoint row;
        if (!parseAddress(fields.at(1), ipv6, &row.localAddress, &row.localPort) ||
            !parseAddress(fields.at(2), ipv6, &row.remoteAddress, &row.remotePort))
            continue;
        if (tcp)
            row.state = mibState(fields.at(3).toUInt(nullptr, 16));
        row.inode = fields.at(9).toULongLong();
        rows.push_back(row);
    }
    return rows;
}

// "endpoints.json": {"rows": [{"protocol": "tcp" | "udp", "local": "10.0.0.2", "localPort": 50000,
// "remote": "192.168.1.20", "remotePort": 443, "state": <MIB_TCP_STATE>, "pid": 1234}, …]}.
// The family follows from the local address.
std::vector<Endpoint> simulatedRows(bool ipv6, bool tcp)
{
    std::vector<Endpoint> rows;
    QFile file(krstandin::root() + QStringLiteral("/endpoints.json"));
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    const QJsonArray list = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("rows")).toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject row = value.toObject();
        if ((row.value(QStringLiteral("protocol")).toString() == QStringLiteral("udp")) == tcp)
            continue;
        const QByteArray local = row.value(QStringLiteral("local")).toString().toLatin1();
        const QByteArray remote = row.value(QStringLiteral("remote")).toString().toLatin1();
        if (local.contains(':') != ipv6)
            continue;
        Endpoint endpoint;
        const int family = ipv6 ? AF_INET6 : AF_INET;
        if (inet_pton(family, local.constData(), endpoint.localAddress.data()) != 1)
            continue;
        if (!remote.isEmpty() && inet_pton(family, remote.constData(), endpoint.remoteAddress.data()) != 1)
            continue;
        endpoint.localPort = static_cast<quint16>(row.value(QStringLiteral("localPort")).toInt());
        endpoint.remotePort = static_cast<quint16>(row.value(QStringLiteral("remotePort")).toInt());
        endpoint.state = tcp ? static_cast<DWORD>(row.value(QStringLiteral("state")).toInt(MIB_TCP_STATE_ESTAB)) : 0;
        endpoint.pid = static_cast<DWORD>(row.value(QStringLiteral("pid")).toDouble());
        rows.push_back(endpoint);
    }
    return rows;
}

void appendSimulated(std::vector<Endpoint> *rows, bool ipv6, bool tcp)
{
    const std::vector<Endpoint> simulated = simulatedRows(ipv6, tcp);
    rows->insert(rows->end(), simulated.begin(), simulated.end());
}

// Owners of the given socket inodes. A socket shared by several processes (inherited
// across fork) goes to the lowest PID, normally the process that created it. Sockets of
// processes whose descriptors we may not read stay with PID 0.
QHash<quint64, DWORD> socketOwners(const QSet<quint64> &inodes)
{
    QHash<quint64, DWORD> owners;
    if (inodes.isEmpty())
        return owners;
    std::vector<long> pids;
    if (DIR *proc = ::opendir("/proc")) {
        while (const dirent *entry = ::readdir(proc)) {
            char *end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid > 0 && end && *end == '\0')
                pids.push_back(pid);
        }
        ::closedir(proc);
    }
    std::sort(pids.begin(), pids.end());
    char link[64];
    for (const long pid : pids) {
        const QByteArray fdDir = "/proc/" + QByteArray::number(static_cast<qlonglong>(pid)) + "/fd";
        DIR *fds = ::opendir(fdDir.constData());
        if (!fds)
            continue;
        while (const dirent *entry = ::readdir(fds)) {
            if (entry->d_name[0] == '.')
                continue;
            const QByteArray linkPath = fdDir + '/' + entry->d_name;
            const ssize_t n = ::readlink(linkPath.constData(), link, sizeof link - 1);
            if (n <= 8 || std::strncmp(link, "socket:[", 8) != 0)
                continue;
            link[n] = '\0';
            const quint64 inode = std::strtoull(link + 8, nullptr, 10);
            if (inodes.contains(inode) && !owners.contains(inode))
                owners.insert(inode, static_cast<DWORD>(pid));
        }
        ::closedir(fds);
        if (owners.size() == inodes.size())
            break;
    }
    return owners;
}

void assignOwners(std::vector<Endpoint> *rows)
{
    QSet<quint64> inodes;
    for (const Endpoint &row : *rows) {
        if (row.inode != 0) // TIME_WAIT and other orphaned sockets have none
            inodes.insert(row.inode);
    }
    const QHash<quint64, DWORD> owners = socketOwners(inodes);
    for (Endpoint &row : *rows)
        row.pid = owners.value(row.inode, 0);
}

void sortRows(std::vector<Endpoint> *rows)
{
    std::sort(rows->begin(), rows->end(), [](const Endpoint &a, const Endpoint &b) {
        const int local = std::memcmp(a.localAddress.data(), b.localAddress.data(), 16);
        if (local != 0)
            return local < 0;
        if (a.localPort != b.localPort)
            return a.localPort < b.localPort;
        const int remote = std::memcmp(a.remoteAddress.data(), b.remoteAddress.data(), 16);
        if (remote != 0)
            return remote < 0;
        return a.remotePort < b.remotePort;
    });
}

DWORD networkPort(quint16 port)
{
    return htons(port);
}

DWORD ipv4Of(const std::array<UCHAR, 16> &address)
{
    DWORD value = 0;
    std::memcpy(&value, address.data(), 4);
    return value;
}

// Writes a table of `Row`s (header DWORD count, then the rows at the alignment of the
// table type) by the IP helper's buffer-size protocol.
template <typename Table, typename Row, typename Fill>
DWORD writeTable(PVOID buffer, PDWORD size, const std::vector<Endpoint> &rows, Fill fill, bool grew = false)
{
    if (grew) {
        // The table gained a row after the caller sized its buffer: the size it asks for now
        // is one row more than the caller was told, whatever buffer it brought.
        *size = static_cast<DWORD>(std::max(sizeof(Table), offsetof(Table, table) + (rows.size() + 1) * sizeof(Row)));
        return ERROR_INSUFFICIENT_BUFFER;
    }
    const size_t needed = std::max(sizeof(Table), offsetof(Table, table) + rows.size() * sizeof(Row));
    if (!buffer || *size < needed) {
        *size = static_cast<DWORD>(needed);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    auto *table = static_cast<Table *>(buffer);
    table->dwNumEntries = static_cast<DWORD>(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        Row row{};
        fill(rows[i], &row);
        std::memcpy(reinterpret_cast<char *>(buffer) + offsetof(Table, table) + i * sizeof(Row), &row, sizeof(Row));
    }
    *size = static_cast<DWORD>(needed);
    return NO_ERROR;
}

// A fault of ERROR_INSUFFICIENT_BUFFER stands for a table that grew between a caller's sizing
// call and its read; other faults are returned as they are.
bool tableFault(const char *function, DWORD *error, bool *grew)
{
    *grew = false;
    if (!krstandin::takeFault(function, error))
        return false;
    if (*error != ERROR_INSUFFICIENT_BUFFER)
        return true;
    *grew = true;
    return false;
}

} // namespace

DWORD WINAPI GetExtendedTcpTable(PVOID pTcpTable, PDWORD pdwSize, BOOL bOrder, ULONG ulAf, TCP_TABLE_CLASS TableClass,
                                 ULONG)
{
    DWORD fault = 0;
    bool grew = false;
    if (tableFault("GetExtendedTcpTable", &fault, &grew))
        return fault;
    if (!pdwSize || (ulAf != AF_INET && ulAf != AF_INET6))
        return ERROR_INVALID_PARAMETER;
    if (TableClass != TCP_TABLE_OWNER_PID_ALL && TableClass != TCP_TABLE_OWNER_PID_LISTENER &&
        TableClass != TCP_TABLE_OWNER_PID_CONNECTIONS)
        return ERROR_NOT_SUPPORTED;
    const bool ipv6 = ulAf == AF_INET6;
    std::vector<Endpoint> rows = readTable(ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp", ipv6, true);
    // A size probe needs no owners: they are looked up only when the rows are written.
    if (pTcpTable)
        assignOwners(&rows);
    appendSimulated(&rows, ipv6, true);
    if (TableClass != TCP_TABLE_OWNER_PID_ALL) {
        const bool listeners = TableClass == TCP_TABLE_OWNER_PID_LISTENER;
        rows.erase(std::remove_if(
                       rows.begin(), rows.end(),
                       [listeners](const Endpoint &row) { return (row.state == MIB_TCP_STATE_LISTEN) != listeners; }),
                   rows.end());
    }
    if (bOrder)
        sortRows(&rows);
    if (ipv6) {
        return writeTable<MIB_TCP6TABLE_OWNER_PID, MIB_TCP6ROW_OWNER_PID>(
            pTcpTable, pdwSize, rows,
            [](const Endpoint &from, MIB_TCP6ROW_OWNER_PID *to) {
                std::memcpy(to->ucLocalAddr, from.localAddress.data(), 16);
                std::memcpy(to->ucRemoteAddr, from.remoteAddress.data(), 16);
                to->dwLocalScopeId = from.localScope;
                to->dwRemoteScopeId = from.remoteScope;
                to->dwLocalPort = networkPort(from.localPort);
                to->dwRemotePort = networkPort(from.remotePort);
                to->dwState = from.state;
                to->dwOwningPid = from.pid;
            },
            grew);
    }
    return writeTable<MIB_TCPTABLE_OWNER_PID, MIB_TCPROW_OWNER_PID>(
        pTcpTable, pdwSize, rows,
        [](const Endpoint &from, MIB_TCPROW_OWNER_PID *to) {
            to->dwState = from.state;
            to->dwLocalAddr = ipv4Of(from.localAddress);
            to->dwLocalPort = networkPort(from.localPort);
            to->dwRemoteAddr = ipv4Of(from.remoteAddress);
            to->dwRemotePort = networkPort(from.remotePort);
            to->dwOwningPid = from.pid;
        },
        grew);
}

DWORD WINAPI GetExtendedUdpTable(PVOID pUdpTable, PDWORD pdwSize, BOOL bOrder, ULONG ulAf, UDP_TABLE_CLASS TableClass,
                                 ULONG)
{
    DWORD fault = 0;
    bool grew = false;
    if (tableFault("GetExtendedUdpTable", &fault, &grew))
        return fault;
    if (!pdwSize || (ulAf != AF_INET && ulAf != AF_INET6))
        return ERROR_INVALID_PARAMETER;
    if (TableClass != UDP_TABLE_OWNER_PID)
        return ERROR_NOT_SUPPORTED;
    const bool ipv6 = ulAf == AF_INET6;
    std::vector<Endpoint> rows = readTable(ipv6 ? "/proc/net/udp6" : "/proc/net/udp", ipv6, false);
    if (pUdpTable)
        assignOwners(&rows);
    appendSimulated(&rows, ipv6, false);
    if (bOrder)
        sortRows(&rows);
    if (ipv6) {
        return writeTable<MIB_UDP6TABLE_OWNER_PID, MIB_UDP6ROW_OWNER_PID>(
            pUdpTable, pdwSize, rows,
            [](const Endpoint &from, MIB_UDP6ROW_OWNER_PID *to) {
                std::memcpy(to->ucLocalAddr, from.localAddress.data(), 16);
                to->dwLocalScopeId = from.localScope;
                to->dwLocalPort = networkPort(from.localPort);
                to->dwOwningPid = from.pid;
            },
            grew);
    }
    return writeTable<MIB_UDPTABLE_OWNER_PID, MIB_UDPROW_OWNER_PID>(
        pUdpTable, pdwSize, rows,
        [](const Endpoint &from, MIB_UDPROW_OWNER_PID *to) {
            to->dwLocalAddr = ipv4Of(from.localAddress);
            to->dwLocalPort = networkPort(from.localPort);
            to->dwOwningPid = from.pid;
        },
        grew);
}
