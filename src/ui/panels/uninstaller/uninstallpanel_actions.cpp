// The installed-software page's actions on the selected program (uninstall after consent,
// install folder, copies, explain), the page's snapshot, the table's context menu and the AI
// review exchange.
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QTableView>

#include "ai/aiservice.h"
#include "base/untrustedtext.h"
#include "inventory/uninstallservice.h"
#include "platform/deelevation.h"
#include "ui/panels/uninstaller/uninstallfilterproxy.h"
#include "ui/panels/uninstaller/uninstallmodel.h"
#include "ui/panels/uninstaller/uninstallpanel.h"
#include "ui/panels/uninstaller/uninstalltexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/aireviewstatus.h"
#include "ui/widgets/consentdialog.h"

namespace kelvoranth {

// ---- actions on the selection ---------------------------------------------------------------

void UninstallPanel::onExplainClicked()
{
    const UninstallEntry selected = currentSelection();
    if (selected.displayName.isEmpty())
        return;
    emit explainSoftwareRequested(selected);
}

void UninstallPanel::onUninstallClicked()
{
    // The entry is copied before the question: what runs is exactly what the user read,
    // whatever a listing does to the table while the dialog is open.
    const UninstallEntry selected = currentSelection();
    if (selected.displayName.isEmpty())
        return;
    // The program the line leads to is read first: the question names it, and a line that
    // would start something else is refused before anything is asked.
    const UninstallLaunch launch = Singleton<UninstallService>::instance().launchPlan(selected);
    if (!launch.refusal.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, tr("启动卸载失败"), launch.refusal, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    QPointer<UninstallPanel> self(this);
    bool granted = false;
    {
        ConsentDialog dialog(uninstallpage::uninstallRequest(selected, launch), nullptr);
        dialog.exec();
        granted = dialog.granted();
    }
    if (!self || !granted)
        return;
    // The service starts the program by its quoted path, never through a shell, so characters
    // such as "&" or "|" in the line reach the uninstaller as arguments; it starts nothing when
    // the line now leads to another program than the one the user allowed.
    const OpResult result =
        Singleton<UninstallService>::instance().executeUninstall(selected, launch.program, launch.asDesktopUser());
    if (!result.ok) {
        QMessageBox box(QMessageBox::Warning, tr("启动卸载失败"), result.message, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    setStatus(result.message, theme::success());
}

void UninstallPanel::onOpenLocationClicked()
{
    const UninstallEntry selected = currentSelection();
    const QString location = selected.installLocation.trimmed();
    if (selected.displayName.isEmpty() || location.isEmpty())
        return;
    const QDir folder(location);
    if (!folder.exists()) {
        setStatus(tr("安装位置不存在或不可访问: %1").arg(untrustedText(location)), theme::warning());
        return;
    }
    const QString path = folder.absolutePath();
    // The file manager runs with the user's rights, not with this program's.
    if (platform::openDeElevated(path))
        setStatus(tr("已打开安装位置: %1").arg(untrustedText(path)), theme::success());
    else
        setStatus(tr("打开安装位置失败: %1").arg(untrustedText(path)), theme::danger());
}

void UninstallPanel::onCopyCommandClicked()
{
    const UninstallEntry selected = currentSelection();
    const QString command = selected.uninstallString.trimmed();
    if (selected.displayName.isEmpty() || command.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(command);
    setStatus(tr("已复制卸载命令: %1").arg(untrustedText(selected.displayName)), theme::success());
}

void UninstallPanel::onCopyDetailsClicked()
{
    const UninstallEntry selected = currentSelection();
    if (selected.displayName.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(uninstallpage::detailsReport(selected));
    setStatus(tr("已复制软件详情: %1").arg(untrustedText(selected.displayName)), theme::success());
}

void UninstallPanel::onCopySnapshotClicked()
{
    const int visible = proxy->rowCount();
    if (visible <= 0)
        return;
    QList<UninstallEntry> rows;
    rows.reserve(visible);
    for (int row = 0; row < visible; ++row) {
        const QModelIndex source = proxy->mapToSource(proxy->index(row, 0));
        if (source.isValid())
            rows.append(model->at(source.row()));
    }
    const QString filterText =
        adviceBox->currentData(Qt::UserRole).toString().isEmpty() ? QString() : adviceBox->currentText();
    QGuiApplication::clipboard()->setText(
        uninstallpage::snapshotReport(rows, model->rowCount(), searchEdit->text(), filterText,
                                      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))));
    setStatus(tr("已复制卸载管理快照: %1 个可见条目").arg(visible), theme::success());
}

void UninstallPanel::onContextMenu(const QPoint &pos)
{
    const QModelIndex index = table->indexAt(pos);
    if (!index.isValid())
        return;
    table->selectRow(index.row());
    const UninstallEntry selected = currentSelection();
    if (selected.displayName.isEmpty())
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("uninstall-menu"));
    QAction *review = menu.addAction(tr("AI 复核此项"));
    review->setEnabled(!aiBusy);
    QAction *ask = menu.addAction(tr("在 AI 对话中追问…"));
    QPointer<UninstallPanel> self(this);
    QAction *chosen = menu.exec(table->viewport()->mapToGlobal(pos));
    if (!self)
        return;
    if (chosen == review)
        reviewItems({selected});
    else if (chosen == ask)
        emit explainSoftwareRequested(selected);
}

// ---- AI review ------------------------------------------------------------------------------

void UninstallPanel::onAiReview()
{
    const UninstallEntry selected = currentSelection();
    QList<UninstallEntry> entries;
    if (!selected.displayName.isEmpty()) {
        entries.append(selected);
    } else {
        // Every caution row of the list, also those the filters keep out of view.
        for (int row = 0; row < model->rowCount(); ++row)
            if (uninstallpage::adviceLevelFor(model->at(row)) == AdviceLevel::Caution)
                entries.append(model->at(row));
    }
    if (entries.isEmpty()) {
        setStatus(tr("没有「谨慎」项需要复核; 想复核某项可先选中它再点"), theme::textSecondary());
        return;
    }
    reviewItems(entries);
}

void UninstallPanel::reviewItems(const QList<UninstallEntry> &entries)
{
    if (aiBusy) {
        setStatus(tr("AI 复核进行中, 请稍候…"), nullptr);
        return;
    }
    if (entries.isEmpty())
        return;
    const uninstallpage::ReviewRequest request = uninstallpage::reviewRequest(entries);
    aiBusy = true;
    model->markAiPending(request.ids);
    onSelectionChanged();
    setStatus(tr("AI 复核中… (%1 项)").arg(request.ids.size()), theme::textSecondary());
    // The page may be rebuilt (a theme change) before the answer comes: the callbacks then
    // find it gone and do nothing.
    QPointer<UninstallPanel> self(this);
    const QStringList sent = request.ids;
    Singleton<AiService>::instance().sendOneShot(
        request.userText,
        [self, sent](const QString &reply) {
            if (self)
                self->onReviewReply(sent, reply);
        },
        [self, sent](const QString &error) {
            if (self)
                self->onReviewError(sent, error);
        },
        request.systemPrompt);
}

void UninstallPanel::onReviewReply(const QStringList &sent, const QString &reply)
{
    aiBusy = false;
    const uninstallpage::ReviewReply read = uninstallpage::readReviewReply(reply, sent);
    QSet<QString> answered;
    for (const uninstallpage::ReviewVerdict &verdict : read.verdicts) {
        model->applyAiResult(verdict.id, verdict.verdict, verdict.reason);
        answered.insert(verdict.id);
    }
    for (const QString &id : sent)
        if (!answered.contains(id))
            model->markAiFailed(id, aiReviewMissingText());
    // The selection handler rewrites the status line, so the outcome is shown after it.
    onSelectionChanged();
    const AiReviewStatus status =
        aiReviewStatus(static_cast<int>(answered.size()), static_cast<int>(sent.size()), read.readable);
    setStatus(status.text, status.failed ? theme::danger() : theme::success());
    emit reviewFinished();
}

void UninstallPanel::onReviewError(const QStringList &sent, const QString &error)
{
    aiBusy = false;
    for (const QString &id : sent)
        model->markAiFailed(id, error);
    onSelectionChanged();
    setStatus(tr("AI 复核失败: %1").arg(untrustedText(error)), theme::danger());
    emit reviewFinished();
}

} // namespace kelvoranth
