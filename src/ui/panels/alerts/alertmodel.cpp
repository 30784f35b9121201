#include "ui/panels/alerts/alertmodel.h"

#include <QBrush>

#include "base/untrustedtext.h"
#include "ui/panels/alerts/alerttexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

namespace {

int sourceSlot(int source)
{
    return source >= 0 && source <= 3 ? source : 4;
}

int severitySlot(int severity)
{
    return severity >= 0 && severity <= 2 ? severity : 3;
}

} // namespace

AlertModel::AlertModel(QObject *parent) : QAbstractTableModel(parent)
{}

int AlertModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_events.size());
}

int AlertModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AlertModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_events.size())
        return {};
    const AlertEvent &event = m_events.at(index.row());
    const int source = static_cast<int>(event.source);
    const auto leftCentred = QVariant::fromValue<int>(Qt::AlignLeft | Qt::AlignVCenter);
    switch (index.column()) {
    case Time:
        if (role == Qt::DisplayRole)
            return event.time.toString(QStringLiteral("HH:mm:ss"));
        if (role == Qt::TextAlignmentRole)
            return leftCentred;
        break;
    case Severity:
        if (role == Qt::DisplayRole)
            return alertpage::severityLabel(event.severity);
        if (role == Qt::ToolTipRole)
            return alertpage::severityToolTip(event.severity);
        if (role == Qt::TextAlignmentRole)
            return leftCentred;
        if (role == Qt::ForegroundRole)
            return QBrush(theme::fromHex(alertpage::severityColour(event.severity)));
        if (role == Qt::UserRole)
            return event.severity;
        break;
    case Source:
        if (role == Qt::DisplayRole)
            return alertpage::sourceLabel(source);
        if (role == Qt::ToolTipRole)
            return alertpage::sourceToolTip(source);
        if (role == Qt::TextAlignmentRole)
            return leftCentred;
        if (role == Qt::ForegroundRole)
            return QBrush(theme::fromHex(alertpage::sourceColour(source)));
        if (role == Qt::UserRole)
            return source;
        break;
    case Summary:
        if (role == Qt::DisplayRole)
            return event.summary;
        if (role == Qt::ToolTipRole)
            return plainToolTip(
                QStringLiteral("%1 · %2").arg(alertpage::severityLabel(event.severity),
                                              event.summary.isEmpty() ? QString() : untrustedText(event.summary)));
        break;
    case Detail:
        if (role == Qt::DisplayRole)
            return event.detail;
        if (role == Qt::ToolTipRole) {
            // Line by line, as the card's tip shows it: a detail may span several lines.
            QStringList lines = event.detail.split(QLatin1Char('\n'));
            for (QString &line : lines)
                line = visibleMarks(line);
            return plainToolTip(lines.join(QLatin1Char('\n')));
        }
        break;
    default:
        break;
    }
    return {};
}

QVariant AlertModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Time:
        return tr("时间");
    case Severity:
        return tr("类型");
    case Source:
        return tr("来源");
    case Summary:
        return tr("事件");
    case Detail:
        return tr("详情");
    default:
        return {};
    }
}

AlertEvent AlertModel::at(int row) const
{
    return row >= 0 && row < m_events.size() ? m_events.at(row) : AlertEvent();
}

void AlertModel::countEvent(const AlertEvent &event, int delta)
{
    m_counts[sourceSlot(static_cast<int>(event.source))][severitySlot(event.severity)] += delta;
}

void AlertModel::recount()
{
    for (auto &row : m_counts)
        for (int &cell : row)
            cell = 0;
    for (const AlertEvent &event : m_events)
        countEvent(event, 1);
}

void AlertModel::appendEvent(const AlertEvent &event)
{
    if (m_events.size() >= kCapacity) {
        beginRemoveRows(QModelIndex(), 0, kDropOnFull - 1);
        for (int i = 0; i < kDropOnFull; ++i)
            countEvent(m_events.at(i), -1);
        m_events.erase(m_events.begin(), m_events.begin() + kDropOnFull);
        endRemoveRows();
    }
    const int row = static_cast<int>(m_events.size());
    beginInsertRows(QModelIndex(), row, row);
    m_events.append(event);
    countEvent(event, 1);
    endInsertRows();
}

void AlertModel::prefill(const QList<AlertEvent> &events)
{
    beginResetModel();
    m_events = events.size() > kCapacity ? events.mid(events.size() - kCapacity) : events;
    recount();
    endResetModel();
}

void AlertModel::removeAt(int row)
{
    if (row < 0 || row >= m_events.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    countEvent(m_events.at(row), -1);
    m_events.removeAt(row);
    endRemoveRows();
}

void AlertModel::clear()
{
    if (m_events.isEmpty())
        return;
    beginResetModel();
    m_events.clear();
    recount();
    endResetModel();
}

int AlertModel::count(int source, int severity) const
{
    int total = 0;
    for (int s = 0; s < 5; ++s) {
        if (source >= 0 && s != sourceSlot(source))
            continue;
        for (int v = 0; v < 4; ++v)
            if (severity < 0 || v == severitySlot(severity))
                total += m_counts[s][v];
    }
    return total;
}

int AlertModel::warningOrCriticalCount() const
{
    return count(-1, 1) + count(-1, 2);
}

} // namespace kelvoranth
