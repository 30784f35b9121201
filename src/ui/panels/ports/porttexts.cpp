#include "ui/panels/ports/porttexts.h"

#include <QCoreApplication>

#include <algorithm>

#include "base/untrustedtext.h"

namespace kelvoranth::portpage {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("PortPanel", text);
}

bool isListener(const NetConnection &connection)
{
    return connection.protocol == 0 && connection.state == TcpState::Listen;
}

} // namespace

quint16 parsePort(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok && value >= 1 && value <= 65535 ? static_cast<quint16>(value) : 0;
}

void sortByPort(QList<NetConnection> *connections)
{
    std::stable_sort(connections->begin(), connections->end(),
                     [](const NetConnection &a, const NetConnection &b) { return a.localPort < b.localPort; });
}

QList<NetConnection> endpointsOnPort(const QList<NetConnection> &all, quint16 port, bool listenOnly)
{
    QList<NetConnection> kept;
    for (const NetConnection &connection : all) {
        if (connection.localPort == port && (!listenOnly || isListener(connection)))
            kept.append(connection);
    }
    sortByPort(&kept);
    return kept;
}

QList<NetConnection> listeners(const QList<NetConnection> &all)
{
    QList<NetConnection> kept;
    for (const NetConnection &connection : all) {
        if (isListener(connection))
            kept.append(connection);
    }
    sortByPort(&kept);
    return kept;
}

QStringList cells(const NetConnection &connection)
{
    const bool udp = connection.protocol == 1;
    return {
        QStringLiteral("%1 %2").arg(udp ? QStringLiteral("UDP") : QStringLiteral("TCP"),
                                    connection.family == 1 ? QStringLiteral("IPv6") : QStringLiteral("IPv4")),
        connection.localEndpoint(),
        connection.remoteEndpoint(),
        udp ? QStringLiteral("—") : tcpStateLabel(connection.state),
        QString::number(connection.pid),
        connection.processName.isEmpty() ? tr("(未知)") : visibleMarks(connection.processName),
    };
}

QString portSummary(quint16 port, int rows)
{
    if (rows == 0)
        return tr("端口 %1:未发现占用进程").arg(port);
    return tr("端口 %1:%2 个占用项").arg(port).arg(rows);
}

QString listenerSummary(int rows)
{
    return tr("全部 TCP 监听端口:%1 个").arg(rows);
}

QString invalidPort()
{
    return tr("请输入有效端口号 (1-65535)");
}

QString killRefusal(quint32 pid, quint32 ownPid)
{
    if (pid == 0)
        return tr("该连接已没有所属进程 (如 TIME_WAIT 等已关闭的连接),无需结束");
    if (pid == ownPid)
        return tr("不能结束 KelvoRanth 自身进程");
    if (pid == 4)
        return tr("不能结束系统关键进程");
    return QString();
}

QString killButtonTip(quint32 pid)
{
    return pid == 0 ? tr("所选连接已没有所属进程 (如 TIME_WAIT 等已关闭的连接),无需结束")
                    : tr("强制结束占用该端口的进程");
}

QString killQuestion(const QString &name, quint32 pid)
{
    return tr("确定要强制结束进程 %1 (PID %2) 吗?\n未保存的数据可能丢失。")
        .arg(untrustedText(name), QString::number(pid));
}

QString killFailureHint(const QString &message)
{
    if (message.contains(QStringLiteral("OpenProcess 失败")))
        return tr("常见原因:目标是受保护进程 / 系统服务。\n请以管理员身份重启 KelvoRanth 后重试。");
    return QString();
}

} // namespace kelvoranth::portpage
