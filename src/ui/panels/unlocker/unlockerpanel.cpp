#include "ui/panels/unlocker/unlockerpanel.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextEdit>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

#include "base/givenpath.h"
#include "base/untrustedtext.h"
#include "inventory/unlockermanager.h"
#include "platform/extendedlengthpath.h"
#include "ui/panels/unlocker/chipstrip.h"
#include "ui/panels/unlocker/dropzone.h"
#include "ui/panels/unlocker/processtablemodel.h"
#include "ui/panels/unlocker/processtableview.h"
#include "ui/panels/unlocker/unlockertexts.h"
#include "ui/shell/dropbrokerservice.h"
#include "ui/theme/theme.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/iconhelper.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/pathtext.h"
#include "ui/widgets/plaintext.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

namespace {

// A chip's name takes its share of the row's width, so the chips fit side by side when they
// can, but no less than this: past that the row scrolls.
constexpr int kChipTextMinWidth = 160;

// The property of a chip's name label that holds its whole label (unlockertexts::chipLabel).
constexpr char kChipLabel[] = "chipLabel";

const auto colour = pageframe::colour;

// A bordered card whose header strip (`bar`, its row `barRow`) sits above the card's column
// (`layout`): the holder table and the log are framed alike.
QWidget *headedCard(QWidget *parent, QVBoxLayout **layout, QWidget **bar, QHBoxLayout **barRow)
{
    auto *card = new QWidget(parent);
    card->setObjectName(QStringLiteral("table-wrap"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        QStringLiteral("QWidget#table-wrap {  background: palette(base);  border: 1px solid %1;  border-radius: 8px;}")
            .arg(colour(theme::borderLight())));
    *layout = new QVBoxLayout(card);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(0);
    *bar = new QWidget(card);
    (*bar)->setObjectName(QStringLiteral("table-header"));
    (*bar)->setAttribute(Qt::WA_StyledBackground);
    *barRow = new QHBoxLayout(*bar);
    (*barRow)->setContentsMargins(12, 6, 12, 6);
    (*layout)->addWidget(*bar);
    return card;
}

} // namespace

UnlockerPanel::UnlockerPanel(UnlockerManager *manager, DropBrokerService *broker, QWidget *parent)
    : QWidget(parent), manager(manager), broker(broker)
{
    setupUi();
    connectSignals();
}

UnlockerPanel::~UnlockerPanel()
{
    // The children are deleted after this body, and moving the focus off them would reach the
    // watch below on what is by then only a QWidget.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // The job calls the window's manager; the window may be going away with this page.
    action.waitForEnd();
}

void UnlockerPanel::setupUi()
{
    setStyleSheet(QStringLiteral(
                      "QWidget#chip {  background: %1;  border-radius: 8px;}"
                      "QLabel#chip-text {  color: %2;  font-size: 12px;  background: transparent;  padding: 0 4px;}"
                      "QToolButton#chip-close {  color: %3;  background: transparent;  border: 2px solid transparent;  "
                      "border-radius: 4px;  font-size: 12px;  padding: 0 2px;}"
                      "QToolButton#chip-close:hover { color: %4; }"
                      "QToolButton#chip-close:focus, QToolButton#toggle-all:focus { border-color: %9; }"
                      "QWidget#table-header {  background: %5;  border: none;  border-bottom: 1px solid %6;  "
                      "border-top-left-radius: 8px;  border-top-right-radius: 8px;}"
                      "QWidget#table-header QLabel { background: transparent; }"
                      "QLabel#table-header-title {  color: %3;  font-size: 13px;  background: transparent;}"
                      "QToolButton#toggle-all {  color: %7;  background: transparent;  border: 2px solid transparent;  "
                      "border-radius: 4px;  font-size: 12px;  padding: 0 4px;}"
                      "QToolButton#toggle-all:hover { text-decoration: underline; }"
                      "QToolButton#toggle-all:disabled { color: %8; }")
                      .arg(colour(theme::accentLight()), colour(theme::primary()), colour(theme::textSecondary()),
                           colour(theme::danger()), colour(theme::bgSurface()), colour(theme::borderLight()),
                           colour(theme::accent()), colour(theme::textDisabled()), colour(theme::focusRing())));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 0, 24, 18);
    root->setSpacing(12);

    auto *header = new PanelHeader(tr("文件解锁"), tr("解锁被进程占用的文件 / 文件夹  ·  全局热键"), this);
    header->appendKbd(QStringLiteral("Ctrl+Alt+U"));
    root->addWidget(header);

    dropZone = new DropZone(this);
    dropZone->setMinimumHeight(110);
    dropZone->setMaximumHeight(140);
    root->addWidget(dropZone);

    chipRow = pageframe::row(this, 6, &chipLayout);
    chipRow->setObjectName(QStringLiteral("unlocker-chips"));
    chipLayout->addStretch();
    chipStrip = new ChipStrip(chipRow, this);
    chipStrip->hide();
    connect(chipStrip, &ChipStrip::widthChanged, this, &UnlockerPanel::fitChipTexts);
    root->addWidget(chipStrip);

    root->addWidget(buildTableCard(), 1);

    // The outcome line has a line of its own above the buttons: beside six buttons it would be
    // cut off in the smallest window.
    auto *actionArea = new QVBoxLayout;
    actionArea->setSpacing(6);
    QLabel *statusLine = status.create(this, "unlocker-status", QString(), 12);
    statusLine->setWordWrap(true);
    actionArea->addWidget(statusLine);
    status.set(tr("● Restart Manager 会话已开启"), theme::success());
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    buildActionRow(actions);
    actionArea->addLayout(actions);
    root->addLayout(actionArea);

    root->addWidget(buildLogCard());
    applyToolTipFix(this);
}

QWidget *UnlockerPanel::buildTableCard()
{
    QVBoxLayout *layout = nullptr;
    QWidget *bar = nullptr;
    QHBoxLayout *barLayout = nullptr;
    QWidget *card = headedCard(this, &layout, &bar, &barLayout);
    tableTitle = pageframe::plainLabel(tr("占用进程 · 选择目标即可查询"), bar, "table-header-title");
    barLayout->addWidget(tableTitle);
    barLayout->addStretch();
    toggleAllButton = new QToolButton(bar);
    toggleAllButton->setObjectName(QStringLiteral("toggle-all"));
    toggleAllButton->setText(tr("全选 / 取消"));
    toggleAllButton->setEnabled(false);
    toggleAllButton->setCursor(Qt::PointingHandCursor);
    barLayout->addWidget(toggleAllButton);

    model = new ProcessTableModel(this);
    table = new ProcessTableView(card);
    table->setModel(model);
    table->setMinimumHeight(150);
    table->setAccessibleName(tr("占用进程"));
    layout->addWidget(table, 1);
    return card;
}

void UnlockerPanel::buildActionRow(QHBoxLayout *row)
{
    const auto makeButton = [this](const char *name, const QString &text, const QString &tip) {
        QPushButton *button = pageframe::pointingButton(text, this, name);
        button->setToolTip(tip);
        button->setEnabled(false);
        return button;
    };
    openLocationButton = makeButton("unlocker-open-location", tr("打开目标位置"), tr("打开首个已选目标所在目录"));
    copyPathsButton = makeButton("unlocker-copy-paths", tr("复制目标路径"), tr("复制当前拖入的文件 / 文件夹完整路径"));
    copyReportButton =
        makeButton("unlocker-copy-report", tr("复制解锁报告"), tr("复制当前路径、占用进程和勾选状态报告"));
    closeHandlesButton =
        makeButton("unlocker-close-handles", tr("  关闭句柄(友好)"),
                   tr("请求被占用进程保存并退出 (Restart Manager)\n推荐首选,适合编辑器/IDE等支持优雅退出的程序"));
    killButton = makeButton("unlocker-kill", tr("  结束进程(强制)"),
                            tr("立即终止勾选进程 (TerminateProcess)\n进程未保存的数据会丢失,需要二次确认"));
    deleteOnRebootButton = makeButton("unlocker-delete-on-reboot", tr("  重启后删除"),
                                      tr("标记文件在系统下次重启时删除 (MoveFileEx)\n需要管理员权限,需要二次确认"));

    for (QPushButton *button : {openLocationButton, copyPathsButton, copyReportButton, closeHandlesButton})
        button->setStyleSheet(pageframe::sheets().listButton);
    // Ending a process loses its unsaved work: drawn in the warning colours, between the
    // neutral actions and the removing one.
    killButton->setStyleSheet(QStringLiteral("QPushButton { background: palette(base); border: 1px solid %1;  "
                                             "border-radius: 8px; padding: 6px 14px; font-size: 12px; color: %2; }"
                                             "QPushButton:enabled:hover { background: %3; border-color: %2; }"
                                             "QPushButton:disabled { color: %4; border-color: %5; }")
                                  .arg(colour(theme::warningBorder()), colour(theme::warning()),
                                       colour(theme::warningLight()), colour(theme::textDisabled()),
                                       colour(theme::borderLight())));
    deleteOnRebootButton->setStyleSheet(pageframe::sheets().listRemove);
    // Each ends programs or removes files: the focus of a button turned off never passes to one.
    for (QPushButton *button : {closeHandlesButton, killButton, deleteOnRebootButton})
        markDestructive(button);
    const struct {
        QPushButton *button;
        const char *icon;
        const char *tint;
    } icons[] = {{closeHandlesButton, "action/close-handle.svg", theme::slate600()},
                 {killButton, "action/kill.svg", theme::warning()},
                 {deleteOnRebootButton, "action/delay-delete.svg", theme::danger()}};
    for (const auto &entry : icons) {
        entry.button->setIcon(utils::IconHelper::icon(QString::fromLatin1(entry.icon), theme::fromHex(entry.tint), 14));
        entry.button->setIconSize(QSize(14, 14));
    }
    for (QPushButton *button :
         {openLocationButton, copyPathsButton, copyReportButton, closeHandlesButton, killButton, deleteOnRebootButton})
        row->addWidget(button);
}

QWidget *UnlockerPanel::buildLogCard()
{
    QVBoxLayout *layout = nullptr;
    QWidget *bar = nullptr;
    QHBoxLayout *barLayout = nullptr;
    QWidget *card = headedCard(this, &layout, &bar, &barLayout);
    barLayout->addWidget(pageframe::plainLabel(tr("操作日志"), bar, "table-header-title"));
    barLayout->addStretch();
    clearLogButton = pageframe::pointingButton(tr("清空日志"), bar, "unlocker-clear-log");
    clearLogButton->setEnabled(false);
    clearLogButton->setToolTip(tr("清空当前页操作日志,不会删除磁盘中的操作记录"));
    clearLogButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1; "
                       "font-size: 12px; padding: 3px 6px; }QPushButton:hover { color: %2; }"
                       "QPushButton:disabled { color: %3; }")
            .arg(colour(theme::textMuted()), colour(theme::accent()), colour(theme::textDisabled())));
    markDestructive(clearLogButton);
    barLayout->addWidget(clearLogButton);

    logView = new QTextEdit(card);
    logView->setObjectName(QStringLiteral("unlocker-log"));
    logView->setReadOnly(true);
    logView->setMinimumHeight(80);
    logView->setMaximumHeight(120);
    logView->setPlaceholderText(tr("拖入文件、查询占用或执行解锁后会在此追加操作日志。"));
    logView->setAccessibleName(tr("操作日志"));
    // The toolkit keeps a read-only box at its end only when it is there at the moment a line
    // comes. Once the box loses height (the rows above it take more room: chips, a status line
    // wrapped) or the toolkit tells the new size of a long text a turn late, the end lies below
    // the view, and no later line comes "at the end" again. Here the view stays at the end as
    // long as the user left it there, whatever moves the end.
    QScrollBar *logBar = logView->verticalScrollBar();
    connect(logBar, &QAbstractSlider::valueChanged, this, [this, logBar](int value) {
        if (!scrollingLog)
            logFollowsEnd = value >= logBar->maximum();
    });
    connect(logBar, &QAbstractSlider::rangeChanged, this, [this, logBar](int, int maximum) {
        if (!logFollowsEnd)
            return;
        const QScopedValueRollback<bool> ours(scrollingLog, true);
        logBar->setValue(maximum);
    });
    logView->setStyleSheet(QStringLiteral("QTextEdit {  background: %1;  border: 1px solid %2;  border-radius: 8px;  "
                                          "font-family: 'Consolas','Cascadia Code','Courier New',monospace;  "
                                          "font-size: 11px;  padding: 8px;}")
                               .arg(colour(theme::bgSurface()), colour(theme::borderLight())));
    layout->addWidget(logView);
    return card;
}

void UnlockerPanel::connectSignals()
{
    connect(dropZone, &DropZone::filesDropped, this, &UnlockerPanel::onFilesDropped);
    connect(dropZone, &DropZone::tooManyFiles, this, [this](int requested, int allowed) {
        renderLog(tr("文件过多: 请求 %1 / 允许 %2,已截断").arg(requested).arg(allowed),
                  FileUnlockService::OpLevel::Warning);
    });
    connect(
        dropZone, &DropZone::pasteSkipped, this, [this](int skipped, int taken, const QList<RefusedPaste> &refused) {
            const QString told = taken == 0 ? tr("剪贴板中没有完整的文件或文件夹路径(每行一个)")
                                            : tr("已忽略剪贴板中 %1 行不是完整路径的内容").arg(skipped);
            renderLog(told, FileUnlockService::OpLevel::Warning);
            // Each refused line by name, with the intake's reason: which lines, and what
            // to write instead.
            for (const QString &line : unlockertexts::refusedPasteLines(refused))
                renderLog(line, FileUnlockService::OpLevel::Warning);
            // A paste that named nothing is the whole outcome of the keys: the status line
            // says so where a screen reader reads it. Paths that were taken go on to their
            // listing, whose status line counts the refused lines beside them.
            if (taken == 0) {
                showStatus(QStringLiteral("● ") + unlockertexts::refusedPasteStatus(told, refused), theme::warning());
            } else {
                pasteNote = tr("已忽略剪贴板中 %1 行, 原因见操作日志").arg(skipped);
            }
        });
    connect(dropZone, &DropZone::pastedTrimmedBeside, this,
            [this](const QString &path, const QString &neighbour) { pastedNeighbours.insert(path, neighbour); });
    connect(dropZone, &DropZone::pasteRefused, this, [this](const QString &path, const QString &why, int taken) {
        const QString told = tr("未采用粘贴的路径 %1: %2").arg(quotedPath(path), untrustedText(why));
        renderLog(told, FileUnlockService::OpLevel::Warning);
        if (taken == 0)
            showStatus(QStringLiteral("● ") + told, theme::warning());
    });
    if (manager) {
        connect(manager, &UnlockerManager::processesUpdated, this, &UnlockerPanel::onProcessesUpdated);
        connect(manager, &UnlockerManager::queryFailed, this, &UnlockerPanel::onQueryFailed);
        connect(manager, &UnlockerManager::logEmitted, this, &UnlockerPanel::onLogEmitted);
        connect(manager, &UnlockerManager::rebootDeleteProgress, this, [this](int done, int total) {
            if (isBusy())
                status.set(tr("● 正在处理重启后删除 · 已处理 %1 / %2 项").arg(done).arg(total), theme::accent());
        });
    }
    connect(model, &ProcessTableModel::checkedCountChanged, this, &UnlockerPanel::onCheckedCountChanged);
    connect(toggleAllButton, &QToolButton::clicked, this, &UnlockerPanel::onToggleAllChecked);
    connect(closeHandlesButton, &QPushButton::clicked, this, &UnlockerPanel::onCloseHandlesClicked);
    connect(killButton, &QPushButton::clicked, this, &UnlockerPanel::onKillProcessesClicked);
    connect(deleteOnRebootButton, &QPushButton::clicked, this, &UnlockerPanel::onScheduleDeleteOnRebootClicked);
    connect(openLocationButton, &QPushButton::clicked, this, &UnlockerPanel::onOpenPathLocationClicked);
    connect(copyPathsButton, &QPushButton::clicked, this, &UnlockerPanel::onCopyPathsClicked);
    connect(copyReportButton, &QPushButton::clicked, this, &UnlockerPanel::onCopyReportClicked);
    connect(clearLogButton, &QPushButton::clicked, this, &UnlockerPanel::onClearLogClicked);
    // The focus the log keeps for a button is the user's once it leaves the log.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *) {
        if (old == logView)
            parkedFrom = nullptr;
    });
}

void UnlockerPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (brokerStarted)
        return;
    brokerStarted = true;
    if (!broker)
        return;
    // The window's broker serves whichever page is current: a page built anew after a
    // theme change takes it over; the connections end with this page.
    broker->setTrackedWidget(dropZone);
    connect(broker, &DropBrokerService::pathsReceived, this, &UnlockerPanel::onFilesDropped);
    connect(broker, &DropBrokerService::tooManyPaths, this, [this](int requested, int allowed) {
        renderLog(tr("文件过多: 请求 %1 / 允许 %2,已截断").arg(requested).arg(allowed),
                  FileUnlockService::OpLevel::Warning);
    });
    if (broker->start())
        broker->launchBroker();
}

void UnlockerPanel::onFilesDropped(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    targets = paths;
    // Only a paste that handed these very paths over leaves names with white space beside them.
    trimmedNeighbours = std::exchange(pastedNeighbours, {});
    removedPaths.clear();
    holdersListed = false;
    rebuildChipRow();
    if (isBusy()) {
        // The holders are listed once the running action is done.
        pendingDrop = targets;
        tableTitle->setText(tr("占用进程 · 查询中"));
        return;
    }
    tableTitle->setText(tr("占用进程 · 查询中"));
    status.set(withPasteNote(tr("● 查询中 · %1 个路径").arg(paths.size())), theme::accent());
    if (manager)
        manager->requestQuery(targets);
}

void UnlockerPanel::rebuildChipRow()
{
    chipTexts.clear();
    while (chipLayout->count() > 1) {
        QLayoutItem *item = chipLayout->takeAt(0);
        if (QWidget *chip = item->widget()) {
            chip->hide();
            chip->deleteLater(); // the call may come from this chip's own close button
        }
        delete item;
    }
    if (targets.isEmpty()) {
        chipStrip->hide();
        openLocationButton->setEnabled(false);
        copyPathsButton->setEnabled(false);
        copyReportButton->setEnabled(false);
        status.set(tr("● Restart Manager 会话已开启"), theme::success());
        return;
    }
    chipStrip->show();
    openLocationButton->setEnabled(true);
    copyPathsButton->setEnabled(true);
    copyReportButton->setEnabled(true);
    QWidget *previousStop = dropZone;
    for (int i = 0; i < targets.size(); ++i) {
        const QString path = targets.at(i);
        auto *chip = new QWidget(chipRow);
        chip->setObjectName(QStringLiteral("chip"));
        chip->setAttribute(Qt::WA_StyledBackground);
        chip->setToolTip(plainToolTip(untrustedText(path)));
        auto *layout = new QHBoxLayout(chip);
        layout->setContentsMargins(8, 4, 4, 4);
        layout->setSpacing(4);
        auto *icon = new QLabel(chip);
        const bool folder = platform::spelledEntry(path) == platform::SpelledEntry::Folder;
        icon->setPixmap(
            utils::IconHelper::pixmap(folder ? QStringLiteral("misc/folder.svg") : QStringLiteral("type/file-text.svg"),
                                      theme::fromHex(theme::primary()), 12));
        icon->setStyleSheet(QStringLiteral("background: transparent;"));
        layout->addWidget(icon);
        auto *text = new QLabel(chip);
        text->setObjectName(QStringLiteral("chip-text"));
        text->setTextFormat(Qt::PlainText);
        // The whole name for a screen reader, the whole path in the chip's tip; the text is
        // set by fitChipTexts.
        const QString label = unlockertexts::chipLabel(path);
        text->setProperty(kChipLabel, label);
        text->setAccessibleName(unlockertexts::chipShown(label));
        chipTexts.append(text);
        layout->addWidget(text);
        auto *close = new QToolButton(chip);
        close->setObjectName(QStringLiteral("chip-close"));
        close->setText(QStringLiteral("×"));
        close->setCursor(Qt::PointingHandCursor);
        close->setToolTip(tr("移除此路径"));
        close->setAccessibleName(tr("移除路径 %1").arg(unlockertexts::chipShown(label)));
        connect(close, &QToolButton::clicked, this, [this, path] { removeChip(path); });
        layout->addWidget(close);
        chipLayout->insertWidget(i, chip);
        // The chips are drawn between the drop zone and the table: their remove buttons come
        // next after the drop zone for Tab as well, not after the buttons made before them.
        QWidget::setTabOrder(previousStop, close);
        previousStop = close;
    }
    fitChipTexts();
}

void UnlockerPanel::fitChipTexts()
{
    if (chipTexts.isEmpty())
        return;
    QStringList labels;
    for (const QLabel *text : std::as_const(chipTexts))
        labels.append(text->property(kChipLabel).toString());
    QFont font = chipTexts.first()->font();
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    // Each chip's share of the row, less what a chip has besides its name (icon, margins, the
    // close button): names as wide as that show whole.
    QLabel *first = chipTexts.first();
    QWidget *chip = first->parentWidget();
    // Polished, so the sheet's paddings count.
    chip->ensurePolished();
    first->ensurePolished();
    const int chrome = chip->sizeHint().width() - metrics.horizontalAdvance(first->text());
    const int count = int(chipTexts.size());
    const int share = (chipStrip->width() - (count - 1) * chipLayout->spacing()) / count - chrome;
    // The quotes around the name are always drawn: what is elided is the name between them.
    const int width = qMax(kChipTextMinWidth, share) - metrics.horizontalAdvance(unlockertexts::chipShown(QString()));
    for (QLabel *text : std::as_const(chipTexts)) {
        const QString shown = unlockertexts::chipShown(
            unlockertexts::chipText(text->property(kChipLabel).toString(), labels, metrics, width));
        if (text->text() != shown)
            text->setText(shown);
    }
}

void UnlockerPanel::removeChip(const QString &path)
{
    if (isBusy())
        return;
    targets.removeAll(path);
    if (!removedPaths.contains(path))
        removedPaths.prepend(path);
    renderLog(tr("用户移除路径: %1").arg(quotedPath(path)), FileUnlockService::OpLevel::Info);
    rebuildChipRow();
    if (!targets.isEmpty()) {
        status.set(tr("● 已移除 1 个路径 · 重新查询剩余 %1 个路径").arg(targets.size()), theme::accent());
        deleteAllowed = true;
        updateActionButtons();
        if (manager)
            manager->requestQuery(targets);
        return;
    }
    unaskedFiles.clear();
    model->clearAll();
    openLocationButton->setEnabled(false);
    copyPathsButton->setEnabled(false);
    copyReportButton->setEnabled(!logView->toPlainText().trimmed().isEmpty());
    deleteAllowed = false;
    updateActionButtons();
    tableTitle->setText(tr("占用进程 · 选择目标即可查询"));
    status.set(tr("● 已移除最后一个路径 · 查询结果已清空"), theme::textSecondary());
}

void UnlockerPanel::dropGoneTargets(const QStringList &gone)
{
    const qsizetype before = targets.size();
    for (const QString &path : gone)
        targets.removeAll(path);
    if (targets.size() == before)
        return;
    renderLog(tr("已从目标列表移除 %1 个已删除或已移走的路径").arg(before - targets.size()),
              FileUnlockService::OpLevel::Info);
    rebuildChipRow();
    if (!targets.isEmpty())
        return;
    // Nothing is left to list holders of: the rows of the ones that went go with them.
    unaskedFiles.clear();
    model->clearAll();
    deleteAllowed = false;
    copyReportButton->setEnabled(!logView->toPlainText().trimmed().isEmpty());
    updateActionButtons();
    tableTitle->setText(tr("占用进程 · 选择目标即可查询"));
}

void UnlockerPanel::onProcessesUpdated(const QList<ProcessInfo> &processes, const QStringList &unasked)
{
    unaskedFiles = unasked;
    holdersListed = true;
    model->setProcesses(processes);
    showTableTitle(false);
    QString text = tr("● 查询完成 · 发现 %1 个占用进程").arg(processes.size());
    if (!unasked.isEmpty()) {
        text = processes.isEmpty() ? QStringLiteral("● ") + FileUnlockService::unaskedText(unasked)
                                   : text + QStringLiteral(" · ") + FileUnlockService::unaskedText(unasked);
    }
    // The refused lines of the paste that named these targets are counted beside them, once.
    const bool whole = unasked.isEmpty() && pasteNote.isEmpty();
    showStatus(withPasteNote(text), whole ? theme::success() : theme::warning());
    pasteNote.clear();
    deleteAllowed = !targets.isEmpty();
    updateActionButtons();
}

void UnlockerPanel::onQueryFailed(const QString &reason)
{
    // Rows of an earlier query belong to other targets (or to holders that are gone): they
    // must not stay tickable for a kill.
    unaskedFiles.clear();
    holdersListed = false;
    pasteNote.clear();
    model->clearAll();
    tableTitle->setText(tr("占用进程 · 查询失败"));
    status.set(tr("● 查询失败 · %1").arg(visibleMarks(reason)), theme::danger());
    plainMessageBox(this, QMessageBox::Warning, tr("查询失败"),
                    tr("无法查询占用进程:\n\n%1").arg(visibleMarks(reason)));
}

void UnlockerPanel::onLogEmitted(const QString &message, FileUnlockService::OpLevel level)
{
    renderLog(message, level);
}

void UnlockerPanel::onCheckedCountChanged(int count)
{
    updateActionButtons();
    showTableTitle(true);
    status.set(tr("● 已选 %1 个进程").arg(count), count > 0 ? theme::accent() : theme::textSecondary());
}

void UnlockerPanel::showTableTitle(bool withTicked)
{
    QString title = tr("占用进程 · %1 个").arg(model->rowCount());
    if (withTicked)
        title += tr(" · 已选 %1 个").arg(model->checkedCount());
    if (!unaskedFiles.isEmpty())
        title += tr(" · %1 个文件无法查询").arg(unaskedFiles.size());
    tableTitle->setText(title);
}

void UnlockerPanel::updateActionButtons(bool giveFocusBack)
{
    const bool idle = !isBusy();
    // A button that turns itself off while its action runs hands the focus to the log, where
    // the action reports (and which shows the focus ring), not on to "清空日志".
    const struct {
        QWidget *control;
        bool enabled;
    } controls[] = {
        {toggleAllButton, idle && model->rowCount() > 0},
        {closeHandlesButton, idle && model->checkedCount() > 0},
        {killButton, idle && model->checkedCount() > 0},
        {deleteOnRebootButton, idle && deleteAllowed && !targets.isEmpty()},
        {table, idle},
    };
    for (const auto &entry : controls) {
        if (!entry.enabled && holdsFocus(entry.control))
            parkedFrom = entry.control;
        setEnabledKeepingPlace(entry.control, entry.enabled, logView);
    }
    // A chip removed now would query while the action still works on the session.
    chipRow->setEnabled(idle);
    // Once the action is over and the control is on again (a held target listed again after a
    // delete at restart), the focus the log kept for it goes back, unless the user moved it.
    if (giveFocusBack && parkedFrom && parkedFrom->isEnabled()) {
        returnFocus(logView, parkedFrom);
        parkedFrom = nullptr;
    }
}

void UnlockerPanel::onToggleAllChecked()
{
    model->setAllChecked(model->checkedCount() < model->rowCount());
}

void UnlockerPanel::renderLog(const QString &message, FileUnlockService::OpLevel level)
{
    logView->append(unlockertexts::logEntryHtml(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")),
                                                static_cast<int>(level), message));
    updateLogActions();
}

void UnlockerPanel::showStatus(const QString &text, const char *colour)
{
    QLabel *line = status.label();
    line->ensurePolished();
    status.set(unlockertexts::wrappable(text, line->fontMetrics()), colour);
}

QString UnlockerPanel::withPasteNote(const QString &text) const
{
    return pasteNote.isEmpty() ? text : text + QStringLiteral(" · ") + pasteNote;
}

void UnlockerPanel::updateLogActions()
{
    if (clearLogButton && logView)
        clearLogButton->setEnabled(!logView->toPlainText().trimmed().isEmpty());
}

void UnlockerPanel::onClearLogClicked()
{
    logView->clear();
    updateLogActions();
    status.set(tr("● 已清空当前页操作日志"), theme::textSecondary());
}

} // namespace kelvoranth

#include "moc_unlockerpanel.cpp"
