/*
 * Keeps the scan's categories, their ticks and their AI reviews in three parallel lists, where one
 * index means the same row in all of them. A scan's results replace all three at once, and
 * removing a category takes the same row out of each. Reviews are addressed by category id,
 * because a row number can shift between a request and its answer, and they go from pending to
 * done or failed. Changes to ticks or to the set of rows end in checkStateChanged, after the view
 * has been told, so a listener reads finished state.
 */
#include "ui/panels/junkclean/junkmodel.h"

#include <QBrush>

#include "base/untrustedtext.h"
#include "ui/panels/junkclean/junktexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

namespace {

QBrush brushOf(const char *colour)
{
    return QBrush(theme::fromHex(colour));
}

} // namespace

JunkModel::JunkModel(QObject *parent) : QAbstractTableModel(parent)
{}

// The table is flat: a valid parent is a cell, and cells have no children.
int JunkModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

int JunkModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant JunkModel::data(const QModelIndex &index, int role) const
{
    // This one check covers the ticks and reviews too, since all three lists have the same length.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size() || index.column() < 0 ||
        index.column() >= ColumnCount)
        return {};
    const JunkItem &item = m_items.at(index.row());
    const AiReview &review = m_reviews.at(index.row());
    const int column = index.column();

    // 2 and 0 are the values of Qt::Checked and Qt::Unchecked. The other columns return an invalid
    // value, which keeps a checkbox from being drawn there.
    if (role == Qt::CheckStateRole)
        return column == Name ? QVariant(m_checks.at(index.row()) ? 2 : 0) : QVariant();
    // Relies on the order of the Column enum: Size and all columns after it are set here, the
    // three before it keep the view's default.
    if (role == Qt::TextAlignmentRole)
        return column >= Size ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter)) : QVariant();
    if (role == Qt::ForegroundRole) {
        if (column == Advice)
            return brushOf(junkpage::safetyColour(item.safety));
        if (column == Review) {
            // Null stands for an unknown state and leaves the cell in the view's default colour.
            const char *colour = junkpage::reviewColour(review.state, review.verdict);
            return colour ? QVariant(brushOf(colour)) : QVariant();
        }
        return {};
    }
    // Sorting by the display texts would go wrong: as text, "1.00 GB" comes before "900 MB".
    if (role == SortRole) {
        switch (column) {
        case Name:
            return item.name.toCaseFolded();
        case Group:
            return static_cast<int>(item.group);
        case Description:
            return item.description.toCaseFolded();
        case Size:
            return item.totalBytes;
        case Files:
            return item.fileCount;
        case Advice:
            return static_cast<int>(item.safety);
        case Review:
            return review.state;
        }
        return {};
    }
    if (role == Qt::DisplayRole) {
        switch (column) {
        case Name:
            return item.name;
        case Group:
            return junkpage::groupLabel(item.group);
        case Description:
            return item.description;
        case Size:
            return junkpage::sizeText(item.totalBytes);
        case Files:
            return tr("%1 项").arg(item.fileCount);
        case Advice:
            return junkpage::safetyLabel(item.safety);
        case Review: {
            // The verdict came from the AI model: shown with its hidden marks made visible.
            const QString text = junkpage::reviewText(review.state, visibleMarks(review.verdict));
            return text.isNull() ? QVariant() : QVariant(text);
        }
        }
        return {};
    }
    if (role == Qt::ToolTipRole) {
        switch (column) {
        case Name:
        case Description:
            return item.description;
        case Group:
            return junkpage::groupLabel(item.group);
        case Size:
            return tr("可释放 %1 bytes").arg(item.totalBytes);
        case Files:
            return tr("共 %1 个文件").arg(item.fileCount);
        case Advice:
            return junkpage::safetyAdvice(item.safety);
        case Review: {
            // Verdicts, reasons and failure texts come from the AI model or its server. Set into
            // the page's own line they are isolated; standing alone they only show their marks.
            if (review.state == static_cast<int>(junkpage::AiReviewState::Failed))
                return plainToolTip(visibleMarks(review.reason));
            // Emptiness is tested before the text is wrapped, so a missing reason stays empty and
            // reviewToolTip picks the form without a dash.
            const QString reason = review.reason.isEmpty() ? QString() : untrustedText(review.reason);
            const QString text = junkpage::reviewToolTip(review.state, untrustedText(review.verdict), reason);
            return text.isNull() ? QVariant() : QVariant(plainToolTip(text));
        }
        }
    }
    return {};
}

// Accepts ticks in the Name column and refuses everything else. Setting the value a row already
// has counts as success but sends no signal, so listeners don't recount for nothing.
bool JunkModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != Name || index.row() < 0 ||
        index.row() >= m_checks.size())
        return false;
    // A partial check (1) counts as unticked.
    const bool checked = value.toInt() == 2;
    if (m_checks.at(index.row()) == checked)
        return true;
    m_checks[index.row()] = checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit checkStateChanged();
    return true;
}

QVariant JunkModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Name:
        return tr("清理项");
    case Group:
        return tr("分组");
    case Description:
        return tr("说明");
    case Size:
        return tr("可释放");
    case Files:
        return tr("文件数");
    case Advice:
        return tr("建议");
    case Review:
        return tr("AI 复核");
    }
    return {};
}

// The view's delegate toggles a checkbox only if the cell carries this flag; CheckStateRole alone
// would draw a box that ignores clicks.
Qt::ItemFlags JunkModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == Name)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// Replaces all rows inside one reset, so views drop their old indexes and the selection. resize()
// may keep ticks of the previous scan, but the loop then writes every entry; the reviews are built
// anew for the same reason.
void JunkModel::setItems(const QList<JunkItem> &items)
{
    beginResetModel();
    m_items = items;
    m_checks.resize(m_items.size());
    m_reviews = QList<AiReview>(m_items.size());
    for (qsizetype row = 0; row < m_items.size(); ++row)
        m_checks[row] = m_items.at(row).safety == JunkSafety::Safe;
    endResetModel();
    emit checkStateChanged();
}

void JunkModel::clearAll()
{
    beginResetModel();
    m_items.clear();
    m_checks.clear();
    m_reviews.clear();
    endResetModel();
    emit checkStateChanged();
}

// Needs at least one row: with none, the last index would be row -1 and invalid. Both callers
// return early on an empty table.
void JunkModel::checksChanged()
{
    emit dataChanged(index(0, Name), index(rowCount() - 1, Name), {Qt::CheckStateRole});
    emit checkStateChanged();
}

void JunkModel::setAllChecked(bool checked)
{
    if (m_items.isEmpty())
        return;
    for (bool &check : m_checks)
        check = checked;
    checksChanged();
}

void JunkModel::checkSafeOnly()
{
    if (m_items.isEmpty())
        return;
    for (qsizetype row = 0; row < m_items.size(); ++row)
        m_checks[row] = m_items.at(row).safety == JunkSafety::Safe;
    checksChanged();
}

// Returns copies in row order, so the caller's list stays usable after rows are removed or
// replaced.
QList<JunkItem> JunkModel::checkedItems() const
{
    QList<JunkItem> checked;
    for (qsizetype row = 0; row < m_items.size(); ++row)
        if (m_checks.at(row))
            checked.append(m_items.at(row));
    return checked;
}

int JunkModel::checkedCount() const
{
    return static_cast<int>(m_checks.count(true));
}

qint64 JunkModel::checkedBytes() const
{
    qint64 sum = 0;
    for (qsizetype row = 0; row < m_items.size(); ++row)
        if (m_checks.at(row))
            sum += m_items.at(row).totalBytes;
    return sum;
}

qint64 JunkModel::totalBytes() const
{
    qint64 sum = 0;
    for (const JunkItem &item : m_items)
        sum += item.totalBytes;
    return sum;
}

// A row out of range gives a shared empty item, whose empty id callers can test. The reference
// points into the list, so copy the item before anything changes the rows.
const JunkItem &JunkModel::at(int row) const
{
    static const JunkItem empty;
    return row >= 0 && row < m_items.size() ? m_items.at(row) : empty;
}

const JunkModel::AiReview &JunkModel::aiReviewAt(int row) const
{
    static const AiReview empty;
    return row >= 0 && row < m_reviews.size() ? m_reviews.at(row) : empty;
}

bool JunkModel::isChecked(int row) const
{
    return row >= 0 && row < m_checks.size() && m_checks.at(row);
}

QString JunkModel::categoryIdAt(int row) const
{
    return at(row).id;
}

// A linear search for the exact id. With duplicate ids the first row is found and the later ones
// can't be reached by id.
int JunkModel::rowForId(const QString &id) const
{
    for (qsizetype row = 0; row < m_items.size(); ++row)
        if (m_items.at(row).id == id)
            return static_cast<int>(row);
    return -1;
}

// Looks the row up afresh for each call, since every removal moves the rows below: after row 1 of
// 4 goes, the old row 2 is row 1. All three lists must shrink between begin and end, or ticks and
// reviews would slide onto other categories.
bool JunkModel::removeByCategoryId(const QString &id)
{
    const int row = rowForId(id);
    if (row < 0)
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    m_items.removeAt(row);
    m_checks.removeAt(row);
    m_reviews.removeAt(row);
    endRemoveRows();
    emit checkStateChanged();
    return true;
}

// An empty role list means that all roles changed, which is right here: a new state alters text,
// colour, tooltip and sort value together.
void JunkModel::reviewChanged(int row)
{
    emit dataChanged(index(row, Review), index(row, Review), {});
}

void JunkModel::markAiPending(const QStringList &ids)
{
    for (const QString &id : ids) {
        const int row = rowForId(id);
        if (row < 0)
            continue;
        // A fresh entry, so verdict and reason of an earlier review don't show up again if this
        // one fails.
        m_reviews[row] = AiReview{static_cast<int>(junkpage::AiReviewState::Pending), QString(), QString()};
        reviewChanged(row);
    }
}

void JunkModel::applyAiResult(const QString &id, const QString &verdict, const QString &reason)
{
    // The category may have been cleaned away while the model was answering; its result is then
    // dropped.
    const int row = rowForId(id);
    if (row < 0)
        return;
    m_reviews[row] = AiReview{static_cast<int>(junkpage::AiReviewState::Done), verdict, reason};
    reviewChanged(row);
}

void JunkModel::markAiFailed(const QString &id, const QString &text)
{
    const int row = rowForId(id);
    if (row < 0)
        return;
    // The verdict field is left as it is. That is harmless, because the texts of the failed state
    // use the reason or a fixed label.
    m_reviews[row].state = static_cast<int>(junkpage::AiReviewState::Failed);
    m_reviews[row].reason = text;
    reviewChanged(row);
}

} // namespace kelvoranth
