// kr-standin ps|net|metrics — processes, endpoints and performance counters as the
// program sees them through the Win32 calls, to compare by hand with ps, ss and free.
#include <windows.h>

#include <iphlpapi.h>
#include <pdh.h>
#include <pdhmsg.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <ws2tcpip.h>

#include <QElapsedTimer>
#include <QHash>
#include <QThread>

#include <cstring>
#include <vector>

#include "command.h"
#include "kr_standin.h"
#include "kr_standin_pdh.h"

namespace {

quint64 fileTimeValue(const FILETIME &time)
{
    return (static_cast<quint64>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

quint64 cpuTimeOf(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return 0;
    FILETIME creation, exit, kernel, user;
    const quint64 total =
        GetProcessTimes(process, &creation, &exit, &kernel, &user) ? fileTimeValue(kernel) + fileTimeValue(user) : 0;
    CloseHandle(process);
    return total;
}

QString megabytes(quint64 bytes)
{
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1);
}

int psCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    // ps [--cpu MS]: with --cpu, each process's share of the machine over MS milliseconds.
    int cpuMs = 0;
    if (arguments.value(0) == QLatin1String("--cpu"))
        cpuMs = qBound(50, arguments.value(1, QStringLiteral("500")).toInt(), 10000);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        err << "CreateToolhelp32Snapshot failed (" << GetLastError() << ")\n";
        return 1;
    }
    std::vector<PROCESSENTRY32W> entries;
    PROCESSENTRY32W entry;
    std::memset(&entry, 0, sizeof entry);
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        entries.push_back(entry);
    CloseHandle(snapshot);

    QHash<DWORD, quint64> before;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    QElapsedTimer timer;
    if (cpuMs > 0) {
        for (const PROCESSENTRY32W &e : entries)
            before.insert(e.th32ProcessID, cpuTimeOf(e.th32ProcessID));
        timer.start();
        QThread::msleep(static_cast<unsigned long>(cpuMs));
    }
    const double elapsedMs = cpuMs > 0 ? static_cast<double>(timer.elapsed()) : 0.0;

    out << QStringLiteral("%1 %2 %3 %4 %5  %6  %7\n")
               .arg(QStringLiteral("PID"), 7)
               .arg(QStringLiteral("PPID"), 7)
               .arg(QStringLiteral("WS MB"), 9)
               .arg(QStringLiteral("PRIV MB"), 9)
               .arg(QStringLiteral("CPU%"), 6)
               .arg(QStringLiteral("NAME"), -24)
               .arg(QStringLiteral("PATH"));
    for (const PROCESSENTRY32W &e : entries) {
        QString workingSet = QStringLiteral("-");
        QString privateBytes = QStringLiteral("-");
        QString path;
        QString cpu = QStringLiteral("-");
        if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID)) {
            PROCESS_MEMORY_COUNTERS_EX counters;
            std::memset(&counters, 0, sizeof counters);
            if (K32GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters),
                                        sizeof counters)) {
                workingSet = megabytes(counters.WorkingSetSize);
                privateBytes = megabytes(counters.PrivateUsage);
            }
            WCHAR buffer[MAX_PATH] = {};
            DWORD size = MAX_PATH;
            if (QueryFullProcessImageNameW(process, 0, buffer, &size))
                path = QString::fromWCharArray(buffer, static_cast<int>(size));
            CloseHandle(process);
        }
        if (cpuMs > 0 && elapsedMs > 0) {
            const quint64 earlier = before.value(e.th32ProcessID);
            const quint64 now = cpuTimeOf(e.th32ProcessID);
            if (earlier > 0 && now >= earlier)
                cpu = QString::number(static_cast<double>(now - earlier) / 10000.0 / elapsedMs * 100.0 /
                                          info.dwNumberOfProcessors,
                                      'f', 1);
        }
        out << QStringLiteral("%1 %2 %3 %4 %5  %6  %7\n")
                   .arg(e.th32ProcessID, 7)
                   .arg(e.th32ParentProcessID, 7)
                   .arg(workingSet, 9)
                   .arg(privateBytes, 9)
                   .arg(cpu, 6)
                   .arg(QString::fromWCharArray(e.szExeFile), -24)
                   .arg(path);
    }
    return 0;
}
KR_STANDIN_COMMAND("ps", "ps [--cpu MS]             processes as the Tool Help and process calls report them",
                   psCommand);

QString ipv4Text(DWORD address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

QString ipv6Text(const UCHAR *address)
{
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, address, text, sizeof text);
    return QStringLiteral("[%1]").arg(QString::fromLatin1(text));
}

QString stateText(DWORD state)
{
    static const char *const names[] = {"CLOSED",    "LISTEN",     "SYN_SENT", "SYN_RCVD", "ESTABLISHED", "FIN_WAIT1",
                                        "FIN_WAIT2", "CLOSE_WAIT", "CLOSING",  "LAST_ACK", "TIME_WAIT",   "DELETE_TCB"};
    return state >= 1 && state <= 12 ? QString::fromLatin1(names[state - 1]) : QString::number(state);
}

template <typename Read> std::vector<unsigned char> fetchTable(Read read, QTextStream &err, const char *name)
{
    std::vector<unsigned char> buffer;
    DWORD size = 0;
    DWORD result = read(nullptr, &size);
    for (int attempt = 0; result == ERROR_INSUFFICIENT_BUFFER && attempt < 4; ++attempt) {
        buffer.assign(size, 0);
        result = read(buffer.data(), &size);
    }
    if (result != NO_ERROR) {
        err << name << " failed (" << result << ")\n";
        buffer.clear();
    }
    return buffer;
}

int netCommand(const QStringList &, QTextStream &out, QTextStream &err)
{
    auto line = [&out](const QString &protocol, const QString &local, const QString &remote, const QString &state,
                       const QString &pid) {
        out << QStringLiteral("%1 %2 %3 %4 %5\n")
                   .arg(protocol, -5)
                   .arg(local, -46)
                   .arg(remote, -46)
                   .arg(state, -12)
                   .arg(pid);
    };
    line(QStringLiteral("PROTO"), QStringLiteral("LOCAL"), QStringLiteral("REMOTE"), QStringLiteral("STATE"),
         QStringLiteral("PID"));
    auto port = [](DWORD value) { return QString::number(ntohs(static_cast<quint16>(value & 0xFFFF))); };

    const auto tcp4 = fetchTable(
        [](PVOID b, PDWORD s) { return GetExtendedTcpTable(b, s, TRUE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0); }, err,
        "GetExtendedTcpTable(AF_INET)");
    if (!tcp4.empty()) {
        const auto *table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID *>(tcp4.data());
        const auto *rows = reinterpret_cast<const MIB_TCPROW_OWNER_PID *>(tcp4.data() + sizeof(DWORD));
        for (DWORD i = 0; i < table->dwNumEntries; ++i)
            line(QStringLiteral("TCP"), ipv4Text(rows[i].dwLocalAddr) + ':' + port(rows[i].dwLocalPort),
                 ipv4Text(rows[i].dwRemoteAddr) + ':' + port(rows[i].dwRemotePort), stateText(rows[i].dwState),
                 QString::number(rows[i].dwOwningPid));
    }
    const auto tcp6 = fetchTable(
        [](PVOID b, PDWORD s) { return GetExtendedTcpTable(b, s, TRUE, AF_INET6, TCP_TABLE_OWNER_PID_ALL, 0); }, err,
        "GetExtendedTcpTable(AF_INET6)");
    if (!tcp6.empty()) {
        const auto *table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID *>(tcp6.data());
        const auto *rows = reinterpret_cast<const MIB_TCP6ROW_OWNER_PID *>(tcp6.data() + sizeof(DWORD));
        for (DWORD i = 0; i < table->dwNumEntries; ++i)
            line(QStringLiteral("TCP6"), ipv6Text(rows[i].ucLocalAddr) + ':' + port(rows[i].dwLocalPort),
                 ipv6Text(rows[i].ucRemoteAddr) + ':' + port(rows[i].dwRemotePort), stateText(rows[i].dwState),
                 QString::number(rows[i].dwOwningPid));
    }
    const auto udp4 =
        fetchTable([](PVOID b, PDWORD s) { return GetExtendedUdpTable(b, s, TRUE, AF_INET, UDP_TABLE_OWNER_PID, 0); },
                   err, "GetExtendedUdpTable(AF_INET)");
    if (!udp4.empty()) {
        const auto *table = reinterpret_cast<const MIB_UDPTABLE_OWNER_PID *>(udp4.data());
        const auto *rows = reinterpret_cast<const MIB_UDPROW_OWNER_PID *>(udp4.data() + sizeof(DWORD));
        for (DWORD i = 0; i < table->dwNumEntries; ++i)
            line(QStringLiteral("UDP"), ipv4Text(rows[i].dwLocalAddr) + ':' + port(rows[i].dwLocalPort),
                 QStringLiteral("*:*"), QString(), QString::number(rows[i].dwOwningPid));
    }
    const auto udp6 =
        fetchTable([](PVOID b, PDWORD s) { return GetExtendedUdpTable(b, s, TRUE, AF_INET6, UDP_TABLE_OWNER_PID, 0); },
                   err, "GetExtendedUdpTable(AF_INET6)");
    if (!udp6.empty()) {
        const auto *table = reinterpret_cast<const MIB_UDP6TABLE_OWNER_PID *>(udp6.data());
        const auto *rows = reinterpret_cast<const MIB_UDP6ROW_OWNER_PID *>(udp6.data() + sizeof(DWORD));
        for (DWORD i = 0; i < table->dwNumEntries; ++i)
            line(QStringLiteral("UDP6"), ipv6Text(rows[i].ucLocalAddr) + ':' + port(rows[i].dwLocalPort),
                 QStringLiteral("*:*"), QString(), QString::number(rows[i].dwOwningPid));
    }
    return 0;
}
KR_STANDIN_COMMAND("net",
                   "net                       TCP and UDP endpoints with owner PIDs, as the IP helper reports them",
                   netCommand);

void printCounter(QTextStream &out, PDH_HCOUNTER counter, const QString &path)
{
    if (path.contains(QLatin1Char('*'))) {
        DWORD size = 0;
        DWORD count = 0;
        if (PdhGetFormattedCounterArrayW(counter, PDH_FMT_DOUBLE | PDH_FMT_NOCAP100, &size, &count, nullptr) !=
            PDH_MORE_DATA) {
            out << path << ": no data\n";
            return;
        }
        std::vector<unsigned char> buffer(size, 0);
        auto *items = reinterpret_cast<PDH_FMT_COUNTERVALUE_ITEM_W *>(buffer.data());
        if (PdhGetFormattedCounterArrayW(counter, PDH_FMT_DOUBLE | PDH_FMT_NOCAP100, &size, &count, items) !=
            ERROR_SUCCESS)
            return;
        for (DWORD i = 0; i < count; ++i)
            out << path << " [" << QString::fromWCharArray(items[i].szName)
                << "]: " << QString::number(items[i].FmtValue.doubleValue, 'f', 1) << '\n';
        return;
    }
    PDH_FMT_COUNTERVALUE value{};
    if (PdhGetFormattedCounterValue(counter, PDH_FMT_DOUBLE | PDH_FMT_NOCAP100, nullptr, &value) == ERROR_SUCCESS)
        out << path << ": " << QString::number(value.doubleValue, 'f', 1) << '\n';
    else
        out << path << ": no data\n";
}

int metricsCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const QString verb = arguments.value(0);
    if (verb == QLatin1String("clear")) {
        krstandin::clearCounterOverrides();
        return 0;
    }
    if (verb == QLatin1String("set") && arguments.size() == 3) {
        bool ok = false;
        const double value = arguments.at(2).toDouble(&ok);
        const QString lower = arguments.at(2).toLower();
        if (!ok && lower != QLatin1String("nan") && lower != QLatin1String("inf") && lower != QLatin1String("-inf")) {
            err << "not a number: " << arguments.at(2) << '\n';
            return 2;
        }
        krstandin::setCounterOverride(
            arguments.at(1),
            ok ? value : (lower == QLatin1String("nan") ? qQNaN() : (lower.startsWith('-') ? -qInf() : qInf())));
        return 0;
    }
    if (verb == QLatin1String("set-instances") && arguments.size() >= 2) {
        QList<QPair<QString, double>> instances;
        for (const QString &pair : arguments.mid(2)) {
            const int equals = pair.lastIndexOf(QLatin1Char('='));
            if (equals <= 0) {
                err << "expected name=value: " << pair << '\n';
                return 2;
            }
            instances.append(qMakePair(pair.left(equals), pair.mid(equals + 1).toDouble()));
        }
        krstandin::setCounterInstancesOverride(arguments.at(1), instances);
        return 0;
    }
    if (!verb.isEmpty()) {
        err << "usage: metrics | metrics set <counter path> <value> | metrics set-instances <counter path> "
               "[name=value …] | metrics clear\n";
        return 2;
    }

    MEMORYSTATUSEX memory;
    std::memset(&memory, 0, sizeof memory);
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory)) {
        out << "memory load " << memory.dwMemoryLoad << "%, physical "
            << megabytes(memory.ullTotalPhys - memory.ullAvailPhys) << " of " << megabytes(memory.ullTotalPhys)
            << " MB, commit " << megabytes(memory.ullTotalPageFile - memory.ullAvailPageFile) << " of "
            << megabytes(memory.ullTotalPageFile) << " MB\n";
    }
    const QStringList paths = {
        QStringLiteral("\\Processor(_Total)\\% Processor Time"),
        QStringLiteral("\\PhysicalDisk(_Total)\\% Disk Time"),
        QStringLiteral("\\PhysicalDisk(_Total)\\Disk Read Bytes/sec"),
        QStringLiteral("\\PhysicalDisk(_Total)\\Disk Write Bytes/sec"),
        QStringLiteral("\\Network Interface(*)\\Bytes Received/sec"),
        QStringLiteral("\\Network Interface(*)\\Bytes Sent/sec"),
    };
    PDH_HQUERY query = nullptr;
    if (PdhOpenQueryW(nullptr, 0, &query) != ERROR_SUCCESS) {
        err << "PdhOpenQueryW failed\n";
        return 1;
    }
    std::vector<PDH_HCOUNTER> counters;
    for (const QString &path : paths) {
        PDH_HCOUNTER counter = nullptr;
        const PDH_STATUS status = PdhAddEnglishCounterW(query, path.toStdWString().c_str(), 0, &counter);
        if (status != ERROR_SUCCESS) {
            err << path << ": PdhAddEnglishCounterW failed (0x" << QString::number(static_cast<quint32>(status), 16)
                << ")\n";
            PdhCloseQuery(query);
            return 1;
        }
        counters.push_back(counter);
    }
    PdhCollectQueryData(query);
    QThread::msleep(500);
    PdhCollectQueryData(query);
    out << "over 500 ms (values per second; percentages uncapped):\n";
    for (size_t i = 0; i < counters.size(); ++i)
        printCounter(out, counters[i], paths.at(static_cast<int>(i)));
    PdhCloseQuery(query);
    return 0;
}
KR_STANDIN_COMMAND(
    "metrics", "metrics [set PATH V|set-instances PATH N=V …|clear]  memory and performance counters, or override them",
    metricsCommand);

} // namespace
