/*
 * Runs Defender status checks and scans and shows their outcome. The first show starts a check; a
 * scan request stores its target in scanTarget, and startWorker then gives a VirusScanner its own
 * thread. Its signals come back queued to the GUI thread, where the handlers update card, table
 * and status line. workerThread doubles as the busy flag: set when a run starts, cleared once the
 * thread has ended, slightly after the result is shown, and new runs in between are dropped.
 * currentKind tells the shared handlers whether a check or a scan reports.
 */
#include "ui/panels/virusscan/virusscanpanel.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

#include "appcore/operationlogservice.h"
#include "base/untrustedtext.h"
#include "ui/panels/virusscan/virusscantexts.h"
#include "ui/panels/virusscan/virusthreatmodel.h"
#include "ui/theme/theme.h"
#include "ui/widgets/hovericonbutton.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/pathtext.h"
#include "ui/widgets/selectedrow.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

namespace {

const auto c = pageframe::colour;

using pageframe::pointingButton;

// The four colours go in through one arg() call, in the order border, text, hover, disabled; %3
// serves both the border and the text under the pointer.
QString outlineButtonSheet()
{
    return QStringLiteral("QPushButton { background: palette(base); border: 1px solid %1; border-radius: 8px; "
                          "padding: 5px 12px; font-size: 12px; color: %2; }QPushButton:hover { border-color: %3; "
                          "color: %3; }QPushButton:disabled { color: %4; }")
        .arg(c(theme::slate300()), c(theme::textPrimary()), c(theme::accent()), c(theme::textDisabled()));
}

} // namespace

VirusScanPanel::VirusScanPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("virus-scan-page"));
    setStyleSheet(pageframe::sheets().page);
    setupUi();
    stepTimer.setSingleShot(true);
    connect(&stepTimer, &QTimer::timeout, this, &VirusScanPanel::flushFileProgress);
}

// The page's members are still whole here, so the run is stopped before QWidget's destructor
// deletes the children, the thread among them.
VirusScanPanel::~VirusScanPanel()
{
    teardownWorker();
}

void VirusScanPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!statusChecked) {
        // Set before the run starts and not reset, so hiding and showing the page does not repeat
        // the check, even one that failed.
        statusChecked = true;
        startWorker(VirusScanner::Status);
    }
}

// ---- layout ---------------------------------------------------------------------------------

void VirusScanPanel::setupUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 0, 24, 18);
    root->setSpacing(12);
    root->addWidget(new PanelHeader(tr("病毒扫描"), tr("调用系统 Windows Defender 引擎,扫描指定文件或文件夹"), this));

    statusCard = new QLabel(tr("正在检测 Windows Defender 状态…"), this);
    statusCard->setObjectName(QStringLiteral("virus-status-card"));
    statusCard->setWordWrap(true);
    // Rich text for the coloured real-time word; everything Defender wrote is escaped first.
    statusCard->setTextFormat(Qt::RichText);
    statusCard->setStyleSheet(
        virusscanpage::cardStyleSheet(theme::bgSurface(), theme::borderLight(), theme::textSecondary()));
    root->addWidget(statusCard);

    QHBoxLayout *targetLayout = nullptr;
    QWidget *targetRow = pageframe::row(this, 8, &targetLayout);
    pathEdit = new QLineEdit(targetRow);
    pathEdit->setObjectName(QStringLiteral("virus-path"));
    pathEdit->setPlaceholderText(tr("选择要扫描的文件或文件夹"));
    pathEdit->setAccessibleName(pathEdit->placeholderText());
    pathEdit->setText(pathtext::shownPath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)));
    theme::setFieldColours(pathEdit, theme::textPrimary());
    pathEdit->setStyleSheet(pageframe::sheets().searchEdit);
    targetLayout->addWidget(pathEdit, 1);
    folderButton = pointingButton(tr("文件夹…"), targetRow, "virus-pick-folder");
    fileButton = pointingButton(tr("文件…"), targetRow, "virus-pick-file");
    startButton = pointingButton(tr("开始扫描"), targetRow, "virus-start");
    cancelButton = pointingButton(tr("取消"), targetRow, "virus-cancel");
    for (QPushButton *button : {folderButton, fileButton})
        button->setStyleSheet(outlineButtonSheet());
    startButton->setStyleSheet(pageframe::runSheets().startButton);
    cancelButton->setStyleSheet(pageframe::runSheets().cancelButton);
    cancelButton->hide();
    for (QPushButton *button : {folderButton, fileButton, startButton, cancelButton})
        targetLayout->addWidget(button);
    root->addWidget(targetRow);

    QHBoxLayout *machineLayout = nullptr;
    QWidget *machineRow = pageframe::row(this, 8, &machineLayout);
    auto *machineLabel = new QLabel(tr("或全机扫描:"), machineRow);
    machineLabel->setStyleSheet(pageframe::statusSheet(theme::textSecondary(), 12));
    machineLayout->addWidget(machineLabel);
    quickButton = pointingButton(tr("快速扫描"), machineRow, "virus-quick");
    quickButton->setToolTip(tr("扫描 Defender 认定的系统关键区域(内存/启动项/常见感染点),数分钟"));
    fullButton = pointingButton(tr("全盘扫描"), machineRow, "virus-full");
    fullButton->setToolTip(tr("扫描整机所有文件,可能耗时很久"));
    for (QPushButton *button : {quickButton, fullButton}) {
        button->setStyleSheet(outlineButtonSheet());
        machineLayout->addWidget(button);
    }
    machineLayout->addStretch(1);
    root->addWidget(machineRow);

    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("virus-progress"));
    // Minimum and maximum both 0 make Qt draw a busy bar without a percentage; the step counts go
    // to the status line instead.
    progressBar->setRange(0, 0);
    progressBar->setTextVisible(false);
    progressBar->setFixedHeight(6);
    progressBar->setAccessibleName(tr("扫描进行中"));
    progressBar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; "
                                              "}QProgressBar::chunk { background: %2; border-radius: 3px; }")
                                   .arg(c(theme::bgHover()), c(theme::accent())));
    progressBar->hide();
    root->addWidget(progressBar);

    model = new VirusThreatModel(this);
    // In Defender's order, unsorted; a long path keeps its file name in sight.
    threatTable = pageframe::dataTable(
        this, model, {"virus-threats", tr("检出的威胁"), -1, Qt::AscendingOrder, {220, 70, 110, 150}});
    // Connected once the table has its model, because a view gets a new selection model with each
    // setModel. Both signals lead to the same slot, which reads the row afresh and needs no
    // arguments.
    connect(threatTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &VirusScanPanel::onThreatSelectionChanged);
    connect(threatTable->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &VirusScanPanel::onThreatSelectionChanged);
    root->addWidget(threatTable, 1);

    auto *bottomRow = new QWidget(this);
    auto *bottomLayout = new QHBoxLayout(bottomRow);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addStretch(1);
    auto *explain = pageframe::explainButton(tr("问 AI 详解"), bottomRow, "virus-explain", 16);
    explain->setToolTip(tr("选中一条威胁,让 AI 解读它是什么、危害与应对"));
    explain->setEnabled(false);
    explainButton = explain;
    bottomLayout->addWidget(explainButton);
    root->addWidget(bottomRow);

    // status writes the text and colour; the label it creates is also kept in statusLine for the
    // word wrap here and the tool tip in flushFileProgress.
    statusLine = status.create(this, "virus-status",
                               tr("选择目标后点「开始扫描」,或用快速/全盘扫描 · 检出项由 Windows Defender "
                                  "按其策略处置,详情可在 Windows 安全中心查看"));
    statusLine->setWordWrap(true);
    root->addWidget(statusLine);

    connect(folderButton, &QPushButton::clicked, this, &VirusScanPanel::onPickFolder);
    connect(fileButton, &QPushButton::clicked, this, &VirusScanPanel::onPickFile);
    connect(startButton, &QPushButton::clicked, this, &VirusScanPanel::onStartScan);
    connect(cancelButton, &QPushButton::clicked, this, &VirusScanPanel::onCancelScan);
    connect(quickButton, &QPushButton::clicked, this, &VirusScanPanel::onQuickScan);
    connect(fullButton, &QPushButton::clicked, this, &VirusScanPanel::onFullScan);
    connect(explainButton, &QPushButton::clicked, this, &VirusScanPanel::onExplainClicked);
    applyToolTipFix(this);
}

// ---- runs -----------------------------------------------------------------------------------

void VirusScanPanel::startWorker(VirusScanner::Kind kind)
{
    if (workerThread)
        return;
    currentKind = kind;
    workerThread = new QThread(this);
    // Created without a parent: moveToThread refuses an object that has one.
    scanner = new VirusScanner(kind, kind == VirusScanner::Custom ? pathEdit->text().trimmed() : QString());
    scanner->moveToThread(workerThread);
    QThread *thread = workerThread;
    VirusScanner *worker = scanner;
    // Started through the signal, process() runs in the worker thread; a direct call from here
    // would block the GUI for the whole run.
    connect(thread, &QThread::started, worker, &VirusScanner::process);
    connect(worker, &VirusScanner::heartbeat, this, &VirusScanPanel::onHeartbeat);
    connect(worker, &VirusScanner::fileProgress, this, &VirusScanPanel::onFileProgress);
    connect(worker, &VirusScanner::finished, this, &VirusScanPanel::onFinished);
    connect(worker, &VirusScanner::failed, this, &VirusScanPanel::onFailed);
    connect(worker, &VirusScanner::cancelled, this, &VirusScanPanel::onCancelled);
    // Each of the three outcomes must end the thread's event loop, or workerThread would stay set
    // and the page would refuse further runs. The page's handlers are connected before these, so a
    // result is shown before the thread is told to quit.
    connect(worker, &VirusScanner::finished, thread, &QThread::quit);
    connect(worker, &VirusScanner::failed, thread, &QThread::quit);
    connect(worker, &VirusScanner::cancelled, thread, &QThread::quit);
    // The page forgets the run first, then the scanner goes, both on the GUI thread. Deleted
    // in the worker thread as the thread ends, the scanner would be gone while the page still
    // held it until this handler ran, and a teardown in that moment would cancel freed memory.
    // The application, not the page, deletes it: a page destroyed meanwhile must not leak it.
    connect(thread, &QThread::finished, this, [this] {
        workerThread = nullptr;
        scanner = nullptr;
    });
    // Guarded: a page that goes after the thread ended deletes the scanner itself (its event
    // loop may never run this handler again), and the handler then finds it gone.
    connect(thread, &QThread::finished, qApp, [worker = QPointer<VirusScanner>(worker)] { delete worker; });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);

    if (kind == VirusScanner::Status) {
        statusCard->setText(tr("正在检测 Windows Defender 状态…"));
    } else {
        model->setThreats({});
        explainButton->setEnabled(false);
        // Clears what the previous run left in the throttle: no old step can show up in this run,
        // and with lastStepShown invalid the first step shows at once.
        stepTimer.stop();
        stepHeld = false;
        lastStepShown.invalidate();
        setScanningUi(true);
        setStatusLine(virusscanpage::scanningLine(kind), theme::textSecondary());
    }
    thread->start();
}

// Stops a run for good when the page goes, blocking the GUI thread for up to 3 seconds. Afterwards
// either the thread has ended and the scanner is deleted, or both live on without the page until
// the run is over.
void VirusScanPanel::teardownWorker()
{
    // Called directly across threads: a queued call would wait in the worker's event loop until
    // process() had returned.
    if (scanner)
        scanner->cancel();
    if (!workerThread)
        return;
    // Needed although the outcome signals are connected to quit: the thread object belongs to the
    // GUI thread, so those calls are queued there and cannot arrive while wait() blocks it.
    workerThread->quit();
    if (workerThread->wait(QDeadlineTimer(3000, Qt::CoarseTimer))) {
        // The thread has ended: the scanner goes now, not through the end handler queued on
        // the application, which never runs when the page goes as the program ends.
        delete scanner;
        scanner = nullptr;
        // workerThread keeps its value here: the ended thread is still a child of the page and is
        // deleted with it.
        return;
    }
    // The last step of a file or folder scan (collecting Defender's detections, up to a
    // minute) does not look at the cancel request. The thread must not be destroyed while it
    // runs: it is let go, and it and its scanner are deleted once that step is over.
    // Nothing of this page is touched by then: every connection to the page dies with it.
    workerThread->setParent(nullptr);
    workerThread = nullptr;
    scanner = nullptr;
}

// Start and cancel take turns in the same row. The inputs stay disabled for the scan, so the path
// field keeps showing what is being scanned. A status check does not come through here and leaves
// the inputs usable.
void VirusScanPanel::setScanningUi(bool scanning)
{
    startButton->setVisible(!scanning);
    cancelButton->setVisible(scanning);
    // The list type is spelled out because the elements are pointers to different widget classes,
    // from which no common type is deduced.
    for (QWidget *input : std::initializer_list<QWidget *>{pathEdit, folderButton, fileButton, quickButton, fullButton})
        input->setEnabled(!scanning);
    progressBar->setVisible(scanning);
}

void VirusScanPanel::setStatusLine(const QString &text, const char *colour)
{
    status.set(text, colour);
    emit statusLineChanged(text);
}

// Replaces the card's whole style sheet in both branches, so a card turned red by a failed check
// gets its normal colours back with the next good status. The parameter hides the status member,
// the status line's helper, inside this method.
void VirusScanPanel::applyStatus(const DefenderStatus &status)
{
    statusCard->setText(virusscanpage::statusCardText(status));
    if (status.available)
        statusCard->setStyleSheet(
            virusscanpage::cardStyleSheet(theme::bgSurface(), theme::borderLight(), theme::textPrimary()));
    else
        statusCard->setStyleSheet(
            virusscanpage::cardStyleSheet(theme::dangerLight(), theme::dangerBorder(), theme::danger()));
}

// ---- the user's requests --------------------------------------------------------------------

void VirusScanPanel::onStartScan()
{
    if (workerThread)
        return;
    const QString path = pathEdit->text().trimmed();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        setStatusLine(virusscanpage::missingTargetLine(path), theme::danger());
        return;
    }
    // Kept for onFinished, which names it in the closing line and in the journal.
    scanTarget = path;
    startWorker(VirusScanner::Custom);
}

void VirusScanPanel::onQuickScan()
{
    if (workerThread)
        return;
    scanTarget = virusscanpage::targetOfKind(VirusScanner::Quick);
    startWorker(VirusScanner::Quick);
}

void VirusScanPanel::onFullScan()
{
    if (workerThread)
        return;
    // The question runs its own event loop, in which the page may be destroyed or a run may start.
    // So self is tested first, before workerThread is read from a page that could be gone, and
    // workerThread is tested a second time. No is the default button, so a stray Enter starts
    // nothing.
    QPointer<VirusScanPanel> self(this);
    const auto answer =
        QMessageBox::question(this, tr("全盘扫描"),
                              tr("全盘扫描会检查整机所有文件,可能耗时数十分钟到数小时,期间可随时取消。") +
                                  QStringLiteral("\n\n") + tr("确定开始吗?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (!self || answer != QMessageBox::Yes || workerThread)
        return;
    scanTarget = virusscanpage::targetOfKind(VirusScanner::Full);
    startWorker(VirusScanner::Full);
}

void VirusScanPanel::onPickFolder()
{
    QPointer<VirusScanPanel> self(this);
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("选择要扫描的文件夹"), pathEdit->text(), QFileDialog::ShowDirsOnly);
    // A dismissed dialog returns an empty string and leaves the field as it was; self guards
    // against the page going while the dialog was open.
    if (self && !folder.isEmpty())
        pathEdit->setText(pathtext::shownPath(folder));
}

void VirusScanPanel::onPickFile()
{
    QPointer<VirusScanPanel> self(this);
    const QString file = QFileDialog::getOpenFileName(this, tr("选择要扫描的文件"), pathEdit->text());
    if (self && !file.isEmpty())
        pathEdit->setText(pathtext::shownPath(file));
}

// Only asks the scanner to stop. The page stays in its scanning state until an outcome arrives,
// which may still be a finished scan if the request came too late.
void VirusScanPanel::onCancelScan()
{
    if (scanner)
        scanner->cancel();
}

// ---- progress and results -------------------------------------------------------------------

void VirusScanPanel::onHeartbeat(int seconds)
{
    // A status check reports in the card, so its seconds must not overwrite the hint in the status
    // line.
    if (currentKind == VirusScanner::Status)
        return;
    setStatusLine(virusscanpage::heartbeatLine(seconds), theme::textSecondary());
}

// Keeps only the newest step and shows it now or by timer. With a file step shown at 0 ms, one
// arriving at 20 ms starts the timer for the remaining 30 ms; another at 40 ms just replaces
// heldStep, and at 50 ms that newer one is shown.
void VirusScanPanel::onFileProgress(int done, int total, const QString &text)
{
    heldStep = {done, total, text};
    stepHeld = true;
    // Counting messages come every 500 files and are shown as they come.
    if (total <= 0 || !lastStepShown.isValid() || lastStepShown.elapsed() >= kFileProgressMs)
        flushFileProgress();
    else if (!stepTimer.isActive())
        stepTimer.start(static_cast<int>(kFileProgressMs - lastStepShown.elapsed()));
}

void VirusScanPanel::flushFileProgress()
{
    // Stopped for direct calls too, so a timer started for an earlier step does not fire after
    // this one is shown.
    stepTimer.stop();
    if (!stepHeld)
        return;
    stepHeld = false;
    // Copied before setStatusLine emits statusLineChanged: whatever a listener sets off, the line
    // and the tool tip below describe the same step.
    const FileStep step = heldStep;
    // The first file after the counting shows at once.
    if (step.total > 0)
        lastStepShown.start();
    else
        lastStepShown.invalidate();
    setStatusLine(virusscanpage::fileProgressLine(step.done, step.total, step.text), theme::textSecondary());
    // The line shows just the file name, so the tool tip carries the full text; a counting message
    // has none and clears the old one.
    statusLine->setToolTip(step.total <= 0 ? QString() : virusscanpage::plainToolTip(step.text));
}

void VirusScanPanel::onFinished(const DefenderStatus &status, const QList<VirusThreatItem> &threats)
{
    // The held step goes out first; otherwise its timer could fire later and write a progress line
    // over the result. onFailed and onCancelled do the same.
    flushFileProgress();
    applyStatus(status);
    if (currentKind == VirusScanner::Status) {
        if (status.available)
            setStatusLine(tr("Windows Defender 就绪 · 可扫描指定路径,或用快速/全盘扫描"), theme::textSecondary());
        return;
    }
    setScanningUi(false);
    model->setThreats(threats);
    // Called by hand because a model reset drops the selection without emitting selectionChanged,
    // which would leave the button's state stale.
    onThreatSelectionChanged();
    const int count = static_cast<int>(threats.size());
    setStatusLine(virusscanpage::finishedLine(count, scanTarget, currentKind == VirusScanner::Custom),
                  count > 0 ? theme::danger() : theme::success());
    // Reached by finished scans alone: a status check has returned above, and failed or cancelled
    // scans write no entry.
    Singleton<OperationLogService>::instance().record(QStringLiteral("安全"), QStringLiteral("病毒扫描"), scanTarget,
                                                      true, virusscanpage::finishedDetail(count),
                                                      QStringLiteral("GUI"));
}

// A failed check turns the card red and leaves the status line alone; a failed scan does the
// reverse, with the table left empty since startWorker.
void VirusScanPanel::onFailed(const QString &error)
{
    flushFileProgress();
    if (currentKind == VirusScanner::Status) {
        statusCard->setText(virusscanpage::statusFailedCardText(error));
        statusCard->setStyleSheet(
            virusscanpage::cardStyleSheet(theme::dangerLight(), theme::dangerBorder(), theme::danger()));
        return;
    }
    setScanningUi(false);
    setStatusLine(virusscanpage::failedLine(error), theme::danger());
}

// Needs no test for a status check: the cancel button is visible only during a scan.
void VirusScanPanel::onCancelled()
{
    flushFileProgress();
    setScanningUi(false);
    setStatusLine(tr("已取消扫描"), theme::textSecondary());
}

// ---- explain --------------------------------------------------------------------------------

void VirusScanPanel::onThreatSelectionChanged()
{
    explainButton->setEnabled(selectedRow(threatTable) >= 0);
}

void VirusScanPanel::onExplainClicked()
{
    // The highlighted threat: a screen reader selects without moving the current index.
    const int row = selectedRow(threatTable);
    if (row >= 0 && row < model->rowCount())
        emit explainThreatRequested(model->at(row));
}

} // namespace kelvoranth
