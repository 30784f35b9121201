#include "ui/panels/uninstaller/uninstallmodel.h"

#include <QBrush>

#include "base/untrustedtext.h"
#include "ui/panels/uninstaller/uninstalltexts.h"
#include "ui/theme/theme.h"

namespace kelvoranth {

namespace {

const QString kDash = QStringLiteral("—");

QString orDash(const QString &value)
{
    return value.isEmpty() ? kDash : visibleMarks(value);
}

QBrush brush(const char *colour)
{
    return QBrush(theme::fromHex(colour));
}

const char *adviceColour(AdviceLevel level)
{
    switch (level) {
    case AdviceLevel::Removable:
        return theme::success();
    case AdviceLevel::NotRecommended:
        return theme::danger();
    case AdviceLevel::Caution:
        break;
    }
    return theme::warning();
}

const char *verdictColour(const QString &verdict)
{
    if (verdict.contains(QStringLiteral("可卸")))
        return theme::success();
    if (verdict.contains(QStringLiteral("勿动")) || verdict.contains(QStringLiteral("保留")))
        return theme::danger();
    return theme::warning();
}

const char *sizeColour(qint64 kb)
{
    if (kb >= 1048576)
        return theme::danger();
    if (kb >= 102400)
        return theme::warning();
    return nullptr;
}

} // namespace

UninstallModel::UninstallModel(QObject *parent) : QAbstractTableModel(parent)
{}

int UninstallModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(entries.size());
}

int UninstallModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant UninstallModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= entries.size())
        return {};
    const UninstallEntry &entry = entries.at(index.row());
    const AiReview &review = aiReviewAt(index.row());
    const auto state = static_cast<AiReviewState>(review.state);
    const int column = index.column();

    if (role == SortRole) {
        if (column == Size)
            return QVariant::fromValue<qint64>(entry.estimatedSizeKB);
        return data(index, Qt::DisplayRole).toString().toCaseFolded();
    }
    if (role == Qt::TextAlignmentRole) {
        if (column == Size || column == Advice || column == Review)
            return QVariant::fromValue<int>(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }

    switch (column) {
    case Name:
        if (role == Qt::DisplayRole)
            return visibleMarks(entry.displayName);
        if (role == Qt::ToolTipRole)
            return uninstallpage::plainToolTip(uninstallpage::sourceLabel(entry.source) + QStringLiteral(" · ") +
                                               visibleMarks(entry.keyName));
        break;
    case Version:
        if (role == Qt::DisplayRole)
            return orDash(entry.displayVersion);
        break;
    case Publisher:
        if (role == Qt::DisplayRole)
            return orDash(entry.publisher);
        break;
    case Size:
        if (role == Qt::DisplayRole)
            return entry.sizeDisplay();
        if (role == Qt::ForegroundRole) {
            if (const char *colour = sizeColour(entry.estimatedSizeKB))
                return brush(colour);
        }
        break;
    case Advice: {
        const AdviceLevel level = uninstallpage::adviceLevelFor(entry);
        if (role == Qt::DisplayRole)
            return uninstallpage::adviceLabel(level);
        if (role == Qt::ToolTipRole)
            return uninstallpage::adviceExplanation(level);
        if (role == Qt::ForegroundRole)
            return brush(adviceColour(level));
        break;
    }
    case Review:
        switch (state) {
        case AiReviewState::None:
            if (role == Qt::DisplayRole)
                return kDash;
            if (role == Qt::ToolTipRole)
                return tr("尚未复核 — 点「AI 复核」让 AI 给第二意见");
            if (role == Qt::ForegroundRole)
                return brush(theme::textMuted());
            break;
        case AiReviewState::Pending:
            if (role == Qt::DisplayRole)
                return QStringLiteral("复核中…");
            if (role == Qt::ToolTipRole)
                return tr("AI 复核中…");
            if (role == Qt::ForegroundRole)
                return brush(theme::textSecondary());
            break;
        case AiReviewState::Done:
            if (role == Qt::DisplayRole)
                return QStringLiteral("✦ %1").arg(visibleMarks(review.verdict));
            if (role == Qt::ToolTipRole)
                return uninstallpage::plainToolTip(
                    review.reason.isEmpty()
                        ? tr("AI 复核: %1").arg(visibleMarks(review.verdict))
                        : tr("AI 复核: %1 — %2").arg(visibleMarks(review.verdict), visibleMarks(review.reason)));
            if (role == Qt::ForegroundRole)
                return brush(verdictColour(review.verdict));
            break;
        case AiReviewState::Failed:
            if (role == Qt::DisplayRole)
                return QStringLiteral("复核失败");
            if (role == Qt::ToolTipRole)
                return uninstallpage::plainToolTip(visibleMarks(review.reason));
            if (role == Qt::ForegroundRole)
                return brush(theme::danger());
            break;
        }
        break;
    case Location:
        if (role == Qt::DisplayRole)
            return orDash(entry.installLocation);
        if (role == Qt::ToolTipRole)
            return uninstallpage::plainToolTip(visibleMarks(entry.installLocation));
        break;
    default:
        break;
    }
    return {};
}

QVariant UninstallModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    static const char *const kTitles[] = {"软件名称", "版本", "发布者", "大小", "建议", "AI 复核", "安装路径"};
    return QString::fromUtf8(kTitles[section]);
}

void UninstallModel::setEntries(const QList<UninstallEntry> &list)
{
    beginResetModel();
    entries = list;
    reviews = QList<AiReview>(list.size());
    endResetModel();
}

void UninstallModel::clearAll()
{
    beginResetModel();
    entries.clear();
    reviews.clear();
    endResetModel();
}

const UninstallEntry &UninstallModel::at(int row) const
{
    static const UninstallEntry empty;
    return row >= 0 && row < entries.size() ? entries.at(row) : empty;
}

const UninstallModel::AiReview &UninstallModel::aiReviewAt(int row) const
{
    static const AiReview none;
    return row >= 0 && row < reviews.size() ? reviews.at(row) : none;
}

int UninstallModel::rowForId(const QString &id) const
{
    for (int row = 0; row < entries.size(); ++row)
        if (entryId(entries.at(row)) == id)
            return row;
    return -1;
}

QString UninstallModel::entryId(const UninstallEntry &entry)
{
    return uninstallpage::entryId(entry);
}

bool UninstallModel::isSystemComponent(const UninstallEntry &entry)
{
    return uninstallpage::adviceLevelFor(entry) == AdviceLevel::NotRecommended;
}

QString UninstallModel::aiAdviceFor(const UninstallEntry &entry)
{
    return uninstallpage::adviceLabel(uninstallpage::adviceLevelFor(entry));
}

void UninstallModel::reviewChanged(int row)
{
    const QModelIndex cell = index(row, Review);
    emit dataChanged(cell, cell, {});
}

void UninstallModel::markAiPending(const QStringList &ids)
{
    for (const QString &id : ids) {
        const int row = rowForId(id);
        if (row < 0 || row >= reviews.size())
            continue;
        reviews[row] = AiReview{static_cast<int>(AiReviewState::Pending), QString(), QString()};
        reviewChanged(row);
    }
}

void UninstallModel::applyAiResult(const QString &id, const QString &verdict, const QString &reason)
{
    const int row = rowForId(id);
    if (row < 0 || row >= reviews.size())
        return;
    reviews[row] = AiReview{static_cast<int>(AiReviewState::Done), verdict, reason};
    reviewChanged(row);
}

void UninstallModel::markAiFailed(const QString &id, const QString &message)
{
    const int row = rowForId(id);
    if (row < 0 || row >= reviews.size())
        return;
    reviews[row].state = static_cast<int>(AiReviewState::Failed);
    reviews[row].reason = message;
    reviewChanged(row);
}

} // namespace kelvoranth
