#include "ui/panels/filecleanup/largefilepanel.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "base/untrustedtext.h"
#include "platform/deelevation.h"
#include "services/largefilescanner.h"
#include "ui/panels/filecleanup/filecleanuptexts.h"
#include "ui/panels/filecleanup/largefilemodel.h"
#include "ui/theme/theme.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/hovericonbutton.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/plaintext.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

using namespace filecleanup;

namespace {

constexpr int kTopCount = 500;

} // namespace

LargeFilePanel::LargeFilePanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("large-files-page"));
    setStyleSheet(pageframe::sheets().page);
    setupUi();
    // The figures of a finished scan follow its rows once the run has wound down.
    scan.setIdleHandler([this] { updateStatusLine(false); });
}

LargeFilePanel::~LargeFilePanel()
{
    scan.teardown();
}

// ---- layout ---------------------------------------------------------------------------------

void LargeFilePanel::setupUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 0, 24, 18);
    root->setSpacing(12);
    root->addWidget(new PanelHeader(tr("大文件查找"), tr("扫描磁盘 · 按大小排序 · 选中后可问 AI 详解"), this));
    root->addWidget(scanRow.build(this, "large",
                                  {{"≥ 10 MB", 10485760LL},
                                   {"≥ 50 MB", 52428800LL},
                                   {"≥ 100 MB", 104857600LL},
                                   {"≥ 500 MB", 524288000LL},
                                   {"≥ 1 GB", 1073741824LL}},
                                  1));
    scanRow.minimum->setAccessibleName(tr("最小文件大小"));
    connect(scanRow.start, &QPushButton::clicked, this, &LargeFilePanel::onStartScan);
    connect(scanRow.cancel, &QPushButton::clicked, this, &LargeFilePanel::onCancelScan);
    root->addWidget(buildFilterRow());
    root->addWidget(buildSummaryBar());
    model = new LargeFileModel(this);
    proxy = new LargeFileFilterProxy(this);
    proxy->setSourceModel(model);
    setupTable();
    root->addWidget(table, 1);
    root->addWidget(buildActionRow());
    applyToolTipFix(this);
}

QWidget *LargeFilePanel::buildFilterRow()
{
    QHBoxLayout *layout = nullptr;
    QWidget *row = pageframe::row(this, 8, &layout);
    searchEdit = pageframe::searchField(row, "large-search", tr("在结果中搜索文件名 / 路径..."));
    connect(searchEdit, &QLineEdit::textChanged, this, &LargeFilePanel::onSearchTextChanged);
    layout->addWidget(searchEdit, 1);
    adviceBox = new QComboBox(row);
    adviceBox->setObjectName(QStringLiteral("large-advice-filter"));
    adviceBox->setToolTip(tr("按规则建议筛选扫描结果"));
    adviceBox->addItem(tr("全部判断"), QString());
    for (int level : {Removable, Caution, NotRecommended})
        adviceBox->addItem(adviceLabel(level), adviceLabel(level));
    adviceBox->setStyleSheet(pageframe::sheets().comboBox);
    connect(adviceBox, &QComboBox::currentIndexChanged, this, &LargeFilePanel::onAdviceFilterChanged);
    layout->addWidget(adviceBox);
    return row;
}

QWidget *LargeFilePanel::buildSummaryBar()
{
    QHBoxLayout *layout = nullptr;
    QFrame *bar = pageframe::summaryStrip(this, "LargeFileSummaryBar", 18, &layout);
    summaryLabel = pageframe::stripLabel(tr("扫描准备就绪 · 完成后生成容量与 AI 清理摘要"), bar, "large-summary");
    layout->addWidget(summaryLabel, 1);
    layout->addWidget(pageframe::stripLabel(tr("绿色: 安全删 · 橙色: 谨慎删 · 红色: 不建议"), bar, "large-legend"));
    return bar;
}

void LargeFilePanel::setupTable()
{
    table = pageframe::dataTable(
        this, proxy, {"large-table", tr("大文件"), LargeFileModel::Size, Qt::DescendingOrder, {220, 90, 130, 92}});
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &LargeFilePanel::onSelectionChanged);
    // A new scan resets the list, and the selection model drops its selection without a word:
    // the buttons that act on the selected file follow it here (connected after the view's
    // selection model, so it has dropped it by then).
    connect(proxy, &QAbstractItemModel::modelReset, this, &LargeFilePanel::onSelectionChanged);
}

QWidget *LargeFilePanel::buildActionRow()
{
    // Seven buttons leave the two lines no room beside them at the window's usual width: the
    // lines stand above the buttons.
    auto *block = new QWidget(this);
    auto *blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(6);
    QHBoxLayout *linesLayout = nullptr;
    QWidget *lines = pageframe::row(block, 10, &linesLayout);
    QHBoxLayout *layout = nullptr;
    QWidget *row = pageframe::row(block, 10, &layout);
    blockLayout->addWidget(lines);
    blockLayout->addWidget(row);
    linesLayout->addWidget(status.create(row, "large-status", tr("点击「开始扫描」开始查找大文件")), 1);
    selection.create(row, "large-selection", tr("选择文件查看容量、类型与清理建议"));
    selection.label()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    linesLayout->addWidget(selection.label(), 1);
    layout->addStretch(1);

    struct Action {
        QPushButton **button;
        const char *text;
        const char *tip;
        const char *name;
        void (LargeFilePanel::*slot)();
    };
    const Action actions[] = {
        {&openFolderButton, "打开所在目录", "用系统文件管理器打开该文件所在目录", "large-open-folder",
         &LargeFilePanel::onOpenLocationClicked},
        {&copyPathButton, "复制文件路径", "复制选中文件的完整路径", "large-copy-path",
         &LargeFilePanel::onCopyPathClicked},
        {&copyDetailsButton, "复制文件详情", "复制选中文件的大小、时间、建议和完整路径", "large-copy-details",
         &LargeFilePanel::onCopyDetailsClicked},
        {&copySnapshotButton, "复制扫描快照", "复制当前筛选、容量统计和可见大文件列表", "large-copy-snapshot",
         &LargeFilePanel::onCopySnapshotClicked},
        {&recycleButton, "打开回收站", "删除到回收站后可在这里打开回收站恢复误删文件", "large-open-recycle-bin",
         &LargeFilePanel::onOpenRecycleBinClicked},
        {&deleteButton, "删除到回收站", "移到 Windows 回收站,可恢复(SHFileOperationW + FOF_ALLOWUNDO)", "large-delete",
         &LargeFilePanel::onDeleteClicked},
    };
    for (const Action &action : actions) {
        QPushButton *button = pageframe::pointingButton(tr(action.text), row, action.name);
        button->setToolTip(tr(action.tip));
        button->setStyleSheet(action.button == &deleteButton ? pageframe::sheets().dangerButton
                                                             : pageframe::runSheets().quietButton);
        button->setEnabled(false);
        if (action.button == &deleteButton)
            markDestructive(button);
        connect(button, &QPushButton::clicked, this, action.slot);
        layout->addWidget(button);
        *action.button = button;
    }

    explainButton = pageframe::explainButton(tr("问 AI 详解"), row, "large-explain");
    explainButton->setEnabled(false);
    connect(explainButton, &QPushButton::clicked, this, &LargeFilePanel::onExplainClicked);
    layout->addWidget(explainButton);
    return block;
}

// ---- scan -----------------------------------------------------------------------------------

void LargeFilePanel::onStartScan()
{
    if (scan.isBusy())
        return;
    const QString rootText = scanRow.checkedRoot(status);
    if (rootText.isEmpty())
        return;
    const qint64 minimum = scanRow.minimumSize();
    scannedRoot = platform::pinRoot(rootText);
    scannedMinimum = scanRow.minimum->currentText();

    bindScanner(scan, new LargeFileScanner(rootText, minimum, kTopCount, nullptr), this,
                &LargeFilePanel::onScanProgress, &LargeFilePanel::onScanFinished, &LargeFilePanel::onScanFailed,
                &LargeFilePanel::onScanCancelled);

    model->clearAll();
    lastDeletedPath.clear();
    recycleButton->setEnabled(false);
    recycleButton->setToolTip(tr("删除到回收站后可在这里打开回收站恢复误删文件"));
    copySnapshotButton->setEnabled(false);
    summaryLabel->setText(tr("扫描中 · 正在建立文件索引"));
    updateSelectionSummary();
    status.set(tr("扫描中…"), theme::textSecondary());
    scanRow.setScanning(true);
    scan.start();
}

void LargeFilePanel::onCancelScan()
{
    scan.cancel();
}

void LargeFilePanel::onScanProgress(int scanned, int hits)
{
    status.set(tr("扫描中… 已扫 %1 个文件,找到 %2 个大文件").arg(scanned).arg(hits), nullptr);
    summaryLabel->setText(tr("扫描中 · 已找到 %1 个大文件").arg(hits));
}

void LargeFilePanel::onScanFinished(const QList<LargeFileItem> &items, int totalScanned)
{
    model->setItems(items);
    scanRow.setScanning(false);
    status.set(tr("扫描完成 · 总文件 %1 · 大文件 %2 (Top %3)").arg(totalScanned).arg(items.size()).arg(items.size()),
               theme::textSecondary());
    updateSelectionSummary();
}

void LargeFilePanel::onScanFailed(const QString &reason)
{
    scanRow.showFailure(status, reason);
}

void LargeFilePanel::onScanCancelled()
{
    scanRow.setScanning(false);
    status.set(tr("已取消"), theme::textSecondary());
}

// ---- filters, selection, figures ------------------------------------------------------------

void LargeFilePanel::onSearchTextChanged(const QString &text)
{
    proxy->setFilterFixedString(text);
    updateStatusLine();
    updateSelectionSummary();
}

void LargeFilePanel::onAdviceFilterChanged(int index)
{
    proxy->adviceLabel = adviceBox->itemData(index).toString();
    proxy->invalidate();
    updateStatusLine();
    updateSelectionSummary();
}

LargeFileItem LargeFilePanel::currentSelection() const
{
    const QModelIndexList rows = table->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return LargeFileItem();
    const QModelIndex source = proxy->mapToSource(rows.first());
    return source.isValid() ? model->at(source.row()) : LargeFileItem();
}

void LargeFilePanel::onSelectionChanged()
{
    const bool selected = !currentSelection().path.isEmpty();
    for (QPushButton *button :
         {static_cast<QPushButton *>(explainButton), deleteButton, openFolderButton, copyPathButton, copyDetailsButton})
        button->setEnabled(selected && (button != deleteButton || !recycle.isRunning()));
    updateSelectionSummary();
}

void LargeFilePanel::updateStatusLine(bool withStatus)
{
    if (scan.isBusy())
        return;
    const int visible = proxy->rowCount();
    const int total = model->rowCount();
    qint64 visibleBytes = 0;
    qint64 safeBytes = 0;
    const QString safe = adviceLabel(Removable);
    for (int row = 0; row < visible; ++row) {
        const LargeFileItem &item = model->at(proxy->mapToSource(proxy->index(row, 0)).row());
        visibleBytes += item.size;
        if (LargeFileModel::aiAdviceFor(item) == safe)
            safeBytes += item.size;
    }
    summaryLabel->setText(
        tr("结果 %1 个 · 合计 %2 · 可安全清理 %3").arg(visible).arg(formatBytes(visibleBytes), formatBytes(safeBytes)));
    if (withStatus)
        status.set(visible == total ? tr("共 %1 个大文件").arg(visible) : tr("匹配 %1 / %2 个").arg(visible).arg(total),
                   nullptr);
    copySnapshotButton->setEnabled(visible > 0);
}

void LargeFilePanel::updateSelectionSummary()
{
    const LargeFileItem item = currentSelection();
    if (item.path.isEmpty()) {
        selection.set(tr("选择文件查看容量、类型与清理建议"), theme::textSecondary());
        return;
    }
    const int level = adviceLevelFor(item);
    selection.set(tr("已选 1 个 · %1 · %2 · %3")
                      .arg(item.onlineOnly ? tr("%1 (仅在线)").arg(item.sizeDisplay()) : item.sizeDisplay(),
                           adviceLabel(level), untrustedText(fileNameOf(item.path))),
                  level == Removable        ? theme::success()
                  : level == NotRecommended ? theme::danger()
                                            : theme::warning());
}

// ---- actions --------------------------------------------------------------------------------

void LargeFilePanel::onExplainClicked()
{
    const LargeFileItem item = currentSelection();
    if (!item.path.isEmpty())
        emit explainFileRequested(item);
}

void LargeFilePanel::onOpenLocationClicked()
{
    const LargeFileItem item = currentSelection();
    if (item.path.isEmpty())
        return;
    const QString folder = QFileInfo(item.path).absolutePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        status.set(tr("目录不存在: %1").arg(untrustedText(folder)), theme::danger());
        return;
    }
    // Through the desktop shell, at the user's normal rights: what Explorer opens must not run
    // with ours.
    QString problem;
    if (platform::openDeElevated(folder, &problem))
        status.set(tr("已打开目录: %1").arg(untrustedText(folder)), theme::textSecondary());
    else
        status.set(tr("无法打开目录: %1 (%2)").arg(untrustedText(folder), problem), theme::danger());
}

void LargeFilePanel::onCopyPathClicked()
{
    const LargeFileItem item = currentSelection();
    if (item.path.isEmpty())
        return;
    QApplication::clipboard()->setText(item.path);
    status.set(tr("已复制文件路径: %1").arg(untrustedText(item.path)), theme::textSecondary());
}

void LargeFilePanel::onCopyDetailsClicked()
{
    const LargeFileItem item = currentSelection();
    if (item.path.isEmpty())
        return;
    QApplication::clipboard()->setText(largeFileDetails(item));
    status.set(tr("已复制文件详情: %1").arg(untrustedText(fileNameOf(item.path))), theme::textSecondary());
}

void LargeFilePanel::onCopySnapshotClicked()
{
    if (proxy->rowCount() == 0)
        return;
    QList<LargeFileItem> visible;
    for (int row = 0; row < proxy->rowCount(); ++row)
        visible.append(model->at(proxy->mapToSource(proxy->index(row, 0)).row()));
    SnapshotHead head;
    head.generatedAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    head.root = scannedRoot.path.isEmpty() ? QString() : QDir::toNativeSeparators(scannedRoot.path);
    head.minimumSize = scannedMinimum;
    head.search = searchEdit->text();
    head.adviceFilter = adviceBox->currentText();
    head.totalRows = model->rowCount();
    QApplication::clipboard()->setText(largeFileSnapshot(head, visible));
    status.set(tr("已复制大文件扫描快照: 匹配 %1 / %2 个").arg(proxy->rowCount()).arg(model->rowCount()),
               theme::textSecondary());
}

void LargeFilePanel::onOpenRecycleBinClicked()
{
    if (platform::openRecycleBinDeElevated()) {
        const QString name = fileNameOf(QDir::fromNativeSeparators(lastDeletedPath));
        status.set(name.isEmpty() ? tr("可在回收站中恢复刚删除的文件")
                                  : tr("可在回收站中恢复: %1").arg(untrustedText(name)),
                   theme::success());
    } else {
        status.set(tr("打开回收站失败,可手动从桌面或资源管理器进入回收站"), theme::danger());
    }
}

void LargeFilePanel::onDeleteClicked()
{
    const LargeFileItem item = currentSelection();
    if (item.path.isEmpty() || recycle.isRunning())
        return;
    // The file as it is now: the move takes it only if it is still this file, still below the
    // scanned folder.
    const platform::PinnedFile pinned = platform::pinFile(item.path);
    if (!recycle.askAndStart(this, largeFileDeleteRequest(item), scannedRoot, {item.path}, {pinned.path}, {pinned}))
        return;
    deleteButton->setEnabled(false);
    status.set(tr("正在移到回收站…"), theme::textSecondary());
}

void LargeFilePanel::onDeleteMoved(const platform::CheckedRecycle &outcome, const QString &path)
{
    // The row follows the disk: it goes only when the file is gone.
    if (!outcome.present.contains(QDir::cleanPath(path)) && model->removeItemByPath(path)) {
        lastDeletedPath = path;
        recycleButton->setEnabled(true);
        recycleButton->setToolTip(
            plainToolTip(tr("打开回收站恢复刚删除的文件: %1").arg(untrustedText(fileNameOf(path)))));
    }
    updateStatusLine(false);
    showRecycleOutcome(status, outcome);
    onSelectionChanged();
    if (warnIfRecycleFailed(this, outcome))
        emit deleteFinished();
}

} // namespace kelvoranth
