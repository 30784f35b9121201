#include "ui/panels/processes/processexplorerpanel.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QVBoxLayout>

#include "base/untrustedtext.h"
#include "inventory/processservice.h"
#include "inventory/signatureservice.h"
#include "platform/systemmetricssampling.h"
#include "ui/panels/processes/processexplorermodel.h"
#include "ui/panels/processes/processfilterproxy.h"
#include "ui/panels/processes/processtexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/datatablestyle.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/hovericonbutton.h"
#include "ui/widgets/iconhelper.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/pathlabel.h"
#include "ui/widgets/plaintext.h"
#include "ui/widgets/selectedrow.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

namespace {

using pageframe::pointingButton;
const auto c = pageframe::colour;

// Room for the start and the end of a path, elided in the middle, at the narrowest window.
constexpr int kPathColumnMinimum = 100;

QString paneButtonSheet()
{
    return QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid %2; padding: 6px "
                          "10px; border-radius: 8px; font-size: 11px; }QPushButton:hover { background: %6; "
                          "border-color: %3; color: %3; }QPushButton:disabled { background: %4; color: %5; "
                          "border-color: %2; }")
        .arg(c(theme::textPrimary()), c(theme::slate300()), c(theme::accent()), c(theme::bgHover()),
             c(theme::textDisabled()), c(theme::accentLight()));
}

QString boxSheet(const char *background, const char *border, const char *text)
{
    return QStringLiteral("background: %1; border: 1px solid %2; border-radius: 8px; padding: 8px; color: %3; "
                          "font-size: 11px;")
        .arg(c(background), c(border), c(text));
}

// The verify job's work on one path, on a pool thread: the verdict, and for signed files the
// signer's name, both into the service's caches that the page reads. `stop` is the run's.
void verifyOne(const QString &path, const std::atomic<bool> *stop = nullptr)
{
    SignatureService &service = Singleton<SignatureService>::instance();
    const SignatureStatus state = service.verify(path, stop);
    if (state == SignatureStatus::Trusted || state == SignatureStatus::Untrusted)
        service.signerName(path);
}

ProcessListing listProcesses()
{
    ProcessService &service = Singleton<ProcessService>::instance();
    ProcessListing listing;
    listing.processes = service.listAllProcesses();
    if (listing.processes.isEmpty())
        listing.error = service.lastError();
    return listing;
}

} // namespace

ProcessExplorerPanel::ProcessExplorerPanel(QWidget *parent)
    : QWidget(parent), listing(this, &listProcesses, [this](const ProcessListing &found) { applyListing(found); })
{
    setObjectName(QStringLiteral("processes-page"));
    setStyleSheet(pageframe::sheets().page);
    setupUi();
    listing.setButton(refreshButton, tr("枚举中…"), tr("刷新"));
}

// A verify job still running stops after its current files (the page job asks it to); like a
// listing, it reads nothing of the page (it owns its list of paths) and ends on its own.
ProcessExplorerPanel::~ProcessExplorerPanel() = default;

void ProcessExplorerPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first listing waits until the page is first shown: every page is built at start-up.
    listing.requestFirst();
}

// ---- layout ---------------------------------------------------------------------------------

void ProcessExplorerPanel::setupUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 0, 24, 18);
    root->setSpacing(12);

    root->addWidget(new PanelHeader(tr("进程管理"), tr("全部进程 · PID · 内存占用 · 右键 AI 解释"), this));
    root->addWidget(buildToolbar());

    model = new ProcessExplorerModel(this);
    proxy = new ProcessFilterProxy(this);
    proxy->setSourceModel(model);
    setupTable();

    auto *content = new QWidget(this);
    auto *contentLayout = new QHBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(10);
    contentLayout->addWidget(table, 1);
    contentLayout->addWidget(buildDetailPane());
    root->addWidget(content, 1);

    root->addWidget(buildBottomBar());
    updateDetailPanel(ProcessSnapshot());
    applyToolTipFix(this);
}

QWidget *ProcessExplorerPanel::buildToolbar()
{
    QHBoxLayout *layout = nullptr;
    QWidget *toolbar = pageframe::row(this, 8, &layout);

    searchEdit = pageframe::searchField(toolbar, "process-search", tr("搜索进程名或 PID..."));
    connect(searchEdit, &QLineEdit::textChanged, this, &ProcessExplorerPanel::onSearchTextChanged);
    layout->addWidget(searchEdit, 1);

    signatureFilter = new QComboBox(toolbar);
    signatureFilter->setObjectName(QStringLiteral("process-signature-filter"));
    signatureFilter->addItem(tr("全部签名"), -1);
    for (const SignatureStatus state :
         {SignatureStatus::NotChecked, SignatureStatus::Trusted, SignatureStatus::Untrusted, SignatureStatus::Unsigned,
          SignatureStatus::Unknown})
        signatureFilter->addItem(processpage::signatureFilterName(state), static_cast<int>(state));
    signatureFilter->setToolTip(tr("按当前签名缓存筛选;点击验签可见行后会更新结果"));
    signatureFilter->setStyleSheet(pageframe::sheets().comboBox);
    connect(signatureFilter, &QComboBox::currentIndexChanged, this, &ProcessExplorerPanel::onSignatureFilterChanged);
    layout->addWidget(signatureFilter);

    refreshButton = pointingButton(tr("刷新"), toolbar, "process-refresh");
    refreshButton->setToolTip(tr("重新枚举系统进程并刷新资源占用"));
    refreshButton->setStyleSheet(
        QStringLiteral("QPushButton { background: palette(base); border: 1px solid %1; "
                       "border-radius: 8px; padding: 5px 14px; font-size: 12px; color: "
                       "%2; }QPushButton:hover { background: %4; border-color: %3; color: "
                       "%3; }")
            .arg(c(theme::slate300()), c(theme::textPrimary()), c(theme::accent()), c(theme::accentLight())));
    connect(refreshButton, &QPushButton::clicked, this, &ProcessExplorerPanel::onRefresh);
    layout->addWidget(refreshButton);

    commitLabel = new QLabel(tr("已提交内存 —"), toolbar);
    commitLabel->setObjectName(QStringLiteral("process-commit"));
    commitLabel->setToolTip(
        tr("提交内存(Commit Charge)是操作系统的「承诺计数器」——所有进程已申请、OS 保证供得出的虚拟内存总和(上限 = "
           "物理内存 + 页面文件)。\n\n它不是物理占用, 无法像缓存那样「清理」: 只随进程释放/退出下降, "
           "重启重置。\n\n真正要警惕的是它逼近上限——此时新内存分配会失败, 程序可能静默崩溃。"));
    commitLabel->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 8px; "
                                              "padding: 4px 10px; font-size: 12px; color: %3; }")
                                   .arg(c(theme::bgSurface()), c(theme::borderLight()), c(theme::textSecondary())));
    layout->addWidget(commitLabel);
    return toolbar;
}

void ProcessExplorerPanel::setupTable()
{
    // The path column takes what the others leave. At the window's default size the table is
    // about 760 pixels wide and the path keeps about 190 of them (elided in the middle); at the
    // narrowest window the other columns give up what they have beyond their texts, so the
    // table still needs no sideways scrolling.
    table = pageframe::dataTable(this, proxy,
                                 {"process-table",
                                  tr("进程"),
                                  ProcessExplorerModel::Commit,
                                  Qt::DescendingOrder,
                                  {180, 64, 64, 88, 92, 80},
                                  Qt::ElideMiddle,
                                  true,
                                  28,
                                  ProcessExplorerModel::Path,
                                  kPathColumnMinimum});
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ProcessExplorerPanel::onSelectionChanged);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, &ProcessExplorerPanel::onContextMenuRequested);
}

QWidget *ProcessExplorerPanel::buildDetailPane()
{
    QVBoxLayout *layout = nullptr;
    QFrame *pane = pageframe::detailPane(this, "process-detail", 286, &layout);
    const auto label = [pane, layout](const char *name, const QString &sheet, bool wrap) {
        return pageframe::paneLabel(pane, layout, name, sheet, wrap);
    };
    detailTitle =
        label("process-detail-title",
              QStringLiteral("color: %1; font-size: 15px; font-weight: 400;").arg(c(theme::textPrimary())), true);
    detailSubtitle = label("process-detail-subtitle",
                           QStringLiteral("color: %1; font-size: 11px;").arg(c(theme::textSecondary())), true);
    // A path, and the clue lines that repeat it, wrap within a long folder name rather than
    // lose its end at the pane's edge.
    detailPath = pageframe::panePathLabel(
        pane, layout, "process-detail-path",
        QStringLiteral("background: %1; border: 1px solid %2; border-radius: 8px; padding: 8px; color: "
                       "%3; font-size: 11px; font-family: Consolas, monospace;")
            .arg(c(theme::bgWindow()), c(theme::borderLight()), c(theme::textSecondary())));
    detailPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detailMetrics =
        label("process-detail-metrics", boxSheet(theme::bgWindow(), theme::borderLight(), theme::textPrimary()), true);
    detailClues = pageframe::panePathLabel(pane, layout, "process-detail-clues",
                                           QStringLiteral("color: %1; font-size: 11px;").arg(c(theme::textMuted())));
    detailAiHint =
        label("process-detail-hint", boxSheet(theme::accentLight(), theme::borderLight(), theme::accent()), true);
    layout->addStretch(1);

    HoverIconButton *paneExplain = pageframe::explainButton(tr("AI 解释这个进程"), pane, "process-detail-explain", 16);
    paneExplain->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; padding: 7px "
                       "12px; border-radius: 8px; font-size: 12px; font-weight: 500; "
                       "}QPushButton:hover { background: %3; color: %4; }")
            .arg(c(theme::accentLight()), c(theme::accent()), c(theme::accent()), c(theme::textOnFill())));
    connect(paneExplain, &QPushButton::clicked, this, &ProcessExplorerPanel::onExplainClicked);
    layout->addWidget(paneExplain);

    QHBoxLayout *rowLayout = nullptr;
    QWidget *row = pageframe::row(pane, 8, &rowLayout);
    openPathButton = pointingButton(tr("打开位置"), row, "process-open-path");
    copyPathButton = pointingButton(tr("复制路径"), row, "process-copy-path");
    copyDetailsButton = pointingButton(tr("复制详情"), row, "process-copy-details");
    for (QPushButton *button : {openPathButton, copyPathButton, copyDetailsButton}) {
        button->setEnabled(false);
        button->setStyleSheet(paneButtonSheet());
        rowLayout->addWidget(button, 1);
    }
    connect(openPathButton, &QPushButton::clicked, this, &ProcessExplorerPanel::onOpenPathClicked);
    connect(copyPathButton, &QPushButton::clicked, this, &ProcessExplorerPanel::onCopyPathClicked);
    connect(copyDetailsButton, &QPushButton::clicked, this, &ProcessExplorerPanel::onCopyDetailsClicked);
    layout->addWidget(row);
    return pane;
}

QWidget *ProcessExplorerPanel::buildBottomBar()
{
    QHBoxLayout *layout = nullptr;
    QWidget *bar = pageframe::row(this, 10, &layout);
    layout->addWidget(status.create(bar, "process-status", tr("正在枚举系统进程…")), 1);

    verifyProgress = new QProgressBar(bar);
    verifyProgress->setObjectName(QStringLiteral("process-verify-progress"));
    verifyProgress->setFixedSize(140, 16);
    verifyProgress->setTextVisible(true);
    verifyProgress->hide();
    verifyProgress->setStyleSheet(
        QStringLiteral("QProgressBar { background: %1; border: 1px solid %2; "
                       "border-radius: 8px; font-size: 11px; text-align: center; color: "
                       "%3; }QProgressBar::chunk { background: %4; border-radius: 3px; }")
            .arg(c(theme::bgHover()), c(theme::borderLight()), c(theme::textSecondary()), c(theme::accent())));
    layout->addWidget(verifyProgress);

    copySnapshotButton = pointingButton(tr("复制进程快照"), bar, "process-copy-snapshot");
    copySnapshotButton->setEnabled(false);
    copySnapshotButton->setToolTip(tr("复制当前筛选条件、签名统计、资源合计和可见进程列表"));
    copySnapshotButton->setStyleSheet(
        paneButtonSheet()
            .replace(QStringLiteral("padding: 6px 10px"), QStringLiteral("padding: 5px 14px"))
            .replace(QStringLiteral("font-size: 11px"), QStringLiteral("font-size: 12px")));
    connect(copySnapshotButton, &QPushButton::clicked, this, &ProcessExplorerPanel::onCopySnapshotClicked);
    layout->addWidget(copySnapshotButton);

    killButton = pointingButton(tr("结束进程"), bar, "process-kill");
    markDestructive(killButton);
    killButton->setEnabled(false);
    killButton->setStyleSheet(pageframe::sheets().dangerButton);
    connect(killButton, &QPushButton::clicked, this, &ProcessExplorerPanel::onKillClicked);
    layout->addWidget(killButton);

    verifyButton = pointingButton(tr("验签可见行"), bar, "process-verify");
    verifyButton->setStyleSheet(QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid "
                                               "%2; border-radius: 8px; padding: 5px 14px; font-size: 12px; "
                                               "}QPushButton:hover { background: %3; border-color: %1; color: %1; }")
                                    .arg(c(theme::accent()), c(theme::slate300()), c(theme::accentLight())));
    connect(verifyButton, &QPushButton::clicked, this, &ProcessExplorerPanel::onVerifySignaturesClicked);
    layout->addWidget(verifyButton);

    explainButton = pageframe::explainButton(tr("AI 解释选中进程"), bar, "process-explain", 16);
    explainButton->setEnabled(false);
    connect(explainButton, &QPushButton::clicked, this, &ProcessExplorerPanel::onExplainClicked);
    layout->addWidget(explainButton);
    return bar;
}

// ---- data side ------------------------------------------------------------------------------

bool ProcessExplorerPanel::isRefreshing() const
{
    return listing.isRunning();
}

void ProcessExplorerPanel::onRefresh()
{
    listing.request();
}

void ProcessExplorerPanel::applyListing(const ProcessListing &found)
{
    if (found.processes.isEmpty() && !found.error.isEmpty()) {
        status.setListingFailure(tr("枚举失败: %1").arg(found.error));
    } else {
        const StatusLine::Kept outcome = status.keep();
        model->setProcesses(found.processes);
        // The selected process may be gone: the pane and the buttons follow the selection.
        onSelectionChanged();
        // An outcome stays until the user's next action, so a screen reader can still read it:
        // also when the listing took the selected row away (the process just ended).
        status.restore(outcome);
    }
    updateCommitLine();
    emit refreshed();
}

ProcessSnapshot ProcessExplorerPanel::currentSelection() const
{
    if (!table || !table->selectionModel())
        return {};
    const QModelIndexList rows = table->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return {};
    const QModelIndex source = proxy->mapToSource(rows.first());
    if (!source.isValid())
        return {};
    return model->at(source.row());
}

void ProcessExplorerPanel::setStatus(const QString &text, const char *colour)
{
    status.set(text, colour);
}

void ProcessExplorerPanel::updateStatusLine()
{
    const int visible = proxy->rowCount();
    setStatus(processpage::statusText(visible, model->rowCount(), currentSelection()), theme::textSecondary());
    if (copySnapshotButton)
        copySnapshotButton->setEnabled(visible > 0);
}

void ProcessExplorerPanel::updateCommitLine()
{
    if (!commitLabel)
        return;
    SystemMetrics metrics;
    platform::sampleMemoryOnly(metrics);
    const processpage::CommitLine line =
        processpage::commitLine(metrics.commitUsedBytes, metrics.commitTotalBytes, metrics.commitPercent);
    const char *colour = theme::textSecondary();
    switch (line.tone) {
    case processpage::CommitLine::Tone::Muted:
        colour = theme::textMuted();
        break;
    case processpage::CommitLine::Tone::Normal:
        break;
    case processpage::CommitLine::Tone::Warning:
        colour = theme::warning();
        break;
    case processpage::CommitLine::Tone::Danger:
        colour = theme::danger();
        break;
    }
    commitLabel->setText(line.text);
    commitLabel->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 8px; "
                                              "padding: 4px 10px; font-size: 12px; color: %3; }QToolTip { "
                                              "background-color: #0F172A; color: #F8FAFC; border: none; "
                                              "border-radius: 6px; padding: 6px 10px; }")
                                   .arg(c(theme::bgSurface()), c(theme::borderLight()), c(colour)));
}

void ProcessExplorerPanel::onSearchTextChanged(const QString &text)
{
    proxy->setFilterFixedString(text);
    updateStatusLine();
}

void ProcessExplorerPanel::onSignatureFilterChanged(int)
{
    if (!signatureFilter)
        return;
    const int wanted = signatureFilter->currentData(Qt::UserRole).toInt();
    proxy->signatureFilterActive = wanted >= 0;
    if (wanted >= 0)
        proxy->wantedSignature = wanted;
    proxy->invalidate();
    updateDetailPanel(currentSelection());
    updateStatusLine();
}

void ProcessExplorerPanel::onSelectionChanged()
{
    const ProcessSnapshot selected = currentSelection();
    explainButton->setEnabled(selected.pid != 0);
    updateDetailPanel(selected);
    const QString refusal =
        processpage::killRefusal(selected.pid, static_cast<quint32>(QCoreApplication::applicationPid()));
    // The process ended (or another one is chosen that may not be): the focus goes back to the
    // list, not on to "验签可见行".
    setEnabledKeepingPlace(killButton, refusal.isEmpty(), table);
    killButton->setToolTip(refusal.isEmpty() ? tr("强制结束此进程 — 数据可能丢失") : plainToolTip(refusal));
    updateStatusLine();
}

void ProcessExplorerPanel::updateDetailPanel(const ProcessSnapshot &process)
{
    if (!detailTitle)
        return;
    SignatureService &signatures = Singleton<SignatureService>::instance();
    const SignatureStatus state = signatures.cached(process.exePath);
    const processpage::DetailTexts texts =
        processpage::detailTexts(process, state, process.pid ? signatures.cachedSigner(process.exePath) : QString());
    detailTitle->setText(texts.title);
    detailSubtitle->setText(texts.subtitle);
    detailPath->setWholeText(texts.path);
    detailMetrics->setText(texts.metrics);
    detailClues->setWholeText(texts.clues);
    detailAiHint->setText(texts.hint);
    detailAiHint->setStyleSheet(texts.risky ? boxSheet(theme::warningLight(), theme::borderLight(), theme::warning())
                                            : boxSheet(theme::accentLight(), theme::borderLight(), theme::accent()));

    const bool hasPath = process.pid != 0 && !process.exePath.trimmed().isEmpty();
    if (process.pid == 0) {
        openPathButton->setEnabled(false);
        openPathButton->setToolTip(tr("先选择有可执行路径的进程,再打开进程位置"));
        copyPathButton->setEnabled(false);
        copyPathButton->setToolTip(tr("先选择有可执行路径的进程,再复制进程路径"));
        copyDetailsButton->setEnabled(false);
        copyDetailsButton->setToolTip(tr("先选择进程,再复制完整详情"));
        return;
    }
    const QString noPath = tr("该进程没有可读取的可执行路径");
    openPathButton->setEnabled(hasPath);
    openPathButton->setToolTip(hasPath ? tr("在文件管理器中打开可执行文件所在目录") : noPath);
    copyPathButton->setEnabled(hasPath);
    copyPathButton->setToolTip(hasPath ? tr("复制可执行文件完整路径") : noPath);
    copyDetailsButton->setEnabled(true);
    copyDetailsButton->setToolTip(tr("复制 PID、父进程、资源占用、签名和路径"));
}

void ProcessExplorerPanel::onCopyDetailsClicked()
{
    const ProcessSnapshot selected = currentSelection();
    if (selected.pid == 0)
        return;
    SignatureService &signatures = Singleton<SignatureService>::instance();
    QGuiApplication::clipboard()->setText(processpage::detailsReport(selected, signatures.cached(selected.exePath),
                                                                     signatures.cachedSigner(selected.exePath)));
    setStatus(tr("已复制进程详情: %1 (PID %2)").arg(untrustedText(selected.name), QString::number(selected.pid)),
              theme::success());
}

void ProcessExplorerPanel::onCopySnapshotClicked()
{
    const int visible = proxy->rowCount();
    if (visible <= 0)
        return;
    SignatureService &signatures = Singleton<SignatureService>::instance();
    QList<processpage::SnapshotRow> rows;
    rows.reserve(visible);
    for (int row = 0; row < visible; ++row) {
        const QModelIndex source = proxy->mapToSource(proxy->index(row, 0));
        if (!source.isValid())
            continue;
        const ProcessSnapshot &process = model->at(source.row());
        rows.append({process, signatures.cached(process.exePath), signatures.cachedSigner(process.exePath)});
    }
    const QString filterName = signatureFilter->currentIndex() < 1 ? tr("全部签名") : signatureFilter->currentText();
    QGuiApplication::clipboard()->setText(processpage::snapshotReport(
        rows, model->rowCount(), searchEdit->text(), filterName, QDateTime::currentDateTime().toString(Qt::ISODate)));
    setStatus(tr("已复制进程管理快照: %1 个可见进程").arg(visible), theme::success());
}

// ---- signature checks -----------------------------------------------------------------------

void ProcessExplorerPanel::onVerifySignaturesClicked()
{
    if (verify.isBusy()) {
        // The check the page shows stops; nothing starts until its outcome is in.
        verify.cancel();
        verifyButton->setText(tr("取消中..."));
        verifyButton->setEnabled(false);
        return;
    }
    QSet<QString> paths;
    for (int row = 0; row < proxy->rowCount(); ++row) {
        const QModelIndex source = proxy->mapToSource(proxy->index(row, 0));
        if (source.isValid() && !model->at(source.row()).exePath.isEmpty())
            paths.insert(model->at(source.row()).exePath);
    }
    if (paths.isEmpty()) {
        status.set(tr("当前可见行无需验签"), nullptr);
        return;
    }
    const QList<QString> verifyPaths(paths.cbegin(), paths.cend());
    verify.startEach(
        verifyPaths, [](const QString &path, const JobCancel &cancel) { verifyOne(path, cancel.flag()); },
        [this](bool cancelled) { onVerifyFinished(cancelled); }, [this](int done) { onVerifyProgress(done); });
    verifyButton->setText(tr("取消验签"));
    verifyProgress->setRange(0, static_cast<int>(verifyPaths.size()));
    verifyProgress->setValue(0);
    verifyProgress->show();
    setStatus(tr("验签中 (后台进行, 可继续操作)... 0 / %1").arg(verifyPaths.size()), theme::textSecondary());
}

void ProcessExplorerPanel::onVerifyProgress(int value)
{
    if (!verifyProgress->isVisible())
        return;
    verifyProgress->setValue(value);
    status.set(tr("验签中 (后台进行, 可继续操作)... %1 / %2").arg(value).arg(verifyProgress->maximum()), nullptr);
}

void ProcessExplorerPanel::onVerifyFinished(bool cancelled)
{
    SignatureService &signatures = Singleton<SignatureService>::instance();
    signatures.flushPersistent();
    model->signaturesChanged();

    QSet<QString> counted;
    int signedCount = 0;
    int failed = 0;
    int unsignedCount = 0;
    int unknown = 0;
    for (int row = 0; row < proxy->rowCount(); ++row) {
        const QModelIndex source = proxy->mapToSource(proxy->index(row, 0));
        if (!source.isValid())
            continue;
        const QString &path = model->at(source.row()).exePath;
        if (path.isEmpty() || counted.contains(path))
            continue;
        counted.insert(path);
        switch (signatures.cached(path)) {
        case SignatureStatus::Trusted:
            ++signedCount;
            break;
        case SignatureStatus::Untrusted:
            ++failed;
            break;
        case SignatureStatus::Unsigned:
            ++unsignedCount;
            break;
        case SignatureStatus::NotChecked:
        case SignatureStatus::Unknown:
            ++unknown;
            break;
        }
    }
    verifyProgress->hide();
    verifyButton->setEnabled(true);
    verifyButton->setText(tr("验签可见行"));
    if (cancelled)
        setStatus(tr("验签已取消 (已完成部分: %1 已签名 / %2 失败 / %3 未签名 / %4 未知)")
                      .arg(signedCount)
                      .arg(failed)
                      .arg(unsignedCount)
                      .arg(unknown),
                  theme::warning());
    else
        setStatus(tr("验签完成: %1 已签名 / %2 失败 / %3 未签名 / %4 未知 (共 %5 路径)")
                      .arg(signedCount)
                      .arg(failed)
                      .arg(unsignedCount)
                      .arg(unknown)
                      .arg(counted.size()),
                  theme::success());
    updateDetailPanel(currentSelection());
}

void ProcessExplorerPanel::onVerifySelectedClicked()
{
    const QModelIndexList rows = table->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return;
    const QModelIndex source = proxy->mapToSource(rows.first());
    if (!source.isValid())
        return;
    const ProcessSnapshot process = model->at(source.row());
    if (process.exePath.trimmed().isEmpty()) {
        setStatus(tr("该进程无可读取路径,无法验签"), theme::warning());
        return;
    }
    SignatureService &signatures = Singleton<SignatureService>::instance();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    verifyOne(process.exePath);
    signatures.flushPersistent();
    QGuiApplication::restoreOverrideCursor();
    // Other rows of the same executable read the new verdict as well.
    model->signaturesChanged();
    updateDetailPanel(currentSelection());
    const SignatureStatus state = signatures.cached(process.exePath);
    const bool warn = state == SignatureStatus::Untrusted || state == SignatureStatus::Unsigned;
    setStatus(tr("已验签「%1」: %2").arg(untrustedText(process.name), processpage::signatureText(state)),
              warn ? theme::warning() : theme::success());
}

} // namespace kelvoranth

#include "moc_processexplorerpanel.cpp"
