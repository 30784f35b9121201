#include "ui/panels/filecleanup/largefilepanel.h"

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
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "base/untrustedtext.h"
#include "platform/deelevation.h"
#include "services/largefilescanner.h"
#include "ui/panels/filecleanup/filecleanuptexts.h"
#include "ui/panels/filecleanup/largefilemodel.h"
#include "ui/panels/filecleanup/panelstyle.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consentdialog.h"
#include "ui/widgets/datatablestyle.h"
#include "ui/widgets/hovericonbutton.h"
#include "ui/widgets/iconhelper.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/plaintext.h"
#include "ui/widgets/selectedrow.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

using namespace filecleanup;

namespace {

constexpr int kTopCount = 500;

QLabel *makeMetricLabel(const QString &text, QWidget *parent, const char *objectName)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(QLatin1String(theme::textSecondary())));
    return label;
}

} // namespace

LargeFilePanel::LargeFilePanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("large-files-page"));
    setStyleSheet(QStringLiteral("background: %1;").arg(QLatin1String(theme::bgWindow())));
    setupUi();
    connect(&deleteWatcher, &QFutureWatcher<platform::CheckedRecycle>::finished, this, &LargeFilePanel::onDeleteMoved);
    // The figures of a finished scan follow its rows once the run has wound down.
    scan.setIdleHandler([this] { updateStatusLine(false); });
}

LargeFilePanel::~LargeFilePanel()
{
    teardownWorker();
}

void LargeFilePanel::teardownWorker()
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
    root->addWidget(buildScanRow());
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

QWidget *LargeFilePanel::buildScanRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    rootEdit = new QLineEdit(QStandardPaths::writableLocation(QStandardPaths::HomeLocation), row);
    rootEdit->setObjectName(QStringLiteral("large-root"));
    rootEdit->setPlaceholderText(tr("选择扫描根目录 (默认: 当前用户主目录)"));
    rootEdit->setStyleSheet(lineEditSheet());
    layout->addWidget(rootEdit, 1);
    browseButton = pointingButton(tr("浏览…"), row, "large-browse");
    browseButton->setStyleSheet(browseButtonSheet());
    connect(browseButton, &QPushButton::clicked, this, &LargeFilePanel::onPickRoot);
    layout->addWidget(browseButton);
    sizeBox = new QComboBox(row);
    sizeBox->setObjectName(QStringLiteral("large-min-size"));
    sizeBox->setAccessibleName(tr("最小文件大小"));
    const QList<QPair<const char *, qint64>> sizes = {{"≥ 10 MB", 10485760LL},
                                                      {"≥ 50 MB", 52428800LL},
                                                      {"≥ 100 MB", 104857600LL},
                                                      {"≥ 500 MB", 524288000LL},
                                                      {"≥ 1 GB", 1073741824LL}};
    for (const auto &[text, bytes] : sizes)
        sizeBox->addItem(QString::fromUtf8(text), QVariant::fromValue<qint64>(bytes));
    sizeBox->setCurrentIndex(1);
    sizeBox->setStyleSheet(comboSheet());
    layout->addWidget(sizeBox);
    startButton = pointingButton(tr("开始扫描"), row, "large-start");
    startButton->setStyleSheet(startButtonSheet());
    connect(startButton, &QPushButton::clicked, this, &LargeFilePanel::onStartScan);
    layout->addWidget(startButton);
    cancelButton = pointingButton(tr("取消"), row, "large-cancel");
    cancelButton->setStyleSheet(cancelButtonSheet());
    cancelButton->hide();
    connect(cancelButton, &QPushButton::clicked, this, &LargeFilePanel::onCancelScan);
    layout->addWidget(cancelButton);
    return row;
}

QWidget *LargeFilePanel::buildFilterRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    searchEdit = new QLineEdit(row);
    searchEdit->setObjectName(QStringLiteral("large-search"));
    searchEdit->setPlaceholderText(tr("在结果中搜索文件名 / 路径..."));
    searchEdit->setClearButtonEnabled(true);
    searchEdit->setStyleSheet(lineEditSheet());
    connect(searchEdit, &QLineEdit::textChanged, this, &LargeFilePanel::onSearchTextChanged);
    layout->addWidget(searchEdit, 1);
    adviceBox = new QComboBox(row);
    adviceBox->setObjectName(QStringLiteral("large-advice-filter"));
    adviceBox->setToolTip(tr("按规则建议筛选扫描结果"));
    adviceBox->addItem(tr("全部判断"), QString());
    for (int level : {Removable, Caution, NotRecommended})
        adviceBox->addItem(adviceLabel(level), adviceLabel(level));
    adviceBox->setStyleSheet(comboSheet());
    connect(adviceBox, &QComboBox::currentIndexChanged, this, &LargeFilePanel::onAdviceFilterChanged);
    layout->addWidget(adviceBox);
    return row;
}

QWidget *LargeFilePanel::buildSummaryBar()
{
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("LargeFileSummaryBar"));
    bar->setStyleSheet(QStringLiteral("#LargeFileSummaryBar { background: %1; border: 1px solid %2; border-radius: "
                                      "8px; }#LargeFileSummaryBar QLabel { background: transparent; }")
                           .arg(QLatin1String(theme::bgSurface()), QLatin1String(theme::borderLight())));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(18);
    summaryLabel = makeMetricLabel(tr("扫描准备就绪 · 完成后生成容量与 AI 清理摘要"), bar, "large-summary");
    layout->addWidget(summaryLabel, 1);
    layout->addWidget(makeMetricLabel(tr("绿色: 安全删 · 橙色: 谨慎删 · 红色: 不建议"), bar, "large-legend"));
    return bar;
}

void LargeFilePanel::setupTable()
{
    table = new QTableView(this);
    table->setObjectName(QStringLiteral("large-table"));
    table->setAccessibleName(tr("大文件"));
    table->setModel(proxy);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setSortingEnabled(true);
    table->sortByColumn(LargeFileModel::Size, Qt::DescendingOrder);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideMiddle);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(28);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setHighlightSections(false);
    tablestyle::applyDataTableLook(table);
    keepCurrentOnSelection(table);
    const int widths[] = {220, 90, 130, 92};
    keepCurrentOnSelection(table);
    for (int column = 0; column < 4; ++column)
        table->setColumnWidth(column, widths[column]);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &LargeFilePanel::onSelectionChanged);
}

QWidget *LargeFilePanel::buildActionRow()
{
    // Seven buttons leave the two lines no room beside them at the window's usual width: the
    // lines stand above the buttons.
    auto *block = new QWidget(this);
    auto *blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(6);
    auto *lines = new QWidget(block);
    auto *linesLayout = new QHBoxLayout(lines);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->setSpacing(10);
    auto *row = new QWidget(block);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    blockLayout->addWidget(lines);
    blockLayout->addWidget(row);
    statusLabel = new QLabel(tr("点击「开始扫描」开始查找大文件"), row);
    statusLabel->setObjectName(QStringLiteral("large-status"));
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setStyleSheet(statusSheet(theme::textSecondary()));
    linesLayout->addWidget(statusLabel, 1);
    selectionLabel = new QLabel(tr("选择文件查看容量、类型与清理建议"), row);
    selectionLabel->setObjectName(QStringLiteral("large-selection"));
    selectionLabel->setTextFormat(Qt::PlainText);
    selectionLabel->setStyleSheet(statusSheet(theme::textSecondary()));
    selectionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    linesLayout->addWidget(selectionLabel, 1);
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
        QPushButton *button = pointingButton(tr(action.text), row, action.name);
        button->setToolTip(tr(action.tip));
        button->setStyleSheet(action.button == &deleteButton ? deleteButtonSheet() : secondaryButtonSheet());
        button->setEnabled(false);
        connect(button, &QPushButton::clicked, this, action.slot);
        layout->addWidget(button);
        *action.button = button;
    }

    explainButton = new HoverIconButton(row);
    explainButton->setText(tr("问 AI 详解"));
    explainButton->setObjectName(QStringLiteral("large-explain"));
    explainButton->setCursor(Qt::PointingHandCursor);
    explainButton->normalIcon =
        utils::IconHelper::icon(QStringLiteral("app/sparkles.svg"), theme::fromHex(theme::accent()), 14);
    explainButton->hoverIcon = utils::IconHelper::icon(QStringLiteral("app/sparkles.svg"), QColor(Qt::white), 14);
    explainButton->setIconSize(QSize(14, 14));
    explainButton->setIcon(explainButton->normalIcon);
    explainButton->setEnabled(false);
    explainButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; padding: 5px 14px; border-radius: 8px; "
                       "font-size: 12px; font-weight: 500; }QPushButton:hover { background: %3; color: white; "
                       "}QPushButton:disabled { background: %4; color: %5; }")
            .arg(QLatin1String(theme::accentLight()), QLatin1String(theme::accent()), QLatin1String(theme::accent()),
                 QLatin1String(theme::bgHover()), QLatin1String(theme::textMuted())));
    connect(explainButton, &QPushButton::clicked, this, &LargeFilePanel::onExplainClicked);
    layout->addWidget(explainButton);
    return block;
}

void LargeFilePanel::setStatus(const QString &text, const char *colour)
{
    statusLabel->setText(text);
    statusLabel->setStyleSheet(statusSheet(colour));
}

// ---- scan -----------------------------------------------------------------------------------

void LargeFilePanel::onPickRoot()
{
    const QString chosen =
        QFileDialog::getExistingDirectory(this, tr("选择扫描根目录"), rootEdit->text(), QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty())
        rootEdit->setText(QDir::toNativeSeparators(chosen));
}

void LargeFilePanel::onStartScan()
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
    scannedMinimum = sizeBox->currentText();

    auto *scanner = scan.bind(new LargeFileScanner(rootText, minimum, kTopCount, nullptr));
    connect(scanner, &LargeFileScanner::progress, this, &LargeFilePanel::onScanProgress);
    connect(scanner, &LargeFileScanner::finished, this, &LargeFilePanel::onScanFinished);
    connect(scanner, &LargeFileScanner::failed, this, &LargeFilePanel::onScanFailed);
    connect(scanner, &LargeFileScanner::cancelled, this, &LargeFilePanel::onScanCancelled);
    scan.quitOn(&LargeFileScanner::finished, &LargeFileScanner::failed, &LargeFileScanner::cancelled);

    model->clearAll();
    lastDeletedPath.clear();
    recycleButton->setEnabled(false);
    recycleButton->setToolTip(tr("删除到回收站后可在这里打开回收站恢复误删文件"));
    copySnapshotButton->setEnabled(false);
    statusLabel->setText(tr("扫描中…"));
    summaryLabel->setText(tr("扫描中 · 正在建立文件索引"));
    updateSelectionSummary();
    statusLabel->setStyleSheet(statusSheet(theme::textSecondary()));
    setScanningUi(true);
    scan.start();
}

void LargeFilePanel::onCancelScan()
{
    scan.cancel();
}

void LargeFilePanel::setScanningUi(bool scanning)
{
    startButton->setVisible(!scanning);
    cancelButton->setVisible(scanning);
    for (QWidget *input :
         {static_cast<QWidget *>(browseButton), static_cast<QWidget *>(rootEdit), static_cast<QWidget *>(sizeBox)})
        input->setEnabled(!scanning);
}

void LargeFilePanel::onScanProgress(int scanned, int hits)
{
    statusLabel->setText(tr("扫描中… 已扫 %1 个文件,找到 %2 个大文件").arg(scanned).arg(hits));
    summaryLabel->setText(tr("扫描中 · 已找到 %1 个大文件").arg(hits));
}

void LargeFilePanel::onScanFinished(const QList<LargeFileItem> &items, int totalScanned)
{
    model->setItems(items);
    setScanningUi(false);
    setStatus(tr("扫描完成 · 总文件 %1 · 大文件 %2 (Top %3)").arg(totalScanned).arg(items.size()).arg(items.size()),
              theme::textSecondary());
    updateSelectionSummary();
}

void LargeFilePanel::onScanFailed(const QString &reason)
{
    setScanningUi(false);
    setStatus(tr("扫描失败: %1").arg(untrustedText(reason)), theme::danger());
}

void LargeFilePanel::onScanCancelled()
{
    setScanningUi(false);
    setStatus(tr("已取消"), theme::textSecondary());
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
        button->setEnabled(selected && (button != deleteButton || !deleteWatcher.isRunning()));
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
        statusLabel->setText(visible == total ? tr("共 %1 个大文件").arg(visible)
                                              : tr("匹配 %1 / %2 个").arg(visible).arg(total));
    copySnapshotButton->setEnabled(visible > 0);
}

void LargeFilePanel::updateSelectionSummary()
{
    const LargeFileItem item = currentSelection();
    if (item.path.isEmpty()) {
        selectionLabel->setText(tr("选择文件查看容量、类型与清理建议"));
        selectionLabel->setStyleSheet(statusSheet(theme::textSecondary()));
        return;
    }
    const int level = adviceLevelFor(item);
    selectionLabel->setText(tr("已选 1 个 · %1 · %2 · %3")
                                .arg(item.sizeDisplay(), adviceLabel(level), untrustedText(fileNameOf(item.path))));
    selectionLabel->setStyleSheet(statusSheet(level == Removable        ? theme::success()
                                              : level == NotRecommended ? theme::danger()
                                                                        : theme::warning()));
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
        setStatus(tr("目录不存在: %1").arg(untrustedText(folder)), theme::danger());
        return;
    }
    // Through the desktop shell, at the user's normal rights: what Explorer opens must not run
    // with ours.
    QString problem;
    if (platform::openDeElevated(folder, &problem))
        setStatus(tr("已打开目录: %1").arg(untrustedText(folder)), theme::textSecondary());
    else
        setStatus(tr("无法打开目录: %1 (%2)").arg(untrustedText(folder), problem), theme::danger());
}

void LargeFilePanel::onCopyPathClicked()
{
    const LargeFileItem item = currentSelection();
    if (item.path.isEmpty())
        return;
    QApplication::clipboard()->setText(item.path);
    setStatus(tr("已复制文件路径: %1").arg(untrustedText(item.path)), theme::textSecondary());
}

void LargeFilePanel::onCopyDetailsClicked()
{
    const LargeFileItem item = currentSelection();
    if (item.path.isEmpty())
        return;
    QApplication::clipboard()->setText(largeFileDetails(item));
    setStatus(tr("已复制文件详情: %1").arg(untrustedText(fileNameOf(item.path))), theme::textSecondary());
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
    setStatus(tr("已复制大文件扫描快照: 匹配 %1 / %2 个").arg(proxy->rowCount()).arg(model->rowCount()),
              theme::textSecondary());
}

void LargeFilePanel::onOpenRecycleBinClicked()
{
    if (platform::openRecycleBinDeElevated()) {
        const QString name = fileNameOf(QDir::fromNativeSeparators(lastDeletedPath));
        setStatus(name.isEmpty() ? tr("可在回收站中恢复刚删除的文件")
                                 : tr("可在回收站中恢复: %1").arg(untrustedText(name)),
                  theme::success());
    } else {
        setStatus(tr("打开回收站失败,可手动从桌面或资源管理器进入回收站"), theme::danger());
    }
}

void LargeFilePanel::onDeleteClicked()
{
    const LargeFileItem item = currentSelection();
    if (item.path.isEmpty() || deleteWatcher.isRunning())
        return;
    // The file as it is now: the move takes it only if it is still this file, still below the
    // scanned folder.
    const platform::PinnedFile pinned = platform::pinFile(item.path);
    QPointer<LargeFilePanel> self(this);
    ConsentDialog dialog(largeFileDeleteRequest(item), nullptr);
    dialog.exec();
    if (!self || !dialog.granted())
        return;
    deleting = item.path;
    const platform::PinnedRoot root = scannedRoot;
    deleteWatcher.setFuture(
        QtConcurrent::run([root, pinned] { return platform::recycleChecked({root}, {pinned.path}, {pinned}); }));
    deleteButton->setEnabled(false);
    setStatus(tr("正在移到回收站…"), theme::textSecondary());
}

void LargeFilePanel::onDeleteMoved()
{
    const platform::CheckedRecycle outcome = deleteWatcher.result();
    const QString path = std::exchange(deleting, QString());
    // The row follows the disk: it goes only when the file is gone.
    if (!outcome.present.contains(QDir::cleanPath(path)) && model->removeItemByPath(path)) {
        lastDeletedPath = path;
        recycleButton->setEnabled(true);
        recycleButton->setToolTip(
            plainToolTip(tr("打开回收站恢复刚删除的文件: %1").arg(untrustedText(fileNameOf(path)))));
    }
    if (outcome.result.ok) {
        setStatus(outcome.result.message, theme::success());
        updateStatusLine(false);
    } else {
        updateStatusLine(false);
        setStatus(tr("删除失败"), theme::danger());
    }
    onSelectionChanged();
    if (!outcome.result.ok) {
        QPointer<LargeFilePanel> self(this);
        plainMessageBox(this, QMessageBox::Warning, tr("删除失败"), outcome.result.message);
        if (!self)
            return;
    }
    emit deleteFinished();
}

} // namespace kelvoranth
