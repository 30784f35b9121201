/*
 * Presents a list of network connections as a flat, read-only table, one row per connection. Each
 * new list replaces the old one in a model reset, and the risk label of every connection is worked
 * out then and kept in a second list with the same order and length. Views and the proxy then ask
 * data() for cells, which takes texts and tooltips from the netpage helpers, the risk from the
 * kept list and the colours from the two helpers here. Code that changes one list has to change
 * the other within the same reset.
 */
#include "ui/panels/network/netmonitormodel.h"

#include <QBrush>

#include "base/untrustedtext.h"
#include "ui/panels/network/netmonitortexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

namespace {

QBrush brush(const char *colour)
{
    return QBrush(theme::fromHex(colour));
}

// UDP is answered before the switch, since it has no connection state and its state field should
// not pick a colour. Closed, Listen, TimeWait and a value outside the listed ones reach the last
// return with the neutral colour.
const char *stateColour(const NetConnection &connection)
{
    if (connection.protocol == 1)
        return theme::textSecondary();
    switch (connection.state) {
    case TcpState::Established:
        return theme::success();
    case TcpState::Unknown:
        return theme::danger();
    case TcpState::SynSent:
    case TcpState::SynRcvd:
    case TcpState::FinWait1:
    case TcpState::FinWait2:
    case TcpState::CloseWait:
    case TcpState::Closing:
    case TcpState::LastAck:
    case TcpState::DeleteTcb:
        return theme::warning();
    case TcpState::Closed:
    case TcpState::Listen:
    case TcpState::TimeWait:
        break;
    }
    return theme::textSecondary();
}

// Compares with the label texts themselves, so these literals have to match what
// netConnectionRiskLabel returns. A label that is reworded or translated there would drop to the
// neutral colour without any error.
const char *riskColour(const QString &risk)
{
    if (risk == QStringLiteral("可疑"))
        return theme::danger();
    if (risk == QStringLiteral("关注"))
        return theme::warning();
    if (risk == QStringLiteral("正常"))
        return theme::success();
    return theme::textSecondary();
}

} // namespace

NetMonitorModel::NetMonitorModel(QObject *parent) : QAbstractTableModel(parent)
{}

// A valid parent is a cell, and cells have no children in a table; returning the row count for it
// would make the model look like a tree.
int NetMonitorModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_connections.size());
}

int NetMonitorModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant NetMonitorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Protocol:
        return tr("协议");
    case Local:
        return tr("本地端点");
    case Remote:
        return tr("远端端点");
    case State:
        return tr("状态");
    case Pid:
        return QStringLiteral("PID");
    case Process:
        return tr("进程名");
    case Risk:
        return tr("风险");
    default:
        return {};
    }
}

// The risks are computed once per list, not on each paint or comparison. Both lists change between
// the begin and end calls, so no view reads them while their lengths differ. A reset also drops
// the indexes, selection and current row that views held.
void NetMonitorModel::setConnections(const QList<NetConnection> &connections)
{
    beginResetModel();
    m_connections = connections;
    m_risks.clear();
    m_risks.reserve(m_connections.size());
    for (const NetConnection &connection : m_connections)
        m_risks.append(netConnectionRiskLabel(connection));
    endResetModel();
}

void NetMonitorModel::clearAll()
{
    beginResetModel();
    m_connections.clear();
    m_risks.clear();
    endResetModel();
}

// A row out of range gives a shared default connection instead of failing, so callers need no
// check but cannot tell the two apart. The reference points into the list and must not be kept
// past the next setConnections or clearAll.
const NetConnection &NetMonitorModel::at(int row) const
{
    static const NetConnection empty;
    return row >= 0 && row < m_connections.size() ? m_connections.at(row) : empty;
}

QString NetMonitorModel::riskAt(int row) const
{
    return row >= 0 && row < m_risks.size() ? m_risks.at(row) : QString();
}

QVariant NetMonitorModel::data(const QModelIndex &index, int role) const
{
    // Also turns away indexes of another model: an index of a proxy has to be mapped to the source
    // first, or its row could name a different connection.
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= m_connections.size() ||
        index.column() < 0 || index.column() >= ColumnCount)
        return {};
    const NetConnection &c = m_connections.at(index.row());
    // Has no range check of its own; it relies on the risk list being as long as the connection
    // list checked above.
    const QString &risk = m_risks.at(index.row());
    const int column = index.column();

    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case Protocol:
            return netpage::protocolCell(c);
        case Local:
            return c.localEndpoint();
        case Remote:
            return netpage::remoteCell(c);
        case State:
            return netpage::stateCell(c);
        case Pid:
            return c.pid;
        case Process:
            // The process name comes from outside the program, so it passes through visibleMarks
            // before it is shown.
            return visibleMarks(netpage::ownerName(c));
        case Risk:
            return risk;
        }
        break;
    // The PID is handed over as its value, so 80 sorts before 443, which text order would reverse.
    // The other columns sort by the text they display.
    case SortRole:
        if (column == Pid)
            return c.pid;
        return data(index, Qt::DisplayRole);
    case Qt::TextAlignmentRole:
        if (column == Protocol || column == State || column == Pid || column == Risk)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        break;
    // The PID column has no case here and falls through to the empty result, so it shows no
    // tooltip.
    case Qt::ToolTipRole:
        switch (column) {
        case Protocol:
            return netpage::protocolToolTip(c);
        case Local:
            return plainToolTip(netpage::endpointToolTip(c, false));
        case Remote:
            return plainToolTip(netpage::endpointToolTip(c, true));
        case State:
            return plainToolTip(netpage::stateToolTip(c));
        case Process:
            return plainToolTip(netpage::ownerToolTip(c));
        case Risk:
            return netpage::riskToolTip(c, risk);
        }
        break;
    case Qt::ForegroundRole:
        switch (column) {
        case Protocol:
            return brush(c.protocol == 1 ? theme::textSecondary() : theme::success());
        case State:
            return brush(stateColour(c));
        // Coloured only when the owner is unknown; otherwise the empty result leaves the view its
        // default text colour.
        case Process:
            if (netpage::ownerUnknown(c))
                return brush(theme::warning());
            break;
        case Risk:
            return brush(riskColour(risk));
        }
        break;
    default:
        break;
    }
    return {};
}

} // namespace kelvoranth

#include "moc_netmonitormodel.cpp"
