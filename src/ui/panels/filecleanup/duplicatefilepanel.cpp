#include "ui/panels/filecleanup/duplicatefilepanel.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include "base/untrustedtext.h"
#include "platform/deelevation.h"
#include "services/duplicatefilescanner.h"
#include "ui/panels/filecleanup/duplicatefilemodel.h"
#include "ui/panels/filecleanup/filecleanuptexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/datatablestyle.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

using namespace filecleanup;

namespace {

constexpr int kItemCap = 5000;

} // namespace

DuplicateFilePanel::DuplicateFilePanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("duplicate-files-page"));
    setStyleSheet(pageframe::sheets().page);
    setupUi();
}

DuplicateFilePanel::~DuplicateFilePanel()
{
    scan.teardown();
}

void DuplicateFilePanel::setupUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 0, 24, 18);
    root->setSpacing(12);
    root->addWidget(
        new PanelHeader(tr("重复文件查找"), tr("按内容哈希找出完全相同的文件 · 多余副本删到回收站(可恢复)"), this));
    root->addWidget(scanRow.build(
        this, "dup",
        {{"≥ 1 MB", 1048576LL}, {"≥ 100 KB", 102400LL}, {"≥ 10 MB", 10485760LL}, {"≥ 100 MB", 104857600LL}}, 0));
    scanRow.minimum->setToolTip(tr("只比对不小于该大小的文件(过滤海量小文件噪声)"));
    connect(scanRow.start, &QPushButton::clicked, this, &DuplicateFilePanel::onStartScan);
    connect(scanRow.cancel, &QPushButton::clicked, this, &DuplicateFilePanel::onCancelScan);

    searchEdit = pageframe::searchField(this, "dup-search", tr("在结果中搜索文件名 / 路径..."));
    connect(searchEdit, &QLineEdit::textChanged, this, &DuplicateFilePanel::onSearchTextChanged);
    root->addWidget(searchEdit);

    QHBoxLayout *barLayout = nullptr;
    QFrame *bar = pageframe::summaryStrip(this, "DupSummaryBar", -1, &barLayout);
    summaryLabel = pageframe::stripLabel(tr("扫描准备就绪 · 完成后统计重复组与可回收空间"), bar, "dup-summary");
    barLayout->addWidget(summaryLabel, 1);
    root->addWidget(bar);

    model = new DuplicateFileModel(this);
    proxy = new QSortFilterProxyModel(this);
    proxy->setSourceModel(model);
    proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy->setFilterKeyColumn(-1);
    proxy->setSortRole(DuplicateFileModel::SortRole);
    setupTable();
    root->addWidget(table, 1);
    root->addWidget(buildActionRow());
    applyToolTipFix(this);
}

void DuplicateFilePanel::setupTable()
{
    // Not the frame's table: several copies are picked at once, and the current index stays
    // where the user's keys and clicks leave it, as the anchor of the next range.
    table = new QTableView(this);
    table->setObjectName(QStringLiteral("dup-table"));
    table->setAccessibleName(tr("重复文件"));
    table->setModel(proxy);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setSortingEnabled(true);
    table->sortByColumn(DuplicateFileModel::Group, Qt::AscendingOrder);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideMiddle);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(28);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setHighlightSections(false);
    tablestyle::applyDataTableLook(table);
    const int widths[] = {240, 90, 130, 70};
    for (int column = 0; column < 4; ++column)
        table->setColumnWidth(column, widths[column]);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DuplicateFilePanel::onSelectionChanged);
    // A new scan resets the list, and the selection model drops its selection without a word:
    // the buttons that act on the selected copies follow it here (connected after the view's
    // selection model, so it has dropped it by then).
    connect(proxy, &QAbstractItemModel::modelReset, this, &DuplicateFilePanel::onSelectionChanged);
}

QWidget *DuplicateFilePanel::buildActionRow()
{
    using pageframe::pointingButton;
    QHBoxLayout *layout = nullptr;
    QWidget *row = pageframe::row(this, 10, &layout);
    layout->addWidget(status.create(row, "dup-status", tr("点击「开始扫描」查找重复文件")), 1);
    openFolderButton = pointingButton(tr("打开所在目录"), row, "dup-open-folder");
    copyPathButton = pointingButton(tr("复制路径"), row, "dup-copy-path");
    recycleButton = pointingButton(tr("打开回收站"), row, "dup-open-recycle-bin");
    recycleButton->setToolTip(tr("删除后可在这里打开回收站恢复误删文件"));
    deleteButton = pointingButton(tr("删除选中到回收站"), row, "dup-delete");
    markDestructive(deleteButton);
    deleteButton->setToolTip(tr("移到 Windows 回收站, 可恢复(SHFileOperationW + FOF_ALLOWUNDO)"));
    for (QPushButton *button : {openFolderButton, copyPathButton, recycleButton, deleteButton}) {
        button->setStyleSheet(button == deleteButton ? pageframe::sheets().dangerButton
                                                     : pageframe::runSheets().quietButton);
        button->setEnabled(false);
        layout->addWidget(button);
    }
    connect(openFolderButton, &QPushButton::clicked, this, &DuplicateFilePanel::onOpenLocation);
    connect(copyPathButton, &QPushButton::clicked, this, &DuplicateFilePanel::onCopyPath);
    connect(recycleButton, &QPushButton::clicked, this, &DuplicateFilePanel::onOpenRecycleBin);
    connect(deleteButton, &QPushButton::clicked, this, &DuplicateFilePanel::onDeleteSelected);
    return row;
}

// ---- scan -----------------------------------------------------------------------------------

void DuplicateFilePanel::onStartScan()
{
    if (scan.isBusy())
        return;
    const QString rootText = scanRow.checkedRoot(status);
    if (rootText.isEmpty())
        return;
    const qint64 minimum = scanRow.minimumSize();
    scannedRoot = platform::pinRoot(rootText);
    bindScanner(scan, new DuplicateFileScanner(rootText, minimum, kItemCap, nullptr), this,
                &DuplicateFilePanel::onScanProgress, &DuplicateFilePanel::onScanFinished,
                &DuplicateFilePanel::onScanFailed, &DuplicateFilePanel::onScanCancelled);

    model->clearAll();
    recycleButton->setEnabled(false);
    status.set(tr("扫描中…"), theme::textSecondary());
    summaryLabel->setText(tr("扫描中 · 正在建立文件大小索引"));
    scanRow.setScanning(true);
    scan.start();
}

void DuplicateFilePanel::onCancelScan()
{
    scan.cancel();
    status.set(tr("正在取消…"), nullptr);
}

void DuplicateFilePanel::onScanProgress(int scanned, int dupFiles)
{
    status.set(tr("扫描中… 已扫 %1 个文件, 已确认 %2 个重复").arg(scanned).arg(dupFiles), nullptr);
}

void DuplicateFilePanel::onScanFinished(const QList<DuplicateFileItem> &items, int totalScanned, int groupCount,
                                        int skippedLinks, int onlineOnly)
{
    Q_UNUSED(groupCount) // every group has its rows: the rows' group numbers count them
    model->setItems(items);
    scanRow.setScanning(false);
    scannedFiles = totalScanned;
    skippedLinkCount = skippedLinks;
    onlineOnlyCount = onlineOnly;
    summaryLabel->setText(duplicateSummary(items, totalScanned, skippedLinks, onlineOnly));
    status.set(tr("扫描完成 · 总文件 %1").arg(totalScanned), theme::textSecondary());
}

void DuplicateFilePanel::onScanFailed(const QString &reason)
{
    scanRow.showFailure(status, reason);
}

void DuplicateFilePanel::onScanCancelled()
{
    scanRow.setScanning(false);
    status.set(tr("已取消扫描"), theme::textSecondary());
}

// ---- search, selection, actions -------------------------------------------------------------

void DuplicateFilePanel::onSearchTextChanged(const QString &text)
{
    proxy->setFilterFixedString(text.trimmed());
}

QStringList DuplicateFilePanel::selectedPaths() const
{
    QStringList paths;
    for (const QModelIndex &index : table->selectionModel()->selectedRows(0)) {
        const QModelIndex source = proxy->mapToSource(index);
        if (source.isValid() && source.row() < model->rowCount())
            paths.append(model->at(source.row()).path);
    }
    return paths;
}

void DuplicateFilePanel::onSelectionChanged()
{
    const auto selected = table->selectionModel()->selectedRows(0).size();
    deleteButton->setEnabled(selected > 0 && !recycle.isRunning());
    openFolderButton->setEnabled(selected == 1);
    copyPathButton->setEnabled(selected == 1);
}

void DuplicateFilePanel::onOpenLocation()
{
    const QStringList paths = selectedPaths();
    if (paths.isEmpty())
        return;
    // Through the desktop shell, at the user's normal rights.
    QString problem;
    if (!platform::showInFolderDeElevated(paths.first(), &problem))
        status.set(tr("无法打开所在位置: %1 (%2)").arg(untrustedText(QDir::toNativeSeparators(paths.first())), problem),
                   theme::danger());
}

void DuplicateFilePanel::onCopyPath()
{
    const QStringList paths = selectedPaths();
    if (paths.isEmpty())
        return;
    QApplication::clipboard()->setText(QDir::toNativeSeparators(paths.first()));
    status.set(tr("已复制路径到剪贴板"), theme::textSecondary());
}

void DuplicateFilePanel::onOpenRecycleBin()
{
    if (!platform::openRecycleBinDeElevated())
        status.set(tr("打开回收站失败, 可手动从桌面进入回收站"), nullptr);
}

void DuplicateFilePanel::onDeleteSelected()
{
    const QStringList paths = selectedPaths();
    if (paths.isEmpty() || recycle.isRunning())
        return;
    // Each file as it is now: the move takes it only if it is still that file, still below the
    // scanned folder.
    QList<platform::PinnedFile> pinned;
    qint64 total = 0;
    for (const QString &path : paths) {
        pinned.append(platform::pinFile(path));
        total += qMax<qint64>(0, pinned.last().size);
    }
    QList<DuplicateFileItem> rows;
    rows.reserve(model->rowCount());
    for (int row = 0; row < model->rowCount(); ++row)
        rows.append(model->at(row));
    if (!recycle.askAndStart(this, duplicateDeleteRequest(paths, total, rows), scannedRoot, paths, paths, pinned))
        return;
    deleteButton->setEnabled(false);
    status.set(tr("正在移到回收站…"), theme::textSecondary());
}

void DuplicateFilePanel::onDeleteMoved(const platform::CheckedRecycle &outcome, const QStringList &paths)
{
    const QSet<QString> present(outcome.present.cbegin(), outcome.present.cend());
    QHash<QString, int> groupOf;
    for (int row = 0; row < model->rowCount(); ++row)
        groupOf.insert(model->at(row).path, model->at(row).groupId);
    int removed = 0;
    QSet<int> touched;
    for (const QString &path : paths) {
        if (!present.contains(QDir::cleanPath(path)) && model->removeItemByPath(path)) {
            ++removed;
            touched.insert(groupOf.value(path));
        }
    }
    if (removed > 0) {
        recycleButton->setEnabled(true);
        // A file whose every copy went is no duplicate any more: it leaves the list, and the
        // summary counts what is left.
        QList<DuplicateFileItem> rows;
        for (int row = 0; row < model->rowCount(); ++row)
            rows.append(model->at(row));
        for (const QString &path : loneCopies(rows, touched))
            model->removeItemByPath(path);
        rows.clear();
        for (int row = 0; row < model->rowCount(); ++row)
            rows.append(model->at(row));
        summaryLabel->setText(duplicateSummary(rows, scannedFiles, skippedLinkCount, onlineOnlyCount));
    }
    showRecycleOutcome(status, outcome);
    onSelectionChanged();
    if (warnIfRecycleFailed(this, outcome))
        emit deleteFinished();
}

} // namespace kelvoranth
