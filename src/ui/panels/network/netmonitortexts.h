#pragma once
// What the network page says, as pure functions of the endpoint records it shows: cell texts
// and tool tips, the counts behind the cards and the risk banner, the status line, the kill
// question and the two clipboard reports. No widget is touched here, so every text is tested
// on crafted records without a window.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "inventory/netconnection.h"
#include "mcp/consentrequest.h"

namespace kelvoranth::netpage {

// "TCP" / "UDP", "v4"/"IPv4" … as the cells and reports spell them.
QString protocolName(const NetConnection &connection);
QString familyName(const NetConnection &connection);
// "TCP·v4" (cell) and "TCP · IPv4" (its tool tip).
QString protocolCell(const NetConnection &connection);
QString protocolToolTip(const NetConnection &connection);
// The remote endpoint cell: "—" for UDP rows and listeners.
QString remoteCell(const NetConnection &connection);
// The state cell: "—" for UDP rows, else the state's label (empty above 12).
QString stateCell(const NetConnection &connection);
QString stateToolTip(const NetConnection &connection);
QString endpointToolTip(const NetConnection &connection, bool remote);
// The owner as every text names it: "(未知)" for an empty name.
QString ownerName(const NetConnection &connection);
bool ownerUnknown(const NetConnection &connection);
QString ownerToolTip(const NetConnection &connection);
// Where the remote end is, as the texts name it: "局域网" for a private (LAN) address, "公网"
// otherwise. The risk judgement's own placing (addressScope) decides.
QString peerPlace(const NetConnection &connection);
// The risk cell's tip, naming the remote end's place for the labels that judge it.
QString riskToolTip(const NetConnection &connection, const QString &risk);

// Whether the risk judgement decides this row by its owner's signature: an active TCP
// connection to a global address. The rows whose owners the page sends to the check.
bool judgedBySignature(const NetConnection &connection);
// The distinct owner paths of such rows that the signature cache has not seen yet, in the
// order of first appearance. `cached` answers for a path whether it is still unchecked.
template <typename IsUnchecked>
QStringList pathsToVerify(const QList<NetConnection> &connections, IsUnchecked isUnchecked)
{
    QStringList paths;
    QHash<QString, bool> seen;
    for (const NetConnection &connection : connections) {
        if (connection.processPath.isEmpty() || seen.contains(connection.processPath) || !judgedBySignature(connection))
            continue;
        seen.insert(connection.processPath, true);
        if (isUnchecked(connection.processPath))
            paths.append(connection.processPath);
    }
    return paths;
}

// The counts over the rows the table shows, in its order.
struct Summary {
    int visible = 0;
    // TCP connections in use or being made (SYN_SENT, ESTABLISHED): the "活跃通信" the risk
    // judgement looks at. Listeners, UDP endpoints and closing or TIME_WAIT rows are no active
    // connections.
    int active = 0;
    int established = 0;
    int udp = 0;
    int suspicious = 0;
    // The first suspicious row met; PID 0 when there is none.
    NetConnection firstSuspicious;
};
void countRow(Summary *summary, const NetConnection &connection, const QString &risk);

// The banner's title and detail for a summary.
struct Banner {
    bool alert = false;
    QString title;
    QString detail;
};
Banner banner(const Summary &summary);

// "共 %1 个网络端点" or "匹配 %1 / %2 …", with the selected row's endpoints and risk.
QString statusText(int visible, int total, const NetConnection &selected, const QString &selectedRisk);

// The consent question for ending the owner of `connection`.
consent::Request killRequest(const NetConnection &connection);
// The answer to a kill that Windows refused: the hint for the failure box (empty without one).
QString killFailureHint(const QString &message);
// Why the kill is refused for this PID ("不能结束 KelvoRanth 自身进程" …); empty when allowed.
QString killRefusal(quint32 pid, quint32 ownPid);

// One connection as copied to the clipboard.
QString connectionReport(const NetConnection &connection, const QString &risk);
// One line of the snapshot.
QString snapshotLine(const NetConnection &connection, const QString &risk);
// The whole snapshot: the lines of the visible rows, their counts, the rates of the last
// sample and the time given.
QString snapshotReport(const QStringList &rowLines, const Summary &summary, int total, double receiveKBps,
                       double sendKBps, const QString &time);

} // namespace kelvoranth::netpage
