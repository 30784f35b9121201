// The process and network read tools: process list, process tree, connections, port owners.
#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QThread>

#include <functional>

#include "inventory/netmonitorservice.h"
#include "inventory/processservice.h"
#include "inventory/signatureservice.h"
#include "mcp/mcptoolhandlers.h"
#include "mcp/mcptoolvalues.h"

namespace kelvoranth::mcptools {

namespace {

// Without a baseline every CPU share would read -1; a short pause between two listings gives
// the first call real figures.
constexpr unsigned long kPrimingPauseMs = 500;

QList<ProcessSnapshot> listProcessesOrThrow(ProcessService &service)
{
    const QList<ProcessSnapshot> processes = service.listAllProcesses();
    throwIfFailed(service, processes);
    return processes;
}

QList<NetConnection> listConnectionsOrThrow()
{
    NetMonitorService &service = Singleton<NetMonitorService>::instance();
    const QList<NetConnection> connections = service.listAll();
    throwIfFailed(service, connections);
    return connections;
}

QJsonObject connectionObject(const NetConnection &connection)
{
    const bool udp = connection.protocol != 0;
    QString remote;
    QString state;
    if (udp) {
        remote = QStringLiteral("—");
        state = QStringLiteral("—");
    } else {
        remote = connection.state == TcpState::Listen ? QStringLiteral("—") : connection.remoteEndpoint();
        state = tcpStateLabel(connection.state);
    }
    return QJsonObject{
        {QStringLiteral("protocol"), udp ? QStringLiteral("UDP") : QStringLiteral("TCP")},
        {QStringLiteral("ip_version"), connection.family == 0 ? QStringLiteral("IPv4") : QStringLiteral("IPv6")},
        {QStringLiteral("local"), connection.localEndpoint()},
        {QStringLiteral("remote"), remote},
        {QStringLiteral("state"), state},
        {QStringLiteral("pid"), static_cast<qint64>(connection.pid)},
        {QStringLiteral("process_name"), connection.processName},
    };
}

} // namespace

QJsonObject toolListProcesses(const Args &, const Progress &)
{
    ProcessService &service = Singleton<ProcessService>::instance();
    if (service.samples().isEmpty()) {
        service.listAllProcesses();
        QThread::msleep(kPrimingPauseMs);
    }
    const QList<ProcessSnapshot> processes = listProcessesOrThrow(service);

    const SignatureService &signatures = Singleton<SignatureService>::instance();
    int trusted = 0;
    int untrusted = 0;
    int unsignedCount = 0;
    QJsonArray list;
    for (const ProcessSnapshot &process : processes) {
        const SignatureStatus status = signatures.cached(process.exePath);
        if (status == SignatureStatus::Trusted)
            ++trusted;
        else if (status == SignatureStatus::Untrusted)
            ++untrusted;
        else if (status == SignatureStatus::Unsigned)
            ++unsignedCount;
        list.append(QJsonObject{
            {QStringLiteral("pid"), static_cast<qint64>(process.pid)},
            {QStringLiteral("parent_pid"), static_cast<qint64>(process.parentPid)},
            {QStringLiteral("name"), process.name},
            {QStringLiteral("exe_path"), process.exePath},
            {QStringLiteral("memory_bytes"), static_cast<qint64>(process.workingSetBytes)},
            {QStringLiteral("memory_display"), process.memoryDisplay()},
            {QStringLiteral("cpu_percent"), process.cpuPercent},
            {QStringLiteral("cpu_display"), process.cpuPercent < 0
                                                ? QStringLiteral("—")
                                                : QString::number(process.cpuPercent, 'f', 1) + QLatin1Char('%')},
            {QStringLiteral("signature"), signatureLabel(status)},
        });
    }
    return QJsonObject{
        {QStringLiteral("total"), list.size()},
        {QStringLiteral("processes"), list},
        {QStringLiteral("signature_summary"),
         QJsonObject{{QStringLiteral("trusted_cached"), trusted},
                     {QStringLiteral("untrusted_cached"), untrusted},
                     {QStringLiteral("unsigned_cached"), unsignedCount},
                     {QStringLiteral("note"), QStringLiteral("签名仅返回 panel/MCP 已查询过的缓存值;KelvoRanth GUI "
                                                             "里点「验签可见行」会触发实际 WinVerifyTrust")}}},
    };
}

QJsonObject toolGetProcessTree(const Args &, const Progress &)
{
    // CPU shares are not reported, so no priming pause.
    const QList<ProcessSnapshot> processes = listProcessesOrThrow(Singleton<ProcessService>::instance());

    QHash<quint32, const ProcessSnapshot *> byPid;
    QHash<quint32, QList<quint32>> children;
    for (const ProcessSnapshot &process : processes) {
        byPid.insert(process.pid, &process);
        children[process.parentPid].append(process.pid);
    }

    // Every PID is expanded at most once, so recorded parents that form a loop (PID reuse can
    // produce one) cannot recurse forever.
    QSet<quint32> visited;
    std::function<QJsonObject(quint32)> node = [&](quint32 pid) {
        const ProcessSnapshot *process = byPid.value(pid, nullptr);
        QJsonObject object{{QStringLiteral("pid"), static_cast<qint64>(pid)},
                           {QStringLiteral("name"), process ? process->name : QStringLiteral("(未知)")}};
        if (visited.contains(pid))
            return object;
        visited.insert(pid);
        QJsonArray kids;
        for (quint32 child : children.value(pid)) {
            if (child != pid)
                kids.append(node(child));
        }
        if (!kids.isEmpty())
            object.insert(QStringLiteral("children"), kids);
        return object;
    };

    QJsonArray roots;
    for (const ProcessSnapshot &process : processes) {
        if (!byPid.contains(process.parentPid) || process.parentPid == process.pid)
            roots.append(node(process.pid));
    }
    return QJsonObject{{QStringLiteral("total"), processes.size()}, {QStringLiteral("roots"), roots}};
}

QJsonObject toolListNetworkConnections(const Args &, const Progress &)
{
    const QList<NetConnection> connections = listConnectionsOrThrow();
    int tcp = 0;
    int udp = 0;
    int ipv6 = 0;
    QJsonArray list;
    for (const NetConnection &connection : connections) {
        list.append(connectionObject(connection));
        if (connection.protocol == 0)
            ++tcp;
        else
            ++udp;
        if (connection.family == 1)
            ++ipv6;
    }
    return QJsonObject{{QStringLiteral("total"), list.size()},
                       {QStringLiteral("tcp_count"), tcp},
                       {QStringLiteral("udp_count"), udp},
                       {QStringLiteral("ipv6_count"), ipv6},
                       {QStringLiteral("connections"), list}};
}

QJsonObject toolFindProcessByPort(const Args &arguments, const Progress &)
{
    const qint64 port = argInt64(arguments.value(QStringLiteral("port")));
    if (port < 1 || port > 65535)
        fail(QStringLiteral("参数 port 缺失或非法 — 必须是 1-65535 的整数"));

    const QList<NetConnection> connections = listConnectionsOrThrow();
    QJsonArray matches;
    for (const NetConnection &connection : connections) {
        if (connection.localPort == port)
            matches.append(connectionObject(connection));
    }
    return QJsonObject{{QStringLiteral("port"), port},
                       {QStringLiteral("matches"), matches.size()},
                       {QStringLiteral("connections"), matches}};
}

} // namespace kelvoranth::mcptools
