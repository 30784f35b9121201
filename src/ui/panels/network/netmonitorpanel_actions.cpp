// The network page's actions on the selected connection: the context menu, ending the owner
// after consent, opening the owner's folder, the two copies and the explain route. Each acts
// on the record taken when it was asked for, so a listing or a signature batch that lands
// while a menu or a question is open cannot move it to another row.
#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTableView>
#include <QTimer>

#include "base/untrustedtext.h"
#include "inventory/fileunlockservice.h"
#include "inventory/processinfo.h"
#include "platform/deelevation.h"
#include "platform/processidentity.h"
#include "services/monitorservice.h"
#include "ui/panels/network/netfilterproxy.h"
#include "ui/panels/network/netmonitormodel.h"
#include "ui/panels/network/netmonitorpanel.h"
#include "ui/panels/network/netmonitortexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consentdialog.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

namespace {

// Qt returns the PID as a 64-bit number; it is narrowed to match NetConnection::pid and the
// parameter of killRefusal.
quint32 ownPid()
{
    return static_cast<quint32>(QCoreApplication::applicationPid());
}

} // namespace

void NetMonitorPanel::onContextMenuRequested(const QPoint &position)
{
    // The position is in the viewport's coordinates, which is what indexAt expects and why the
    // menu is later placed through viewport(). A click on a row selects that row first, so the
    // menu speaks about the row under the pointer; a click on empty space leaves the selection
    // alone and offers the menu for the row already selected.
    const QModelIndex index = table->indexAt(position);
    if (index.isValid()) {
        table->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // NoUpdate moves only the current cell, so keyboard navigation goes on from here without
        // changing the selection just made.
        table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    const NetConnection selected = currentSelection();
    if (selected.pid == 0)
        return;

    QPointer<QMenu> menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("network-menu"));
    menu->setToolTipsVisible(true);
    QAction *explainAction = menu->addAction(tr("AI 解释这条连接"));
    explainAction->setEnabled(selected.state != TcpState::Listen);
    QAction *copyAction = menu->addAction(tr("复制连接信息"));
    QAction *openAction = menu->addAction(tr("打开进程位置"));
    menu->addSeparator();
    // An ampersand in menu text marks a shortcut letter, so a process called R&D.exe would lose it
    // on screen; literalAmpersands keeps it visible.
    QAction *killAction = menu->addAction(
        tr("强制结束进程「%1」(PID %2)")
            .arg(literalAmpersands(untrustedText(netpage::ownerName(selected))), QString::number(selected.pid)));
    const QString refusal = netpage::killRefusal(selected.pid, ownPid());
    killAction->setEnabled(refusal.isEmpty());
    if (!refusal.isEmpty())
        killAction->setToolTip(plainToolTip(refusal));

    // exec runs its own event loop, during which the page can be destroyed together with the menu,
    // its child. No member may be touched afterwards until this pointer has been checked.
    QPointer<NetMonitorPanel> self(this);
    QAction *chosen = menu->exec(table->viewport()->mapToGlobal(position));
    if (!self)
        return;
    // The choice is turned into a number while the actions still exist, since they belong to the
    // menu deleted next. Dismissing the menu returns a null action, which matches none of the four
    // and gives -1. The menu is gone before an action opens a dialog of its own.
    const int choice = chosen == explainAction ? 0
                       : chosen == copyAction  ? 1
                       : chosen == openAction  ? 2
                       : chosen == killAction  ? 3
                                               : -1;
    delete menu;
    switch (choice) {
    case 0:
        explain(selected);
        break;
    case 1:
        copyConnection(selected);
        break;
    case 2:
        openLocation(selected);
        break;
    case 3:
        killProcess(selected);
        break;
    default:
        break;
    }
}

void NetMonitorPanel::onKillProcessRequested()
{
    killProcess(currentSelection());
}

void NetMonitorPanel::killProcess(const NetConnection &connection)
{
    // Checked again here although the button and the menu entry are disabled for such rows,
    // because both routes end in this method and it must hold for any record passed in.
    if (connection.pid == 0 || !netpage::killRefusal(connection.pid, ownPid()).isEmpty())
        return;
    // Pin the process the question names: the image the listing showed and the start time of
    // the PID now. The kill then ends it only while the PID still runs exactly that.
    platform::ProcessIdentity pinned;
    // Read before the question is shown. If the process exits while the dialog is open and its PID
    // goes to a new one, the start time taken here no longer fits the process behind that PID.
    platform::readProcessIdentity(connection.pid, &pinned);
    ProcessInfo shown;
    shown.pid = connection.pid;
    shown.appName = connection.processName;
    // The path from the listing wins, since that is what the user saw; the image read just now
    // only fills in for a row without one. Separators become native, so on Windows C:/Tools/a.exe
    // turns into C:\Tools\a.exe.
    shown.imagePath =
        connection.processPath.isEmpty() ? pinned.imagePath : QDir::toNativeSeparators(connection.processPath);
    shown.startTime = pinned.startTime;

    QPointer<NetMonitorPanel> self(this);
    bool granted = false;
    {
        // The dialog has no parent: it lives on the stack, and a page destroyed during exec would
        // otherwise delete it as its child. The inner scope closes it before the kill or a failure
        // message follows, and granted carries the answer out.
        ConsentDialog dialog(netpage::killRequest(connection), nullptr);
        dialog.exec();
        granted = dialog.granted();
    }
    if (!self || !granted)
        return;

    const OpResult result = Singleton<FileUnlockService>::instance().killShownProcess(shown);
    if (!result.ok) {
        QMessageBox box(QMessageBox::Warning, tr("结束进程失败"), result.message, QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("network-kill-failed"));
        box.setTextFormat(Qt::PlainText);
        const QString hint = netpage::killFailureHint(result.message);
        if (!hint.isEmpty())
            box.setInformativeText(hint);
        box.exec();
        return;
    }
    setStatus(result.message, theme::success());
    // The delay gives the ended process time to leave the endpoint list before it is read again.
    // With the page as context object the timer does nothing if the page is gone by then.
    // applyListing keeps the success text set above.
    QTimer::singleShot(500, this, &NetMonitorPanel::onRefresh);
}

void NetMonitorPanel::onOpenProcessLocationClicked()
{
    openLocation(currentSelection());
}

void NetMonitorPanel::openLocation(const NetConnection &connection)
{
    if (connection.pid == 0)
        return;
    // Resolved by PID through the path cache or a fresh process listing; the record's own
    // processPath is not used here. An empty or blank result ends in the warning that the process
    // may have exited or be out of reach.
    const QString path = processPathForPid(connection.pid);
    if (path.trimmed().isEmpty()) {
        setStatus(tr("无法定位进程位置: %1 (PID %2) 可能已退出或权限不足")
                      .arg(untrustedText(netpage::ownerName(connection)), QString::number(connection.pid)),
                  theme::warning());
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    // Opened with the user's own rights, not the elevated program's.
    if (!folder.isEmpty() && platform::openDeElevated(folder)) {
        setStatus(tr("已打开进程位置: %1").arg(untrustedText(QDir::toNativeSeparators(folder))), theme::success());
        return;
    }
    // Reached when there is no folder or when opening it failed; the message names the folder if
    // there is one, else the path it came from.
    setStatus(tr("打开进程位置失败: %1").arg(untrustedText(QDir::toNativeSeparators(folder.isEmpty() ? path : folder))),
              theme::danger());
}

void NetMonitorPanel::onCopyClicked()
{
    copyConnection(currentSelection());
}

void NetMonitorPanel::copyConnection(const NetConnection &connection)
{
    // The same condition that enables the copy button: a record with neither owner nor local
    // address is the default one and has nothing to copy.
    if (connection.pid == 0 && connection.localAddress.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(netpage::connectionReport(connection, netConnectionRiskLabel(connection)));
    setStatus(tr("已复制连接信息: %1 ↔ %2").arg(connection.localEndpoint(), connection.remoteEndpoint()),
              theme::success());
}

void NetMonitorPanel::onCopySnapshotClicked()
{
    const int visible = proxy->rowCount();
    if (visible <= 0)
        return;
    netpage::Summary summary;
    QStringList lines;
    lines.reserve(visible);
    // Lines are collected in the table's current order and under its filters. The summary is
    // counted in the same pass with the same countRow as the cards, so the figures and the lines
    // describe the same rows. With 40 of 300 rows visible the report gets 40 lines and 300 as the
    // model's total.
    for (int row = 0; row < visible; ++row) {
        const int source = proxy->mapToSource(proxy->index(row, 0)).row();
        const NetConnection &connection = model->at(source);
        const QString risk = model->riskAt(source);
        netpage::countRow(&summary, connection, risk);
        lines.append(netpage::snapshotLine(connection, risk));
    }
    const SystemMetrics &sample = Singleton<MonitorService>::instance().lastSample();
    QGuiApplication::clipboard()->setText(
        netpage::snapshotReport(lines, summary, model->rowCount(), sample.netRecvKBps, sample.netSendKBps,
                                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    setStatus(tr("已复制网络快照: %1 个可见端点").arg(visible), theme::success());
}

void NetMonitorPanel::onExplainClicked()
{
    explain(currentSelection());
}

void NetMonitorPanel::explain(const NetConnection &connection)
{
    // Leaves the explaining to whoever is connected to the signal; a record without an owner is
    // dropped silently, which also covers an empty selection.
    if (connection.pid != 0)
        emit explainConnectionRequested(connection);
}

} // namespace kelvoranth
