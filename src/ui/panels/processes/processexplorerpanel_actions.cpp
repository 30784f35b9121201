// The process page's actions on the selected process: explain, open its folder, copy its
// path, search the web, end it and restart the shell, and the table's context menu.
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "base/untrustedtext.h"
#include "inventory/fileunlockservice.h"
#include "inventory/processinfo.h"
#include "platform/deelevation.h"
#include "platform/processidentity.h"
#include "platform/shellrestart.h"
#include "platform/systemfolders.h"
#include "platform/unelevatedroute.h"
#include "services/wintweakservice.h"
#include "ui/panels/processes/processexplorermodel.h"
#include "ui/panels/processes/processexplorerpanel.h"
#include "ui/panels/processes/processfilterproxy.h"
#include "ui/panels/processes/processtexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consentdialog.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

namespace {

// The Windows folder's own explorer.exe, the only program a shell restart starts.
QString systemShellPath()
{
    const QString folder = platform::windowsFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/explorer.exe");
}

bool samePath(const QString &a, const QString &b)
{
    const auto normal = [](const QString &path) {
        return QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    };
    return normal(a).compare(normal(b), Qt::CaseInsensitive) == 0;
}

bool runConsent(const consent::Request &request)
{
    ConsentDialog dialog(request, nullptr);
    dialog.exec();
    return dialog.granted();
}

} // namespace

void ProcessExplorerPanel::onExplainClicked()
{
    const ProcessSnapshot selected = currentSelection();
    if (selected.pid == 0)
        return;
    emit explainProcessRequested(selected);
}

void ProcessExplorerPanel::onOpenPathClicked()
{
    const ProcessSnapshot selected = currentSelection();
    if (selected.pid == 0 || selected.exePath.trimmed().isEmpty())
        return;
    const QDir folder = QFileInfo(selected.exePath).absoluteDir();
    if (!folder.exists()) {
        setStatus(tr("进程路径不存在或不可访问: %1").arg(untrustedText(selected.exePath)), theme::warning());
        return;
    }
    const QString shownFolder = untrustedText(folder.absolutePath());
    if (platform::openDeElevated(folder.absolutePath()))
        setStatus(tr("已打开进程所在目录: %1").arg(shownFolder), theme::success());
    else
        setStatus(tr("打开进程所在目录失败: %1").arg(shownFolder), theme::danger());
}

void ProcessExplorerPanel::onCopyPathClicked()
{
    const ProcessSnapshot selected = currentSelection();
    if (selected.pid == 0 || selected.exePath.trimmed().isEmpty())
        return;
    QGuiApplication::clipboard()->setText(selected.exePath);
    setStatus(tr("已复制进程路径: %1").arg(untrustedText(selected.exePath)), theme::success());
}

void ProcessExplorerPanel::onSearchOnlineClicked()
{
    const ProcessSnapshot selected = currentSelection();
    if (selected.pid == 0 || selected.name.trimmed().isEmpty())
        return;
    if (platform::openDeElevated(processpage::searchUrl(selected.name).toString(QUrl::FullyEncoded)))
        setStatus(tr("已在浏览器搜索进程: %1").arg(untrustedText(selected.name)), theme::success());
    else
        setStatus(tr("打开浏览器搜索失败"), theme::danger());
}

bool ProcessExplorerPanel::endConfirmedProcess(const ProcessSnapshot &process, bool shell,
                                               std::shared_ptr<platform::SavedShellToken> *shellToken)
{
    // Pin down the process the user is about to confirm: its image and start time now. When
    // the PID already runs another program than the row shows, the row is stale.
    platform::ProcessIdentity pinned;
    const bool readable = platform::readProcessIdentity(process.pid, &pinned);
    const QString gone = tr("PID %1 已不是列表中的「%2」(进程已退出或 PID 已被重用),未结束任何进程")
                             .arg(process.pid)
                             .arg(untrustedText(process.name));
    if (readable && !process.exePath.isEmpty() && !pinned.imagePath.isEmpty() &&
        !samePath(pinned.imagePath, process.exePath)) {
        setStatus(gone, theme::warning());
        onRefresh();
        return false;
    }
    if (pinned.imagePath.isEmpty())
        pinned.imagePath = QDir::toNativeSeparators(process.exePath);

    QPointer<ProcessExplorerPanel> self(this);
    const bool granted = runConsent(shell ? processpage::restartShellRequest(process, systemShellPath())
                                          : processpage::killRequest(process));
    if (!self || !granted)
        return false;

    // While the shell still runs: its token is what a new shell is started with, if the
    // system does not start one by itself.
    if (shell && shellToken) {
        *shellToken = std::make_shared<platform::SavedShellToken>(platform::SavedShellToken::take());
        // No shell could be started for the user afterwards: the running one is left alone.
        if ((*shellToken)->isRefused()) {
            setStatus(platform::desktopTokenRefusedText() + tr("资源管理器未重启"), theme::warning());
            return false;
        }
    }

    ProcessInfo shown;
    shown.pid = process.pid;
    shown.appName = process.name;
    shown.imagePath = pinned.imagePath;
    shown.startTime = pinned.startTime;
    const OpResult result = Singleton<FileUnlockService>::instance().killShownProcess(shown);
    if (result.ok) {
        if (!shell) {
            setStatus(result.message, theme::success());
            QTimer::singleShot(500, this, &ProcessExplorerPanel::onRefresh);
        }
        return true;
    }
    // Checked against what was confirmed: the process exited, or its PID names another now.
    if (result.message.contains(QStringLiteral("已不是查询时显示的进程"))) {
        setStatus(gone, theme::warning());
        onRefresh();
        return false;
    }
    if (shell) {
        setStatus(tr("重启失败: 无法结束 explorer.exe — %1").arg(result.message), theme::danger());
        return false;
    }
    // The reason names the process's file and the system's words: plain text, like the other
    // pages' boxes for the same failure.
    QMessageBox box(QMessageBox::Warning, tr("结束进程失败"), result.message, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("process-kill-failed"));
    box.setTextFormat(Qt::PlainText);
    if (result.message.contains(QStringLiteral("OpenProcess 失败")))
        box.setInformativeText(tr("常见原因:目标是受保护进程 / 系统服务。\n请以管理员身份重启 KelvoRanth 后重试。"));
    box.exec();
    return false;
}

void ProcessExplorerPanel::onKillClicked()
{
    const ProcessSnapshot selected = currentSelection();
    if (selected.pid == 0)
        return;
    endConfirmedProcess(selected, false);
}

void ProcessExplorerPanel::onRestartExplorerClicked()
{
    const ProcessSnapshot selected = currentSelection();
    if (selected.pid == 0 || !processpage::isSystemShell(selected.exePath, platform::systemShellImage()))
        return;
    std::shared_ptr<platform::SavedShellToken> token;
    if (!endConfirmedProcess(selected, true, &token))
        return;
    setStatus(tr("已结束 explorer.exe, 正在重新启动外壳…"), theme::textSecondary());
    // The wait and the start belong to the service, not to this page: a page rebuilt
    // meanwhile (a theme change) must not leave the user without a shell.
    // Its own request's answer, not the next one the service gives: the file unlocker may be
    // bringing a shell back at the same time.
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        watcher->deleteLater();
        // The ended shell's row goes with the next listing; leaving it selected until then
        // would replace this outcome with the selection's line the moment it goes.
        table->clearSelection();
        if (watcher->result())
            setStatus(tr("Windows 资源管理器已重启"), theme::success());
        else
            setStatus(tr("外壳重启命令发出但拉起失败 — 可手动运行 explorer.exe 恢复任务栏"), theme::warning());
        onRefresh();
    });
    watcher->setFuture(Singleton<WinTweakService>::instance().bringShellBack(token, {selected.pid}));
}

void ProcessExplorerPanel::onContextMenuRequested(const QPoint &position)
{
    const QModelIndex index = table->indexAt(position);
    if (index.isValid()) {
        table->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    const ProcessSnapshot selected = currentSelection();
    if (selected.pid == 0)
        return;
    const bool hasPath = !selected.exePath.trimmed().isEmpty();
    const bool hasName = !selected.name.trimmed().isEmpty();

    QMenu menu(this);
    menu.setObjectName(QStringLiteral("process-menu"));
    menu.setToolTipsVisible(true);
    const auto entry = [&menu, this](const QString &text, bool enabled, const QString &disabledTip,
                                     void (ProcessExplorerPanel::*slot)()) {
        QAction *action = menu.addAction(text);
        action->setEnabled(enabled);
        if (!enabled && !disabledTip.isEmpty())
            action->setToolTip(plainToolTip(disabledTip));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    const QString noPath = tr("该进程没有可读取的可执行路径");
    entry(tr("AI 解释这个进程"), true, {}, &ProcessExplorerPanel::onExplainClicked);
    menu.addSeparator();
    entry(tr("验证此进程签名"), hasPath, tr("该进程无可读取路径,无法验签"),
          &ProcessExplorerPanel::onVerifySelectedClicked);
    entry(tr("在线搜索进程名"), hasName, {}, &ProcessExplorerPanel::onSearchOnlineClicked);
    menu.addSeparator();
    entry(tr("打开文件所在位置"), hasPath, noPath, &ProcessExplorerPanel::onOpenPathClicked);
    entry(tr("复制路径"), hasPath, noPath, &ProcessExplorerPanel::onCopyPathClicked);
    entry(tr("复制详情"), true, {}, &ProcessExplorerPanel::onCopyDetailsClicked);
    menu.addSeparator();
    if (processpage::isSystemShell(selected.exePath, platform::systemShellImage())) {
        QAction *restart =
            entry(tr("重启 Windows 资源管理器 (Explorer)"), true, {}, &ProcessExplorerPanel::onRestartExplorerClicked);
        restart->setToolTip(tr("结束并重新启动 Windows 外壳 — 任务栏/托盘/桌面图标会短暂消失后自动恢复"));
    }
    const QString refusal =
        processpage::killRefusal(selected.pid, static_cast<quint32>(QCoreApplication::applicationPid()));
    // The name is another program's: its marks show, and an "&" in it is no shortcut.
    entry(tr("结束进程「%1」(PID %2)")
              .arg(selected.name.isEmpty() ? tr("(未知)") : literalAmpersands(untrustedText(selected.name)),
                   QString::number(selected.pid)),
          refusal.isEmpty(), refusal, &ProcessExplorerPanel::onKillClicked);

    menu.exec(table->viewport()->mapToGlobal(position));
}

} // namespace kelvoranth
