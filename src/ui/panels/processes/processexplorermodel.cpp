#include "ui/panels/processes/processexplorermodel.h"

#include <QFileIconProvider>
#include <QFileInfo>

#include "base/untrustedtext.h"
#include "inventory/signatureservice.h"
#include "ui/panels/processes/processtexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/pathtext.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

namespace {

const QString kGenericKey = QStringLiteral("__generic__");

SignatureService &signatures()
{
    return Singleton<SignatureService>::instance();
}

QString memoryText(quint64 bytes)
{
    ProcessSnapshot sized;
    sized.workingSetBytes = bytes;
    return sized.memoryDisplay();
}

bool sameProcess(const ProcessSnapshot &a, const ProcessSnapshot &b)
{
    return a.pid == b.pid && a.name == b.name && a.exePath == b.exePath;
}

bool sameFigures(const ProcessSnapshot &a, const ProcessSnapshot &b)
{
    return a.parentPid == b.parentPid && a.workingSetBytes == b.workingSetBytes && a.privateBytes == b.privateBytes &&
           a.cpuPercent == b.cpuPercent;
}

} // namespace

ProcessExplorerModel::ProcessExplorerModel(QObject *parent) : QAbstractTableModel(parent)
{}

int ProcessExplorerModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ProcessExplorerModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProcessExplorerModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Name:
        return tr("进程名");
    case Pid:
        return QStringLiteral("PID");
    case Cpu:
        return QStringLiteral("CPU%");
    case Memory:
        return tr("内存");
    case Commit:
        return tr("提交内存");
    case Signature:
        return tr("签名");
    case Path:
        return tr("可执行路径");
    default:
        return {};
    }
}

QVariant ProcessExplorerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= m_rows.size() ||
        index.column() < 0 || index.column() >= ColumnCount)
        return {};
    const ProcessSnapshot &p = m_rows.at(index.row());
    const int column = index.column();

    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case Name:
            // Names and paths come from other programs: their hidden characters show.
            return visibleMarks(p.name);
        case Pid:
            return QString::number(p.pid);
        case Cpu:
            return processpage::cpuText(p.cpuPercent);
        case Memory:
            return memoryText(p.workingSetBytes);
        case Commit:
            return memoryText(p.privateBytes);
        case Signature:
            return processpage::signatureText(signatures().cached(p.exePath));
        case Path:
            return p.exePath.isEmpty() ? QStringLiteral("—") : visibleMarks(pathtext::shownPath(p.exePath));
        }
        break;
    case Qt::DecorationRole:
        if (column == Name)
            return iconForProcess(p);
        break;
    case Qt::ToolTipRole:
        switch (column) {
        case Cpu:
            if (p.cpuPercent < 0)
                return tr("采样建立中 / 受保护进程 — 采样刷新后更新");
            break;
        case Commit:
            return tr("提交内存(PrivateUsage) — 该进程已向系统申请、获得承诺的私有虚拟内存。\n"
                      "按此列排序可看谁「承诺」占用最多。注意: 这是承诺量, 非物理占用, 也无法「清理」——"
                      "要降低只能关掉该进程或等它自己释放。");
        case Signature:
            return plainToolTip(
                processpage::signatureToolTip(signatures().cached(p.exePath), signatures().cachedSigner(p.exePath)));
        case Path:
            return p.exePath.isEmpty() ? tr("受保护进程 / 无权限读取可执行路径")
                                       : plainToolTip(visibleMarks(pathtext::shownPath(p.exePath)));
        }
        break;
    case Qt::ForegroundRole:
        if (column == Cpu) {
            if (p.cpuPercent >= 30)
                return QBrush(theme::fromHex(theme::danger()));
            if (p.cpuPercent >= 10)
                return QBrush(theme::fromHex(theme::warning()));
        } else if (column == Signature) {
            switch (signatures().cached(p.exePath)) {
            case SignatureStatus::Trusted:
                return QBrush(theme::fromHex(theme::success()));
            case SignatureStatus::Untrusted:
                return QBrush(theme::fromHex(theme::danger()));
            case SignatureStatus::Unsigned:
                return QBrush(theme::fromHex(theme::warning()));
            case SignatureStatus::NotChecked:
            case SignatureStatus::Unknown:
                return QBrush(theme::fromHex(theme::textSecondary()));
            }
        }
        break;
    case Qt::TextAlignmentRole:
        return static_cast<unsigned int>(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::EditRole:
    case SortRole:
        switch (column) {
        case Name:
            return p.name.toCaseFolded();
        case Pid:
            return p.pid;
        case Cpu:
            return p.cpuPercent;
        case Memory:
            return static_cast<qulonglong>(p.workingSetBytes);
        case Commit:
            return static_cast<qulonglong>(p.privateBytes);
        case Signature:
            return static_cast<int>(signatures().cached(p.exePath));
        case Path:
            return p.exePath.toCaseFolded();
        }
        break;
    default:
        break;
    }
    return {};
}

void ProcessExplorerModel::setProcesses(const QList<ProcessSnapshot> &processes)
{
    QHash<quint32, qsizetype> incoming;
    incoming.reserve(processes.size());
    for (qsizetype i = 0; i < processes.size(); ++i)
        incoming.insert(processes.at(i).pid, i);

    // Gone first, from the bottom, in runs of neighbouring rows.
    QList<bool> kept(processes.size(), false);
    for (int row = static_cast<int>(m_rows.size()) - 1; row >= 0;) {
        const auto found = incoming.constFind(m_rows.at(row).pid);
        if (found != incoming.constEnd() && sameProcess(m_rows.at(row), processes.at(*found))) {
            kept[*found] = true;
            --row;
            continue;
        }
        int first = row;
        while (first > 0) {
            const auto before = incoming.constFind(m_rows.at(first - 1).pid);
            if (before != incoming.constEnd() && sameProcess(m_rows.at(first - 1), processes.at(*before)))
                break;
            --first;
        }
        beginRemoveRows(QModelIndex(), first, row);
        m_rows.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }

    // Then the figures of the processes that stay, in runs of changed rows.
    int changedFrom = -1;
    const auto flush = [this, &changedFrom](int end) {
        if (changedFrom >= 0)
            emit dataChanged(index(changedFrom, 0), index(end, ColumnCount - 1));
        changedFrom = -1;
    };
    for (int row = 0; row < m_rows.size(); ++row) {
        const ProcessSnapshot &fresh = processes.at(incoming.value(m_rows.at(row).pid));
        if (sameFigures(m_rows.at(row), fresh)) {
            flush(row - 1);
            continue;
        }
        m_rows[row] = fresh;
        if (changedFrom < 0)
            changedFrom = row;
    }
    flush(static_cast<int>(m_rows.size()) - 1);

    // New processes last, in listing order.
    QList<ProcessSnapshot> added;
    for (qsizetype i = 0; i < processes.size(); ++i)
        if (!kept.at(i))
            added.append(processes.at(i));
    if (!added.isEmpty()) {
        const int first = static_cast<int>(m_rows.size());
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(added.size()) - 1);
        m_rows.append(added);
        endInsertRows();
    }
}

void ProcessExplorerModel::clearAll()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

const ProcessSnapshot &ProcessExplorerModel::at(int row) const
{
    static const ProcessSnapshot empty;
    if (row < 0 || row >= m_rows.size())
        return empty;
    return m_rows.at(row);
}

QIcon ProcessExplorerModel::iconForProcess(const ProcessSnapshot &process) const
{
    const QString key = process.exePath.isEmpty() ? kGenericKey : process.exePath;
    const auto found = m_iconCache.constFind(key);
    if (found != m_iconCache.constEnd())
        return *found;
    static QFileIconProvider provider;
    QIcon icon;
    if (!process.exePath.isEmpty())
        icon = provider.icon(QFileInfo(process.exePath));
    if (icon.isNull())
        icon = provider.icon(QAbstractFileIconProvider::File);
    m_iconCache.insert(key, icon);
    return icon;
}

void ProcessExplorerModel::signaturesChanged(int row)
{
    if (m_rows.isEmpty())
        return;
    const int first = row < 0 ? 0 : row;
    const int last = row < 0 ? static_cast<int>(m_rows.size()) - 1 : row;
    if (first >= m_rows.size() || last >= m_rows.size())
        return;
    emit dataChanged(index(first, Signature), index(last, Signature),
                     {Qt::DisplayRole, Qt::ToolTipRole, Qt::ForegroundRole, Qt::EditRole, SortRole});
}

} // namespace kelvoranth

#include "moc_processexplorermodel.cpp"
