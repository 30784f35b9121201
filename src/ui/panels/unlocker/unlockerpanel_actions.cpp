// The unlocker page's actions: close, kill and delete at reboot (checked, confirmed and run
// on the pool), opening the target's folder, and the clipboard copies.
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QThread>
#include <QToolButton>

#include <algorithm>

#include "base/givenpath.h"
#include "base/handedover.h"
#include "base/untrustedtext.h"
#include "inventory/unlockermanager.h"
#include "platform/deelevation.h"
#include "platform/extendedlengthpath.h"
#include "platform/systemfolders.h"
#include "platform/unelevatedroute.h"
#include "services/wintweakservice.h"
#include "ui/panels/unlocker/processtablemodel.h"
#include "ui/panels/unlocker/unlockerpanel.h"
#include "ui/panels/unlocker/unlockertexts.h"
#include "ui/theme/theme.h"

namespace kelvoranth {

namespace {

using Kind = UnlockerActionResult::Kind;

// Lists the holders of `targets` again and compares them with those the user confirmed.
// The session of this listing is the one a close of every holder then acts on.
bool stillTheShownHolders(const QStringList &targets, const QList<ProcessInfo> &shown, UnlockerActionResult *result)
{
    const ProbeResult now = Singleton<FileUnlockService>::instance().probeLockers(targets);
    if (!now.ok) {
        result->kind = Kind::QueryFailed;
        result->error = now.error;
        return false;
    }
    if (unlockertexts::holdersChanged(shown, now.processes)) {
        result->kind = Kind::HoldersChanged;
        result->holdersNow = now.processes;
        return false;
    }
    return true;
}

// Ending a process only starts its end: until it is gone it still holds its files, and a
// listing made at once would show it again. Waits a little for the ended ones to go.
void waitUntilGone(const QStringList &targets, const QList<ProcessInfo> &ended)
{
    constexpr int kMaxWaitMs = 3000;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kMaxWaitMs) {
        const ProbeResult now = Singleton<FileUnlockService>::instance().probeLockers(targets);
        if (!now.ok)
            return;
        const bool anyLeft = std::any_of(now.processes.cbegin(), now.processes.cend(), [&](const ProcessInfo &p) {
            return std::any_of(ended.cbegin(), ended.cend(),
                               [&](const ProcessInfo &e) { return e.pid == p.pid && e.startTime == p.startTime; });
        });
        if (!anyLeft)
            return;
        QThread::msleep(50);
    }
}

// The Windows folder and the program folders, as the system names them: from the system
// itself, never from the environment, which the unelevated program that started this one
// chose (pointed elsewhere, it would take the warning off the question).
QStringList protectedFolders()
{
    QStringList folders;
    for (const QString &folder : {platform::windowsFolder(), platform::knownFolder(platform::KnownFolder::ProgramFiles),
                                  platform::knownFolder(platform::KnownFolder::ProgramFilesX86)}) {
        if (!folder.isEmpty() && !folders.contains(folder, Qt::CaseInsensitive))
            folders << folder;
    }
    return folders;
}

} // namespace

bool UnlockerPanel::ask(const QString &title, const QString &text, const QString &details)
{
    QPointer<UnlockerPanel> self(this);
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("unlocker-question"));
    box.setTextFormat(Qt::PlainText);
    // The box is at most 1000 px wide: a deep path or a long name breaks where the path label
    // would break it, so its end and closing quote are drawn.
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        label->ensurePolished();
        box.setText(unlockertexts::wrappable(text, label->fontMetrics()));
    }
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    if (!details.isEmpty())
        box.setDetailedText(details);
    const bool yes = box.exec() == QMessageBox::Yes;
    return yes && self;
}

void UnlockerPanel::runAction(const QString &busyText, std::function<UnlockerActionResult()> job)
{
    if (!manager)
        return;
    status.set(busyText, theme::accent());
    action.start(std::move(job), [this](const UnlockerActionResult &result) { onActionFinished(result); });
    updateActionButtons();
}

void UnlockerPanel::onCloseHandlesClicked()
{
    const QList<ProcessInfo> ticked = model->checkedProcesses();
    if (ticked.isEmpty() || isBusy())
        return;
    QList<ProcessInfo> services;
    for (const ProcessInfo &process : ticked) {
        if (!process.serviceShortName.isEmpty())
            services << process;
    }
    if (!services.isEmpty()) {
        const unlockertexts::Question question = unlockertexts::serviceCloseQuestion(services);
        if (!ask(tr("停止服务"), question.text, question.details)) {
            renderLog(tr("用户取消关闭句柄"), FileUnlockService::OpLevel::Info);
            return;
        }
    }
    const QList<ProcessInfo> shown = model->processes();
    const QStringList confirmedTargets = targets;
    UnlockerManager *unlocker = manager;
    actionShown = shown;
    runAction(tr("● 正在请求 %1 个进程保存并退出…").arg(ticked.size()), [=] {
        UnlockerActionResult result;
        if (!stillTheShownHolders(confirmedTargets, shown, &result))
            return result;
        FileUnlockService::CloseOutcome outcome = unlocker->requestCloseProcesses(ticked);
        if (outcome.subsetUnsupported && ticked.size() < shown.size()) {
            result.kind = Kind::SubsetUnsupported;
            return result;
        }
        if (outcome.subsetUnsupported) {
            // Every holder is ticked: the whole session is exactly what was confirmed.
            outcome = unlocker->requestCloseHandles();
        }
        result.shellsClosed = outcome.shellsClosed;
        result.shellToken = outcome.shellToken;
        result.requery = true;
        return result;
    });
}

void UnlockerPanel::closeAllHolders(const QList<ProcessInfo> &shown)
{
    const unlockertexts::Question question =
        unlockertexts::closeAllQuestion(shown, static_cast<int>(model->checkedProcesses().size()));
    if (!ask(tr("关闭全部占用进程"), question.text, question.details)) {
        renderLog(tr("用户取消关闭句柄"), FileUnlockService::OpLevel::Info);
        return;
    }
    const QStringList confirmedTargets = targets;
    UnlockerManager *unlocker = manager;
    actionShown = shown;
    runAction(tr("● 正在请求 %1 个进程保存并退出…").arg(shown.size()), [=] {
        UnlockerActionResult result;
        if (!stillTheShownHolders(confirmedTargets, shown, &result))
            return result;
        const FileUnlockService::CloseOutcome outcome = unlocker->requestCloseHandles();
        result.shellsClosed = outcome.shellsClosed;
        result.shellToken = outcome.shellToken;
        result.requery = true;
        return result;
    });
}

void UnlockerPanel::onKillProcessesClicked()
{
    const QList<ProcessInfo> ticked = model->checkedProcesses();
    if (ticked.isEmpty() || isBusy())
        return;
    const unlockertexts::Question question = unlockertexts::killQuestion(ticked);
    if (!ask(tr("强制结束进程"), question.text, question.details)) {
        renderLog(tr("用户取消结束进程"), FileUnlockService::OpLevel::Info);
        return;
    }
    const QList<ProcessInfo> shown = model->processes();
    const QStringList confirmedTargets = targets;
    UnlockerManager *unlocker = manager;
    actionShown = shown;
    runAction(tr("● 正在结束 %1 个进程…").arg(ticked.size()), [=] {
        UnlockerActionResult result;
        if (!stillTheShownHolders(confirmedTargets, shown, &result))
            return result;
        // The listing just made pins each PID to the process shown (image and start time):
        // a PID that names another process by the time of the kill is refused.
        QList<quint32> pids;
        for (const ProcessInfo &process : ticked)
            pids << process.pid;
        unlocker->requestKill(pids);
        waitUntilGone(confirmedTargets, ticked);
        result.requery = true;
        return result;
    });
}

void UnlockerPanel::onScheduleDeleteOnRebootClicked()
{
    if (targets.isEmpty() || isBusy())
        return;
    const QStringList confirmed = targets;
    QList<unlockertexts::DeleteTarget> entries;
    for (const QString &path : confirmed) {
        // The name itself as spelled: a link goes as the link, and "b " is never taken for "b".
        unlockertexts::DeleteTarget entry{path, platform::spelledEntry(path) == platform::SpelledEntry::Folder};
        // What the user is asked about is what is acted on: where the path names it otherwise
        // (a subst or mapped drive, a short name, an administrative share), that is shown too.
        const QString actedOn = FileUnlockService::actedOnPath(path);
        if (!actedOn.isEmpty() && actedOn.compare(path, Qt::CaseInsensitive) != 0)
            entry.actedOn = actedOn;
        entry.trimmedNeighbour = trimmedNeighbours.value(path);
        entries.append(entry);
    }
    // What the paths name as the user is asked is what may go: a drive letter of this program's
    // logon session may be pointed elsewhere while the question is open.
    const QList<platform::FileIdentity> identities = FileUnlockService::confirmedIdentities(confirmed);
    // What the listing shown found: the question says which go at once and which at the restart.
    const unlockertexts::Question question = unlockertexts::deleteQuestion(
        entries, protectedFolders(), {holdersListed ? model->rowCount() : -1, static_cast<int>(unaskedFiles.size())});
    if (!ask(tr("重启后删除文件"), question.text, question.details)) {
        renderLog(tr("用户取消重启后删除"), FileUnlockService::OpLevel::Info);
        return;
    }
    UnlockerManager *unlocker = manager;
    actionShown.clear();
    runAction(tr("● 正在标记 %1 个路径重启后删除…").arg(confirmed.size()), [=] {
        const FileUnlockService::RebootDeleteOutcome outcome =
            unlocker->requestScheduleDeleteOnReboot(confirmed, identities);
        UnlockerActionResult result;
        // What another program holds stays where it is: the table lists its holders again, to
        // be closed or ended from there. What went is no target any more, nor are its holders.
        result.heldNotMarked = static_cast<int>(outcome.held.size());
        result.gone = outcome.moved;
        result.requery = !outcome.held.isEmpty() || !outcome.moved.isEmpty();
        return result;
    });
}

void UnlockerPanel::onActionFinished(const UnlockerActionResult &result)
{
    const QList<ProcessInfo> shown = actionShown;
    actionShown.clear();
    // The rows are those from before the action until the listing that follows it is in: a
    // button on for them is not yet one to give the focus back to.
    updateActionButtons(false);
    awaitClosedShell(result);
    if (!pendingDrop.isEmpty()) {
        // A new drop replaced the targets meanwhile: its query is what the table shows next.
        const QStringList drop = pendingDrop;
        pendingDrop.clear();
        status.set(tr("● 查询中 · %1 个路径").arg(drop.size()), theme::accent());
        if (manager)
            manager->requestQuery(drop);
        emit actionFinished();
        return;
    }
    switch (result.kind) {
    case Kind::HoldersChanged:
        renderLog(tr("占用进程在确认后发生变化 (确认时 %1 个, 现在 %2 个),未关闭或结束任何进程,请核对新的列表")
                      .arg(shown.size())
                      .arg(result.holdersNow.size()),
                  FileUnlockService::OpLevel::Warning);
        onProcessesUpdated(result.holdersNow);
        status.set(tr("● 占用进程已变化 · 未执行任何操作,请核对新的列表"), theme::warning());
        break;
    case Kind::QueryFailed:
        renderLog(tr("查询失败: %1").arg(result.error), FileUnlockService::OpLevel::Error);
        onQueryFailed(result.error);
        break;
    case Kind::SubsetUnsupported:
        closeAllHolders(shown);
        break;
    case Kind::Done:
        if (!result.gone.isEmpty())
            dropGoneTargets(result.gone);
        if (result.requery && manager && !targets.isEmpty()) {
            manager->requestQuery(targets);
        } else {
            status.set(tr("● 操作完成 · 详情见操作日志"), theme::success());
            updateActionButtons();
        }
        if (result.heldNotMarked > 0)
            status.set(tr("● %1 个目标被占用, 未标记 · 先关闭句柄或结束进程").arg(result.heldNotMarked),
                       theme::warning());
        break;
    }
    emit actionFinished();
}

void UnlockerPanel::awaitClosedShell(const UnlockerActionResult &result)
{
    if (result.shellsClosed.isEmpty())
        return;
    QList<quint32> closed;
    for (const ProcessInfo &shell : result.shellsClosed)
        closed << shell.pid;
    const bool refused = result.shellToken && result.shellToken->isRefused();
    // The wait and the start belong to the shell restart's service: the shell comes back also
    // when this page is rebuilt or gone meanwhile.
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, refused] {
        watcher->deleteLater();
        if (watcher->result()) {
            renderLog(tr("资源管理器已恢复运行"), FileUnlockService::OpLevel::Info);
            return;
        }
        const QString lost = tr("资源管理器关闭后未能恢复,可手动运行 explorer.exe 恢复任务栏");
        renderLog(refused ? platform::desktopTokenRefusedText() + lost : lost, FileUnlockService::OpLevel::Warning);
    });
    watcher->setFuture(Singleton<WinTweakService>::instance().bringShellBack(result.shellToken, closed));
}

void UnlockerPanel::onOpenPathLocationClicked()
{
    if (targets.isEmpty())
        return;
    const QString first = targets.first();
    const QFileInfo info(first);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        showStatus(tr("● 路径不可访问 · %1").arg(quotedPath(first)), theme::warning());
        return;
    }
    // Through the desktop shell, at the user's normal rights, as every folder the program
    // opens: a file manager started with ours would run whatever it is asked to open elevated.
    QString problem;
    if (platform::openDeElevated(folder, &problem))
        showStatus(tr("● 已打开目标位置 · %1").arg(quotedPath(folder)), theme::success());
    else
        showStatus(tr("● 打开目标位置失败 · %1 (%2)").arg(quotedPath(folder), problem), theme::danger());
}

void UnlockerPanel::onCopyPathsClicked()
{
    if (targets.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(targets.join(QLatin1Char('\n')));
    status.set(tr("● 已复制 %1 个目标路径").arg(targets.size()), theme::success());
}

void UnlockerPanel::onCopyReportClicked()
{
    const QString log = logView->toPlainText().trimmed();
    if (targets.isEmpty() && removedPaths.isEmpty() && log.isEmpty())
        return;
    unlockertexts::ReportInput input;
    input.targets = targets;
    input.removedPaths = removedPaths;
    input.rows = model->processes();
    input.checkedPids = model->checkedPids();
    input.logText = log;
    input.generated = QDateTime::currentDateTime();
    QGuiApplication::clipboard()->setText(unlockertexts::report(input));
    status.set(tr("● 已复制文件解锁报告 · %1 个路径 / %2 个进程").arg(targets.size()).arg(model->rowCount()),
               theme::success());
}

} // namespace kelvoranth
