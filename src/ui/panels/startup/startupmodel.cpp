/*
 * Holds one listing of startup entries and computes each cell from its entry when asked. Signature
 * verdicts are not stored with the entries: the cells look them up by executable path in the
 * signature service's cache, so a finished verification needs signaturesChanged to make listeners
 * read them again. setItems replaces the listing as a whole; a switch request goes out as a
 * signal, and its result comes back with a later listing.
 */
#include "ui/panels/startup/startupmodel.h"

#include <QBrush>

#include "base/untrustedtext.h"
#include "inventory/signatureservice.h"
#include "ui/panels/startup/startuptexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

namespace {

QBrush brush(const char *colour)
{
    return QBrush(theme::fromHex(colour));
}

} // namespace

StartupModel::StartupModel(QObject *parent) : QAbstractTableModel(parent)
{}

int StartupModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a cell asked for its children has none, or a tree walk would find the
    // whole list again under every cell.
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

int StartupModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant StartupModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return {};
    const StartupItem &item = m_items.at(index.row());
    const int column = index.column();
    const SignatureService &signatures = Singleton<SignatureService>::instance();
    // A lambda, so the cache is asked only by the cells that show, colour or sort by the
    // signature.
    const auto state = [&] { return signatures.cached(item.exePath); };
    // Any source but the current user's gets the warning colour.
    const bool machine = item.source != StartupSource::CurrentUser;

    switch (role) {
    case Qt::CheckStateRole:
        if (column == Enabled)
            return item.enabled ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::DisplayRole:
        switch (column) {
        case Source:
            return item.sourceLabel();
        case Name:
            return visibleMarks(item.name);
        case Command:
            return visibleMarks(item.command);
        case Signature:
            return startuppage::signatureLabel(state());
        case ExePath:
            return item.exePath.isEmpty() ? QStringLiteral("—") : visibleMarks(item.exePath);
        default:
            return {};
        }
    case Qt::ToolTipRole:
        switch (column) {
        case Enabled:
            return item.enabled ? tr("已启用 — 点击禁用") : tr("已禁用 — 点击启用");
        case Source:
            return plainToolTip(startuppage::sourceToolTip(item));
        case Command:
            return plainToolTip(untrustedText(item.command));
        case Signature: {
            const SignatureStatus current = state();
            // The signer is looked up only for the two verdicts whose names the page's verify job
            // fetches; other states pass an empty name.
            return plainToolTip(startuppage::signatureToolTip(current, current == SignatureStatus::Trusted ||
                                                                               current == SignatureStatus::Untrusted
                                                                           ? signatures.cachedSigner(item.exePath)
                                                                           : QString()));
        }
        case ExePath:
            return plainToolTip(untrustedText(item.exePath));
        default:
            return {};
        }
    case Qt::ForegroundRole:
        switch (column) {
        case Enabled:
            return brush(item.enabled ? theme::success() : theme::textSecondary());
        case Source:
            return brush(machine ? theme::warning() : theme::textSecondary());
        case Signature:
            switch (state()) {
            case SignatureStatus::Trusted:
                return brush(theme::success());
            case SignatureStatus::Untrusted:
                return brush(theme::danger());
            case SignatureStatus::Unsigned:
                return brush(theme::warning());
            default:
                return brush(theme::textSecondary());
            }
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        if (column == Enabled || column == Source || column == Signature)
            return static_cast<unsigned int>(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    case SortRole:
        switch (column) {
        case Enabled:
            return item.enabled ? 1 : 0;
        case Source:
            return item.sourceLabel().toCaseFolded();
        // The key is the raw name, not the text on display. Folding puts "adobe" before "Zoom",
        // where plain code order has Z (90) ahead of a (97).
        case Name:
            return item.name.toCaseFolded();
        case Command:
            return item.command.toCaseFolded();
        case Signature:
            return static_cast<int>(state());
        case ExePath:
            return item.exePath.toCaseFolded();
        default:
            return {};
        }
    default:
        return {};
    }
}

bool StartupModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != Enabled || role != Qt::CheckStateRole || index.row() < 0 ||
        index.row() >= m_items.size())
        return false;
    // Only a full check means on: PartiallyChecked (1) is read as off, like Unchecked (0).
    const bool wanted = value.toInt() == Qt::Checked;
    // A copy, not a reference: a slot may call setItems during the emit and replace the list a
    // reference would point into.
    const StartupItem item = m_items.at(index.row());
    if (wanted == item.enabled)
        return false;
    emit toggleEnabledRequested(index.row(), item, wanted);
    // True says the request went out, not that the entry changed, hence no dataChanged here.
    return true;
}

QVariant StartupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Enabled:
        return tr("启用");
    case Source:
        return tr("来源");
    case Name:
        return tr("名称");
    case Command:
        return tr("命令");
    case Signature:
        return tr("签名");
    case ExePath:
        return tr("可执行文件");
    default:
        return {};
    }
}

Qt::ItemFlags StartupModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags base = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == Enabled)
        base |= Qt::ItemIsUserCheckable;
    return base;
}

void StartupModel::setItems(const QList<StartupItem> &items)
{
    // Row numbers from before the reset may name other entries after it; the page finds its
    // selection again by category, source and name.
    beginResetModel();
    m_items = items;
    endResetModel();
}

void StartupModel::clearAll()
{
    setItems({});
}

const StartupItem &StartupModel::at(int row) const
{
    // Static, because the caller gets a reference that must outlive the call. One into m_items
    // lasts only until the next setItems.
    static const StartupItem none;
    if (row < 0 || row >= m_items.size())
        return none;
    return m_items.at(row);
}

void StartupModel::signaturesChanged()
{
    // Without rows the last index below would be asked for row -1 and come out invalid.
    if (m_items.isEmpty())
        return;
    emit dataChanged(index(0, Signature), index(rowCount() - 1, Signature),
                     {Qt::DisplayRole, Qt::ToolTipRole, Qt::ForegroundRole, SortRole});
}

} // namespace kelvoranth
