/*
 * Two parallel lists hold the table: `rows` has the process records and `checkStates` one tick for
 * each, so both are replaced or emptied together inside a model reset. data() reads both on
 * request, while setData() and setAllChecked() change only ticks. A change is stored before
 * checkedCountChanged goes out, because the page answers that signal by reading rowCount() and
 * checkedCount() back for its title and buttons. checkedPids() and checkedProcesses() pair the
 * lists by row number.
 */
#include "ui/panels/unlocker/processtablemodel.h"

#include <QBrush>
#include <QFileInfo>
#include <QFont>

#include <algorithm>

#include "base/untrustedtext.h"
#include "ui/theme/theme.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

namespace {

// The image path may use either separator; the file name is what follows the last.
QString fileNameOf(const QString &path)
{
    // QFileInfo splits at a backslash only on Windows, so each one is made a slash first:
    // "C:\Tools\app.exe" gives "app.exe". A path that ends in a separator gives an empty name.
    QString native = path;
    native.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QFileInfo(native).fileName();
}

} // namespace

ProcessTableModel::ProcessTableModel(QObject *parent) : QAbstractTableModel(parent)
{}

int ProcessTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int ProcessTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProcessTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size())
        return {};
    const ProcessInfo &process = rows.at(index.row());
    const int column = index.column();
    // A row without an entry in `checkStates` reads as unticked instead of indexing past the
    // list's end.
    const bool ticked = index.row() < checkStates.size() && checkStates.at(index.row());
    switch (role) {
    case Qt::CheckStateRole:
        if (column == CheckColumn)
            return ticked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::DisplayRole:
        switch (column) {
        case PidColumn:
            return process.pid;
        case NameColumn:
            return process.appName.isEmpty() ? tr("(未命名)") : visibleMarks(process.appName);
        case ImageColumn:
            return process.imagePath.isEmpty() ? QStringLiteral("—") : visibleMarks(fileNameOf(process.imagePath));
        case RightsColumn:
            return process.needsAdmin ? tr("需管理员") : QStringLiteral("●");
        default:
            return {};
        }
    case Qt::AccessibleTextRole:
        // Symbols a screen reader would read out as "black circle" or "dash" are words here.
        if (column == RightsColumn)
            return process.needsAdmin ? tr("需管理员") : tr("无需管理员");
        if (column == ImageColumn && process.imagePath.isEmpty())
            return tr("路径不可访问");
        return {};
    case Qt::ToolTipRole:
        switch (column) {
        case CheckColumn:
            return ticked ? tr("已选择: 执行解锁操作时会处理此进程") : tr("跳过: 执行解锁操作时不会处理此进程");
        case PidColumn:
            return tr("PID: %1").arg(process.pid);
        case NameColumn:
            // A service's tip names both even when the application name is empty; without a
            // service, an empty name gives no tip.
            if (!process.serviceShortName.isEmpty())
                return plainToolTip(
                    tr("%1 (服务: %2)").arg(untrustedText(process.appName), untrustedText(process.serviceShortName)));
            return process.appName.isEmpty() ? QString() : plainToolTip(untrustedText(process.appName));
        case ImageColumn:
            return process.imagePath.isEmpty() ? tr("路径不可访问 (可能需要管理员权限)")
                                               : plainToolTip(untrustedText(process.imagePath));
        case RightsColumn:
            return process.needsAdmin ? tr("结束此进程需要管理员权限,请右键以管理员重启 KelvoRanth") : QString();
        default:
            return {};
        }
    case Qt::ForegroundRole:
        if (column == RightsColumn)
            return QBrush(theme::fromHex(process.needsAdmin ? theme::warning() : theme::success()));
        if (column == NameColumn && process.needsAdmin)
            return QBrush(theme::fromHex(theme::warning()));
        return {};
    case Qt::FontRole:
        if (column == RightsColumn && !process.needsAdmin) {
            QFont font;
            font.setPointSize(14);
            return font;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (column == CheckColumn)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

bool ProcessTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Everything but a tick in the tick column is refused, so the records cannot be edited through
    // a view.
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != CheckColumn ||
        index.row() >= checkStates.size())
        return false;
    // Only a full tick counts; a partial state unticks the row.
    const bool ticked = value.toInt() == Qt::Checked;
    // The wanted state is already there, which counts as success; no signal goes out, so the page
    // does not rewrite its status line for nothing.
    if (checkStates.at(index.row()) == ticked)
        return true;
    checkStates[index.row()] = ticked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emitCheckedCount();
    return true;
}

QVariant ProcessTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    switch (section) {
    case CheckColumn:
        // No title over the ticks; a screen reader names the column.
        return role == Qt::AccessibleTextRole ? tr("勾选") : QString();
    case PidColumn:
        return QStringLiteral("PID");
    case NameColumn:
        return tr("进程");
    case ImageColumn:
        return tr("可执行文件");
    case RightsColumn:
        return tr("权限");
    default:
        return {};
    }
}

Qt::ItemFlags ProcessTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() == CheckColumn)
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

void ProcessTableModel::setProcesses(const QList<ProcessInfo> &processes)
{
    beginResetModel();
    rows = processes;
    // The ticks must be in place before endResetModel(), when views start reading again; three
    // processes give three true entries.
    checkStates = QList<bool>(processes.size(), true);
    endResetModel();
    // Sent for an empty list too, with 0. The page's onProcessesUpdated() writes its own title and
    // status after this call, over the ones the signal sets.
    emitCheckedCount();
}

void ProcessTableModel::clearAll()
{
    // An already empty table sends no signal, so a caller that needs its buttons refreshed does it
    // itself, as the page's removeChip() does.
    if (rows.isEmpty())
        return;
    beginResetModel();
    rows.clear();
    checkStates.clear();
    endResetModel();
    emit checkedCountChanged(0);
}

void ProcessTableModel::setAllChecked(bool checked)
{
    // With no rows, the last index below would be row -1.
    if (checkStates.isEmpty())
        return;
    for (bool &state : checkStates)
        state = checked;
    // One range covers all the ticks: rows 0 to 4 for five processes. The page passes
    // checkedCount() < rowCount(), so with 2 of 5 ticked all become ticked, and with 5 of 5 all
    // are unticked.
    emit dataChanged(index(0, CheckColumn), index(static_cast<int>(checkStates.size()) - 1, CheckColumn),
                     {Qt::CheckStateRole});
    emitCheckedCount();
}

QList<quint32> ProcessTableModel::checkedPids() const
{
    QList<quint32> pids;
    for (int row = 0; row < rows.size() && row < checkStates.size(); ++row) {
        if (checkStates.at(row))
            pids.append(rows.at(row).pid);
    }
    return pids;
}

QList<ProcessInfo> ProcessTableModel::checkedProcesses() const
{
    QList<ProcessInfo> ticked;
    for (int row = 0; row < rows.size() && row < checkStates.size(); ++row) {
        if (checkStates.at(row))
            ticked.append(rows.at(row));
    }
    return ticked;
}

int ProcessTableModel::checkedCount() const
{
    // Counted afresh at each call, so there is no stored total to keep in step with the ticks.
    return static_cast<int>(std::count(checkStates.cbegin(), checkStates.cend(), true));
}

const ProcessInfo &ProcessTableModel::at(int row) const
{
    // Static, because the caller gets a reference that must outlive the call. A reference into
    // `rows` is good only until setProcesses() or clearAll() replaces the list.
    static const ProcessInfo none;
    if (row < 0 || row >= rows.size())
        return none;
    return rows.at(row);
}

void ProcessTableModel::emitCheckedCount()
{
    emit checkedCountChanged(checkedCount());
}

} // namespace kelvoranth

#include "moc_processtablemodel.cpp"
