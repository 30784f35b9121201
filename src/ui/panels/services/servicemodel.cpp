#include "ui/panels/services/servicemodel.h"

#include <QBrush>

#include "base/untrustedtext.h"
#include "ui/theme/theme.h"
#include "ui/widgets/iconhelper.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

namespace {

QString pidText(quint32 pid)
{
    return pid == 0 ? QStringLiteral("—") : QString::number(pid);
}

QBrush brush(const char *colour)
{
    return QBrush(theme::fromHex(colour));
}

const char *stateColour(ServiceState state)
{
    switch (state) {
    case ServiceState::Running:
        return theme::success();
    case ServiceState::StartPending:
    case ServiceState::StopPending:
    case ServiceState::ContinuePending:
    case ServiceState::PausePending:
    case ServiceState::Paused:
        return theme::warning();
    default:
        return theme::textSecondary();
    }
}

const char *startTypeColour(ServiceStartType type)
{
    switch (type) {
    case ServiceStartType::Boot:
    case ServiceStartType::System:
        return theme::danger();
    case ServiceStartType::Auto:
    case ServiceStartType::AutoDelayed:
        return theme::success();
    case ServiceStartType::Disabled:
        return theme::warning();
    default:
        return theme::textSecondary();
    }
}

} // namespace

ServiceModel::ServiceModel(QObject *parent) : QAbstractTableModel(parent)
{}

int ServiceModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

int ServiceModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ServiceModel::stateToolTip(const ServiceItem &item)
{
    const QString path = item.binaryPath.isEmpty() ? tr("未读取到二进制路径") : untrustedText(item.binaryPath);
    switch (item.state) {
    case ServiceState::Stopped:
        return tr("已停止: 当前没有活动进程。\n路径: %1").arg(path);
    case ServiceState::StartPending:
    case ServiceState::ContinuePending:
        return tr("启动/恢复中: 服务控制管理器正在切换状态。\n路径: %1").arg(path);
    case ServiceState::StopPending:
    case ServiceState::PausePending:
        return tr("停止/暂停中: 服务控制管理器正在切换状态。\n路径: %1").arg(path);
    case ServiceState::Running:
        return tr("运行中: 当前有活动进程,PID %1。\n路径: %2").arg(pidText(item.pid), path);
    case ServiceState::Paused:
        return tr("已暂停: 服务进程存在但工作被暂停。\n路径: %1").arg(path);
    case ServiceState::Unknown:
        return tr("未知状态: 当前状态无法从 SCM 完整读取。\n路径: %1").arg(path);
    }
    return path;
}

QString ServiceModel::startTypeToolTip(ServiceStartType type)
{
    switch (type) {
    case ServiceStartType::Boot:
        return tr("引导: 系统启动早期加载的驱动,不建议从应用内修改。");
    case ServiceStartType::System:
        return tr("系统: IO 子系统加载的驱动,不建议从应用内修改。");
    case ServiceStartType::Auto:
        return tr("自动: Windows 启动时自动运行。");
    case ServiceStartType::AutoDelayed:
        return tr("自动(延迟): 系统启动后延迟自动运行。");
    case ServiceStartType::Manual:
        return tr("手动: 由系统、应用或用户按需启动。");
    case ServiceStartType::Disabled:
        return tr("已禁用: 不会自动启动,依赖功能可能不可用。");
    case ServiceStartType::Unknown:
        return tr("未知: 当前启动类型无法从 SCM 完整读取。");
    }
    return QString();
}

QVariant ServiceModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return {};
    const ServiceItem &item = m_items.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case Name:
            return visibleMarks(item.name);
        case DisplayName:
            return visibleMarks(item.displayName);
        case State:
            return serviceStateLabel(item.state);
        case StartType:
            return serviceStartTypeLabel(item.startType);
        case Pid:
            return pidText(item.pid);
        default:
            return {};
        }
    case Qt::EditRole:
        switch (column) {
        case Name:
            return item.name;
        case DisplayName:
            return item.displayName;
        case State:
            return static_cast<int>(item.state);
        case StartType:
            return static_cast<int>(item.startType);
        case Pid:
            return static_cast<uint>(item.pid);
        default:
            return {};
        }
    case Qt::ToolTipRole:
        switch (column) {
        case Name:
            return plainToolTip(untrustedText(item.name));
        case DisplayName:
            return plainToolTip(untrustedText(item.description.isEmpty() ? item.displayName : item.description));
        case State:
            return plainToolTip(stateToolTip(item));
        case StartType:
            return startTypeToolTip(item.startType);
        default:
            return {};
        }
    case Qt::ForegroundRole:
        if (column == State)
            return brush(stateColour(item.state));
        if (column == StartType)
            return brush(startTypeColour(item.startType));
        return {};
    case Qt::TextAlignmentRole:
        if (column == State || column == StartType || column == Pid)
            return static_cast<unsigned int>(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    case Qt::DecorationRole: {
        if (column != Name)
            return {};
        const bool inactive = item.state == ServiceState::Stopped || item.state == ServiceState::Unknown;
        QIcon &icon = inactive ? m_inactiveIcon : m_activeIcon;
        if (icon.isNull())
            icon = utils::IconHelper::icon(QStringLiteral("app/settings.svg"),
                                           theme::fromHex(inactive ? theme::textSecondary() : theme::slate600()), 16);
        return icon;
    }
    default:
        return {};
    }
}

QVariant ServiceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Name:
        return tr("服务名");
    case DisplayName:
        return tr("显示名");
    case State:
        return tr("状态");
    case StartType:
        return tr("启动类型");
    case Pid:
        return tr("PID");
    default:
        return {};
    }
}

void ServiceModel::setItems(const QList<ServiceItem> &items)
{
    beginResetModel();
    m_items = items;
    m_activeIcon = QIcon();
    m_inactiveIcon = QIcon();
    endResetModel();
}

void ServiceModel::clearAll()
{
    beginResetModel();
    m_items.clear();
    endResetModel();
}

int ServiceModel::rowOf(const QString &name) const
{
    for (int row = 0; row < m_items.size(); ++row)
        if (m_items.at(row).name.compare(name, Qt::CaseInsensitive) == 0)
            return row;
    return -1;
}

const ServiceItem &ServiceModel::at(int row) const
{
    static const ServiceItem none;
    if (row < 0 || row >= m_items.size())
        return none;
    return m_items.at(row);
}

int ServiceModel::runningCount() const
{
    int running = 0;
    for (const ServiceItem &item : m_items)
        if (item.state == ServiceState::Running)
            ++running;
    return running;
}

} // namespace kelvoranth
