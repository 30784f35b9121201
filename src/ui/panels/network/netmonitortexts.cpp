#include "ui/panels/network/netmonitortexts.h"

#include <QCoreApplication>

#include "base/untrustedtext.h"
#include "platform/systemmetrics.h"

namespace kelvoranth::netpage {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("NetMonitorPanel", text);
}

bool isUdp(const NetConnection &connection)
{
    return connection.protocol == 1;
}

bool isListener(const NetConnection &connection)
{
    return !isUdp(connection) && connection.state == TcpState::Listen;
}

int stateValue(const NetConnection &connection)
{
    return static_cast<int>(connection.state);
}

} // namespace

QString protocolName(const NetConnection &connection)
{
    return isUdp(connection) ? QStringLiteral("UDP") : QStringLiteral("TCP");
}

QString familyName(const NetConnection &connection)
{
    return connection.family == 1 ? QStringLiteral("IPv6") : QStringLiteral("IPv4");
}

QString protocolCell(const NetConnection &connection)
{
    return QStringLiteral("%1·%2").arg(protocolName(connection),
                                       connection.family == 1 ? QStringLiteral("v6") : QStringLiteral("v4"));
}

QString protocolToolTip(const NetConnection &connection)
{
    return QStringLiteral("%1 · %2").arg(protocolName(connection), familyName(connection));
}

QString remoteCell(const NetConnection &connection)
{
    return connection.remoteEndpoint();
}

QString stateCell(const NetConnection &connection)
{
    return isUdp(connection) ? QStringLiteral("—") : tcpStateLabel(connection.state);
}

QString stateToolTip(const NetConnection &connection)
{
    if (isUdp(connection))
        return tr("UDP 是无连接协议,系统表中没有 TCP 状态。");
    if (stateValue(connection) < 0 || stateValue(connection) > 12)
        return QString();
    switch (connection.state) {
    case TcpState::Closed:
        return tr("已关闭: TCP 连接已经关闭。");
    case TcpState::Listen:
        return tr("监听中: 本地端口准备接收入站连接,当前没有固定远端。");
    case TcpState::SynSent:
    case TcpState::SynRcvd:
        return tr("握手中: TCP 正在建立连接。");
    case TcpState::Established:
        return tr("已建立: 本地进程正在与远端端点通信。");
    case TcpState::TimeWait:
        return tr("TIME_WAIT: 连接关闭后的等待状态,通常会自动消失。");
    case TcpState::Unknown:
        return tr("未知状态: 系统网络表返回了无法识别的 TCP 状态。");
    case TcpState::FinWait1:
    case TcpState::FinWait2:
    case TcpState::CloseWait:
    case TcpState::Closing:
    case TcpState::LastAck:
    case TcpState::DeleteTcb:
        return tr("关闭过渡态: TCP 正在释放连接资源。");
    }
    return QString();
}

QString endpointToolTip(const NetConnection &connection, bool remote)
{
    if (!remote)
        return tr("本地端点: %1\n本地端口: %2").arg(connection.localEndpoint()).arg(connection.localPort);
    if (isUdp(connection))
        return tr("UDP 行通常没有固定远端端点。");
    if (isListener(connection))
        return tr("监听端口没有远端连接。");
    return tr("远端端点: %1\n远端端口: %2").arg(connection.remoteEndpoint()).arg(connection.remotePort);
}

bool ownerUnknown(const NetConnection &connection)
{
    return connection.processName.isEmpty() || connection.processName == QStringLiteral("(未知)");
}

QString ownerName(const NetConnection &connection)
{
    return connection.processName.isEmpty() ? tr("(未知)") : connection.processName;
}

QString ownerToolTip(const NetConnection &connection)
{
    if (ownerUnknown(connection))
        return tr("进程名未知,建议结合 PID 和进程路径继续核查。");
    return untrustedText(connection.processName);
}

QString peerPlace(const NetConnection &connection)
{
    return addressScope(connection.remoteAddress) == AddressScope::Private ? tr("局域网") : tr("公网");
}

QString riskToolTip(const NetConnection &connection, const QString &risk)
{
    if (risk == QStringLiteral("正常"))
        return tr("正常: 连本机/链路本地地址、连接已在拆除, 或进程签名可信。");
    if (risk == QStringLiteral("可疑"))
        return tr("可疑: 进程未签名/签名不可信或位于临时目录, 且正与%1活跃通信, 建议核查来源。")
            .arg(peerPlace(connection));
    if (risk == QStringLiteral("关注"))
        return tr("关注: 正与%1活跃通信, 但进程签名尚未核验, 稍候将自动验签定性。").arg(peerPlace(connection));
    if (risk == QStringLiteral("UDP 端点"))
        return tr("UDP 端点没有连接状态和固定远端");
    if (risk == QStringLiteral("监听"))
        return tr("监听端口没有远端连接,无需远端风险判断");
    return QString();
}

bool judgedBySignature(const NetConnection &connection)
{
    if (isUdp(connection))
        return false;
    if (connection.state != TcpState::SynSent && connection.state != TcpState::Established)
        return false;
    return !connection.remoteAddress.isEmpty() && isGlobalAddress(connection.remoteAddress);
}

void countRow(Summary *summary, const NetConnection &connection, const QString &risk)
{
    ++summary->visible;
    if (isUdp(connection))
        ++summary->udp;
    else if (connection.state == TcpState::Established)
        ++summary->established;
    if (!isUdp(connection) && (connection.state == TcpState::SynSent || connection.state == TcpState::Established))
        ++summary->active;
    if (risk == QStringLiteral("可疑")) {
        if (summary->suspicious == 0)
            summary->firstSuspicious = connection;
        ++summary->suspicious;
    }
}

Banner banner(const Summary &summary)
{
    Banner shown;
    if (summary.suspicious == 0) {
        shown.title = tr("风险监控 · 未发现可疑外联");
        shown.detail =
            // Private (LAN) addresses are judged like any other unicast address: only loopback,
            // link-local and the like are left out, and the banner says so.
            tr("已按「活跃通信 + 进程签名」判定, 未见未签名/不可信进程外联 (局域网地址同样判定)。连本机/链路本地"
               "地址及已拆除的连接不计入风险。");
        return shown;
    }
    shown.alert = true;
    shown.title = tr("风险告警 · 发现 %1 个可疑外联").arg(summary.suspicious);
    const NetConnection &first = summary.firstSuspicious;
    const QString name = first.processName.isEmpty() ? tr("(未知进程)") : untrustedText(first.processName);
    shown.detail = tr("%1 未签名/签名不可信, 正与%2 %3 活跃通信, 建议核查来源。")
                       .arg(name, peerPlace(first), first.remoteEndpoint());
    return shown;
}

QString statusText(int visible, int total, const NetConnection &selected, const QString &selectedRisk)
{
    QString text =
        visible == total ? tr("共 %1 个网络端点").arg(total) : tr("匹配 %1 / %2 个网络端点").arg(visible).arg(total);
    if (selected.pid != 0) {
        text += tr(" · 已选 %1 ↔ %2").arg(selected.localEndpoint(), selected.remoteEndpoint());
        text += tr(" · 风险 %1").arg(selectedRisk);
    }
    return text;
}

consent::Request killRequest(const NetConnection &connection)
{
    consent::Request request;
    request.action = QStringLiteral("kill_process");
    request.title = tr("结束进程");
    request.summary = tr("即将强制结束进程「%1」(PID %2),此操作不可撤销。")
                          .arg(untrustedText(ownerName(connection)), QString::number(connection.pid));
    request.detail = tr("关联连接: %1 ↔ %2\n协议: %3")
                         .arg(connection.localEndpoint(), connection.remoteEndpoint(), protocolName(connection));
    // The file the question is about, so that the user sees which program it is, not only its name.
    if (!connection.processPath.isEmpty())
        request.detail += tr("\n可执行路径: %1").arg(untrustedText(connection.processPath));
    return request;
}

QString killFailureHint(const QString &message)
{
    if (message.contains(QStringLiteral("OpenProcess 失败")))
        return tr("常见原因:目标是受保护进程 / 系统服务。\n请以管理员身份重启 KelvoRanth 后重试。");
    return QString();
}

QString killRefusal(quint32 pid, quint32 ownPid)
{
    if (pid != 0 && pid == ownPid)
        return tr("不能结束 KelvoRanth 自身进程");
    if (pid == 4)
        return tr("不能结束系统关键进程");
    return QString();
}

QString connectionReport(const NetConnection &connection, const QString &risk)
{
    return tr("进程: %1\nPID: %2\n协议: %3/%4\n本地: %5\n远端: %6\n状态: %7\n风险: %8")
        .arg(visibleMarks(ownerName(connection)), QString::number(connection.pid), protocolName(connection),
             familyName(connection), connection.localEndpoint(), connection.remoteEndpoint(), stateCell(connection),
             risk);
}

QString snapshotLine(const NetConnection &connection, const QString &risk)
{
    return tr("%1/%2 | %3 -> %4 | %5 | PID %6 | %7 | 风险 %8")
        .arg(protocolName(connection), familyName(connection), connection.localEndpoint(), connection.remoteEndpoint(),
             stateCell(connection), QString::number(connection.pid), visibleMarks(ownerName(connection)), risk);
}

QString snapshotReport(const QStringList &rowLines, const Summary &summary, int total, double receiveKBps,
                       double sendKBps, const QString &time)
{
    QStringList lines;
    lines << tr("KelvoRanth 网络快照") << tr("时间: %1").arg(time)
          << tr("可见端点: %1 / 全部端点: %2").arg(summary.visible).arg(total)
          << tr("已建立 TCP: %1").arg(summary.established) << tr("UDP 端点: %1").arg(summary.udp)
          << tr("可疑外联: %1").arg(summary.suspicious)
          << tr("下载速率: %1").arg(SystemMetrics::rateDisplay(receiveKBps))
          << tr("上传速率: %1").arg(SystemMetrics::rateDisplay(sendKBps)) << QString() << tr("可见连接:");
    lines += rowLines;
    return lines.join(QLatin1Char('\n'));
}

} // namespace kelvoranth::netpage
