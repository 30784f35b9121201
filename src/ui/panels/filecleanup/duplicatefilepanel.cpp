#include "ui/panels/filecleanup/duplicatefilepanel.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "base/untrustedtext.h"
#include "platform/deelevation.h"
#include "services/duplicatefilescanner.h"
#include "ui/panels/filecleanup/duplicatefilemodel.h"
#include "ui/panels/filecleanup/filecleanuptexts.h"
#include "ui/panels/filecleanup/panelstyle.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consentdialog.h"
#include "ui/widgets/datatablestyle.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/plaintext.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

using namespace filecleanup;

namespace {

constexpr int kItemCap = 5000;

} // namespace

DuplicateFilePanel::DuplicateFilePanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("duplicate-files-page"));
    setStyleSheet(QStringLiteral("background: %1;").arg(QLatin1String(theme::bgWindow())));
    setupUi();
    connect(&deleteWatcher, &QFutureWatcher<platform::CheckedRecycle>::finished, this,
            &DuplicateFilePanel::onDeleteMoved);
}

DuplicateFilePanel::~DuplicateFilePanel()
{
    teardownWorker();
}

void DuplicateFilePanel::teardownWorker()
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
    root->addWidget(buildScanRow());

    searchEdit = new QLineEdit(this);
    searchEdit->setObjectName(QStringLiteral("dup-search"));
    searchEdit->setPlaceholderText(tr("在结果中搜索文件名 / 路径..."));
    searchEdit->setClearButtonEnabled(true);
    searchEdit->setStyleSheet(lineEditSheet());
    connect(searchEdit, &QLineEdit::textChanged, this, &DuplicateFilePanel::onSearchTextChanged);
    root->addWidget(searchEdit);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("DupSummaryBar"));
    bar->setStyleSheet(QStringLiteral("#DupSummaryBar { background: %1; border: 1px solid %2; border-radius: 8px; "
                                      "}#DupSummaryBar QLabel { background: transparent; }")
                           .arg(QLatin1String(theme::bgSurface()), QLatin1String(theme::borderLight())));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    summaryLabel = new QLabel(tr("扫描准备就绪 · 完成后统计重复组与可回收空间"), bar);
    summaryLabel->setObjectName(QStringLiteral("dup-summary"));
    summaryLabel->setTextFormat(Qt::PlainText);
    summaryLabel->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(QLatin1String(theme::textSecondary())));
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

QWidget *DuplicateFilePanel::buildScanRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    rootEdit = new QLineEdit(QStandardPaths::writableLocation(QStandardPaths::HomeLocation), row);
    rootEdit->setObjectName(QStringLiteral("dup-root"));
    rootEdit->setPlaceholderText(tr("选择扫描根目录 (默认: 当前用户主目录)"));
    rootEdit->setStyleSheet(lineEditSheet());
    layout->addWidget(rootEdit, 1);
    browseButton = pointingButton(tr("浏览…"), row, "dup-browse");
    browseButton->setStyleSheet(browseButtonSheet());
    connect(browseButton, &QPushButton::clicked, this, &DuplicateFilePanel::onPickRoot);
    layout->addWidget(browseButton);
    sizeBox = new QComboBox(row);
    sizeBox->setObjectName(QStringLiteral("dup-min-size"));
    sizeBox->setToolTip(tr("只比对不小于该大小的文件(过滤海量小文件噪声)"));
    const QList<QPair<const char *, qint64>> sizes = {
        {"≥ 1 MB", 1048576LL}, {"≥ 100 KB", 102400LL}, {"≥ 10 MB", 10485760LL}, {"≥ 100 MB", 104857600LL}};
    for (const auto &[text, bytes] : sizes)
        sizeBox->addItem(QString::fromUtf8(text), QVariant::fromValue<qint64>(bytes));
    sizeBox->setStyleSheet(comboSheet());
    layout->addWidget(sizeBox);
    startButton = pointingButton(tr("开始扫描"), row, "dup-start");
    startButton->setStyleSheet(startButtonSheet());
    connect(startButton, &QPushButton::clicked, this, &DuplicateFilePanel::onStartScan);
    layout->addWidget(startButton);
    cancelButton = pointingButton(tr("取消"), row, "dup-cancel");
    cancelButton->setStyleSheet(cancelButtonSheet());
    cancelButton->hide();
    connect(cancelButton, &QPushButton::clicked, this, &DuplicateFilePanel::onCancelScan);
    layout->addWidget(cancelButton);
    return row;
}

void DuplicateFilePanel::setupTable()
{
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
}

QWidget *DuplicateFilePanel::buildActionRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    statusLabel = new QLabel(tr("点击「开始扫描」查找重复文件"), row);
    statusLabel->setObjectName(QStringLiteral("dup-status"));
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setStyleSheet(statusSheet(theme::textSecondary()));
    layout->addWidget(statusLabel, 1);
    openFolderButton = pointingButton(tr("打开所在目录"), row, "dup-open-folder");
    copyPathButton = pointingButton(tr("复制路径"), row, "dup-copy-path");
    recycleButton = pointingButton(tr("打开回收站"), row, "dup-open-recycle-bin");
    recycleButton->setToolTip(tr("删除后可在这里打开回收站恢复误删文件"));
    deleteButton = pointingButton(tr("删除选中到回收站"), row, "dup-delete");
    deleteButton->setToolTip(tr("移到 Windows 回收站, 可恢复(SHFileOperationW + FOF_ALLOWUNDO)"));
    for (QPushButton *button : {openFolderButton, copyPathButton, recycleButton, deleteButton}) {
        button->setStyleSheet(button == deleteButton ? deleteButtonSheet() : secondaryButtonSheet());
        button->setEnabled(false);
        layout->addWidget(button);
    }
    connect(openFolderButton, &QPushButton::clicked, this, &DuplicateFilePanel::onOpenLocation);
    connect(copyPathButton, &QPushButton::clicked, this, &DuplicateFilePanel::onCopyPath);
    connect(recycleButton, &QPushButton::clicked, this, &DuplicateFilePanel::onOpenRecycleBin);
    connect(deleteButton, &QPushButton::clicked, this, &DuplicateFilePanel::onDeleteSelected);
    return row;
}

void DuplicateFilePanel::setStatus(const QString &text, const char *colour)
{
    statusLabel->setText(text);
    statusLabel->setStyleSheet(statusSheet(colour));
}

// ---- scan -----------------------------------------------------------------------------------

void DuplicateFilePanel::onPickRoot()
{
    const QString chosen =
        QFileDialog::getExistingDirectory(this, tr("选择扫描根目录"), rootEdit->text(), QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty())
        rootEdit->setText(QDir::toNativeSeparators(chosen));
}

void DuplicateFilePanel::onStartScan()
{
    if (scan.isBusy())
        return;
    const QString rootText = rootEdit->text().trimmed();
    if (rootText.isEmpty() || !QFileInfo(rootText).isDir()) {
        setStatus(tr("路径不存在: %1").arg(untrustedText(rootText)), theme::danger());
        return;
    }
    const qint64 minimum = sizeBox->currentData().toLongLong();
    scannedRoot = platform::pinRoot(rootText);
    auto *scanner = scan.bind(new DuplicateFileScanner(rootText, minimum, kItemCap, nullptr));
    connect(scanner, &DuplicateFileScanner::progress, this, &DuplicateFilePanel::onScanProgress);
    connect(scanner, &DuplicateFileScanner::finished, this, &DuplicateFilePanel::onScanFinished);
    connect(scanner, &DuplicateFileScanner::failed, this, &DuplicateFilePanel::onScanFailed);
    connect(scanner, &DuplicateFileScanner::cancelled, this, &DuplicateFilePanel::onScanCancelled);
    scan.quitOn(&DuplicateFileScanner::finished, &DuplicateFileScanner::failed, &DuplicateFileScanner::cancelled);

    model->clearAll();
    recycleButton->setEnabled(false);
    setStatus(tr("扫描中…"), theme::textSecondary());
    summaryLabel->setText(tr("扫描中 · 正在建立文件大小索引"));
    setScanningUi(true);
    scan.start();
}

void DuplicateFilePanel::onCancelScan()
{
    scan.cancel();
    statusLabel->setText(tr("正在取消…"));
}

void DuplicateFilePanel::setScanningUi(bool scanning)
{
    startButton->setVisible(!scanning);
    cancelButton->setVisible(scanning);
    for (QWidget *input :
         {static_cast<QWidget *>(rootEdit), static_cast<QWidget *>(browseButton), static_cast<QWidget *>(sizeBox)})
        input->setEnabled(!scanning);
}

void DuplicateFilePanel::onScanProgress(int scanned, int dupFiles)
{
    statusLabel->setText(tr("扫描中… 已扫 %1 个文件, 已确认 %2 个重复").arg(scanned).arg(dupFiles));
}

void DuplicateFilePanel::onScanFinished(const QList<DuplicateFileItem> &items, int totalScanned, int groupCount,
                                        int skippedLinks)
{
    model->setItems(items);
    setScanningUi(false);
    QString summary = groupCount != 0 ? tr("找到 %1 组重复 · 共 %2 个文件 · 删除多余副本可回收 %3")
                                            .arg(groupCount)
                                            .arg(items.size())
                                            .arg(formatBytes(reclaimableBytes(items)))
                                      : tr("未发现重复文件 · 共扫描 %1 个文件").arg(totalScanned);
    if (skippedLinks > 0)
        summary += tr(" · 已跳过 %1 个链接 (链接不是副本)").arg(skippedLinks);
    summaryLabel->setText(summary);
    setStatus(tr("扫描完成 · 总文件 %1").arg(totalScanned), theme::textSecondary());
}

void DuplicateFilePanel::onScanFailed(const QString &reason)
{
    setScanningUi(false);
    setStatus(tr("扫描失败: %1").arg(untrustedText(reason)), theme::danger());
}

void DuplicateFilePanel::onScanCancelled()
{
    setScanningUi(false);
    setStatus(tr("已取消扫描"), theme::textSecondary());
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
    deleteButton->setEnabled(selected > 0 && !deleteWatcher.isRunning());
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
        setStatus(tr("无法打开所在位置: %1 (%2)").arg(untrustedText(QDir::toNativeSeparators(paths.first())), problem),
                  theme::danger());
}

void DuplicateFilePanel::onCopyPath()
{
    const QStringList paths = selectedPaths();
    if (paths.isEmpty())
        return;
    QApplication::clipboard()->setText(QDir::toNativeSeparators(paths.first()));
    setStatus(tr("已复制路径到剪贴板"), theme::textSecondary());
}

void DuplicateFilePanel::onOpenRecycleBin()
{
    if (!platform::openRecycleBinDeElevated())
        statusLabel->setText(tr("打开回收站失败, 可手动从桌面进入回收站"));
}

void DuplicateFilePanel::onDeleteSelected()
{
    const QStringList paths = selectedPaths();
    if (paths.isEmpty() || deleteWatcher.isRunning())
        return;
    // Each file as it is now: the move takes it only if it is still that file, still below the
    // scanned folder.
    QList<platform::PinnedFile> pinned;
    qint64 total = 0;
    for (const QString &path : paths) {
        pinned.append(platform::pinFile(path));
        total += qMax<qint64>(0, pinned.last().size);
    }
    QPointer<DuplicateFilePanel> self(this);
    QList<DuplicateFileItem> rows;
    rows.reserve(model->rowCount());
    for (int row = 0; row < model->rowCount(); ++row)
        rows.append(model->at(row));
    ConsentDialog dialog(duplicateDeleteRequest(paths, total, rows), nullptr);
    dialog.exec();
    if (!self || !dialog.granted())
        return;
    deleting = paths;
    const platform::PinnedRoot root = scannedRoot;
    deleteWatcher.setFuture(
        QtConcurrent::run([root, paths, pinned] { return platform::recycleChecked({root}, paths, pinned); }));
    deleteButton->setEnabled(false);
    setStatus(tr("正在移到回收站…"), theme::textSecondary());
}

void DuplicateFilePanel::onDeleteMoved()
{
    const platform::CheckedRecycle outcome = deleteWatcher.result();
    const QStringList paths = std::exchange(deleting, {});
    const QSet<QString> present(outcome.present.cbegin(), outcome.present.cend());
    int removed = 0;
    for (const QString &path : paths)
        if (!present.contains(QDir::cleanPath(path)) && model->removeItemByPath(path))
            ++removed;
    if (removed > 0)
        recycleButton->setEnabled(true);
    if (outcome.result.ok)
        setStatus(outcome.result.message, theme::success());
    else
        setStatus(tr("删除失败"), theme::danger());
    onSelectionChanged();
    if (!outcome.result.ok) {
        QPointer<DuplicateFilePanel> self(this);
        plainMessageBox(this, QMessageBox::Warning, tr("删除失败"), outcome.result.message);
        if (!self)
            return;
    }
    emit deleteFinished();
}

} // namespace kelvoranth
