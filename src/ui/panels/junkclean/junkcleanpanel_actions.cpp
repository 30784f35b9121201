// The junk page's actions: the clean-up (guard check, consent, the checked move off the GUI
// thread), the AI second opinion, the context menu and the recycle bin.
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTableView>

#include "ai/aiservice.h"
#include "inventory/junkscanner.h"
#include "platform/deelevation.h"
#include "ui/panels/junkclean/junkcleanpanel.h"
#include "ui/panels/junkclean/junkmodel.h"
#include "ui/panels/junkclean/junktexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/aireviewstatus.h"
#include "ui/widgets/consentdialog.h"
#include "ui/widgets/hovericonbutton.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

// ---- clean-up -------------------------------------------------------------------------------

void JunkCleanPanel::onCleanClicked()
{
    // One move at a time: `cleaning` holds a single batch, and a second click would overwrite the
    // categories onCleanMoved still has to compare with the disk.
    if (isCleaning() || scan.isBusy())
        return;
    const QList<JunkItem> checked = model->checkedItems();
    if (checked.isEmpty())
        return;

    // The guard check runs per category at the moment of the click, so a running program holds
    // back its own category and not the rest. With three ticked and one guarded by an open
    // program, plan.clean gets two items and skippedLines gets one line.
    junkpage::CleanPlan plan;
    for (const JunkItem &item : checked) {
        const QStringList running = JunkScanner::runningGuardProcesses(item.guardProcesses);
        if (running.isEmpty())
            junkpage::addToPlan(plan, item);
        else
            plan.skippedLines.append(junkpage::skippedLine(item, running));
    }
    if (plan.clean.isEmpty()) {
        plainMessageBox(this, QMessageBox::Information, tr("无法清理"),
                        junkpage::nothingCleanableText(plan.skippedLines));
        return;
    }
    // Categories without a single path leave nothing to move, so no consent is asked for.
    if (plan.paths.isEmpty())
        return;

    // exec() runs an event loop of its own, in which the page can be destroyed. `self` has to be
    // tested before any member is touched. The plan is a local copy, so rows that change behind
    // the dialog don't alter what was agreed to.
    QPointer<JunkCleanPanel> self(this);
    ConsentDialog dialog(junkpage::cleanRequest(plan), nullptr);
    dialog.exec();
    if (!self || !dialog.granted())
        return;

    // Exactly the paths that were shown, checked against the folders they were found under.
    QList<platform::PinnedRoot> roots;
    for (const JunkItem &item : plan.clean)
        roots += item.roots;
    // Set before the move starts, because onCleanMoved takes its list of rows from here.
    cleaning = plan.clean;
    // The first function runs off the GUI thread, so it captures copies of the roots and paths and
    // not the page. The second one works on the page's widgets and model.
    clean.start([roots, paths = plan.paths] { return platform::recycleChecked(roots, paths); },
                [this](const platform::CheckedRecycle &outcome) { onCleanMoved(outcome); });
    setStatus(tr("正在移到回收站…"), theme::textSecondary());
    updateActionButtons();
}

void JunkCleanPanel::onCleanMoved(const platform::CheckedRecycle &outcome)
{
    // Empties the member before anything else runs, so a clean-up started later from a
    // cleanFinished() slot keeps its own list.
    const QList<JunkItem> taken = std::exchange(cleaning, {});

    // The rows follow the disk: a category goes only when none of its paths is left.
    const QSet<QString> present(outcome.present.cbegin(), outcome.present.cend());
    qint64 freed = 0;
    int removed = 0;
    for (const JunkItem &item : taken) {
        // One path still on disk keeps the whole category. If A (300 MB) is gone and B (200 MB)
        // has one path left, A's row goes, B's stays with its old size, and `freed` is 300 MB. The
        // paths are compared as exact strings, hence cleanPath, which on Windows also turns
        // backslashes into forward slashes.
        bool left = false;
        for (const QString &path : present.isEmpty() ? QStringList() : item.paths)
            if (present.contains(QDir::cleanPath(path))) {
                left = true;
                break;
            }
        // The bytes count only if a row was really removed; false means the id has no row any
        // more.
        if (!left && model->removeByCategoryId(item.id)) {
            freed += item.totalBytes;
            ++removed;
        }
    }
    if (removed > 0) {
        summaryLabel->setText(junkpage::cleanedSummary(freed, model->rowCount()));
        setStatus(junkpage::cleanedStatus(freed), theme::success());
    } else {
        setStatus(tr("清理失败"), theme::danger());
    }
    updateActionButtons();
    // A move can fail in part, so this may follow a success status set above. The box comes after
    // the rows and buttons are up to date, because it runs an event loop in which the page can be
    // destroyed.
    if (!outcome.result.ok) {
        QPointer<JunkCleanPanel> self(this);
        plainMessageBox(this, QMessageBox::Warning, tr("清理失败"), outcome.result.message);
        if (!self)
            return;
    }
    // Also sent after a failed move; a listener can't take it as a sign of success.
    emit cleanFinished();
}

// ---- AI second opinion ----------------------------------------------------------------------

void JunkCleanPanel::onAiReview()
{
    QList<JunkItem> list;
    // A selected row wins, whatever its advice. Without a selection every Caution row is sent,
    // ticked or not.
    const JunkItem selected = currentSelection();
    if (!selected.id.isEmpty()) {
        list.append(selected);
    } else {
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->at(row).safety == JunkSafety::Caution)
                list.append(model->at(row));
    }
    if (list.isEmpty()) {
        setStatus(tr("没有「谨慎删」项需要复核; 想复核某项可先选中它再点"), theme::textSecondary());
        return;
    }
    reviewItems(list);
}

void JunkCleanPanel::reviewItems(const QList<JunkItem> &items)
{
    if (aiBusy) {
        status.set(tr("AI 复核进行中, 请稍候…"), nullptr);
        return;
    }
    if (items.isEmpty())
        return;
    QStringList ids;
    const QString text = junkpage::reviewRequestText(items, &ids);
    // The busy flag and the pending marks are set before sending; set afterwards, they could
    // overwrite the result of a callback that came at once.
    aiBusy = true;
    model->markAiPending(ids);
    setStatus(tr("AI 复核中… (%1 项)").arg(ids.size()), theme::textSecondary());
    updateActionButtons();

    // The reply can arrive after the page is gone; the callbacks then find a null pointer and drop
    // it.
    QPointer<JunkCleanPanel> self(this);
    Singleton<AiService>::instance().sendOneShot(
        text,
        [self, ids](const QString &reply) {
            if (self)
                self->onReviewReply(ids, reply);
        },
        [self, ids](const QString &error) {
            if (self)
                self->onReviewError(ids, error);
        },
        junkpage::reviewSystemPrompt());
}

// Settles every row of the request. For ids a, b, c and a reply naming a twice and x once, a takes
// its first verdict, x is ignored, b and c are marked failed, and the status is built from 1
// answer out of 3.
void JunkCleanPanel::onReviewReply(const QStringList &ids, const QString &reply)
{
    aiBusy = false;
    // Only the rows that were asked about take an answer: a reply naming another category
    // (or one that was asked about by a later review) changes nothing.
    const QSet<QString> sent(ids.cbegin(), ids.cend());
    QSet<QString> answered;
    bool readable = false;
    for (const junkpage::ReviewVerdict &verdict : junkpage::parseReviewReply(reply, &readable)) {
        if (!sent.contains(verdict.id) || answered.contains(verdict.id))
            continue;
        model->applyAiResult(verdict.id, verdict.verdict, verdict.reason);
        answered.insert(verdict.id);
    }
    // Without this, rows the model left out would stay pending for good.
    for (const QString &id : ids)
        if (!answered.contains(id))
            model->markAiFailed(id, junkpage::reviewMissingText());
    const AiReviewStatus review =
        aiReviewStatus(static_cast<int>(answered.size()), static_cast<int>(sent.size()), readable);
    setStatus(review.text, review.failed ? theme::danger() : theme::success());
    updateActionButtons();
}

void JunkCleanPanel::onReviewError(const QStringList &ids, const QString &error)
{
    aiBusy = false;
    for (const QString &id : ids)
        model->markAiFailed(id, error);
    setStatus(tr("AI 复核失败: %1").arg(error), theme::danger());
    updateActionButtons();
}

// ---- menu, explain, recycle bin -------------------------------------------------------------

void JunkCleanPanel::onContextMenu(const QPoint &pos)
{
    const QModelIndex index = table->indexAt(pos);
    if (!index.isValid())
        return;
    // currentSelection() reads the selected row, so the clicked row has to be selected first.
    table->selectRow(index.row());
    const JunkItem item = currentSelection();
    if (item.id.isEmpty())
        return;
    QMenu menu(this);
    QAction *review = menu.addAction(tr("AI 复核此项"));
    review->setEnabled(!aiBusy);
    QAction *explain = menu.addAction(tr("在 AI 对话中追问…"));
    QPointer<JunkCleanPanel> self(this);
    // The position is in viewport coordinates, as for indexAt(). Dismissing the menu gives null,
    // and the page may be gone by then.
    QAction *chosen = menu.exec(table->viewport()->mapToGlobal(pos));
    if (!self || !chosen)
        return;
    if (chosen == review)
        reviewItems({item});
    else if (chosen == explain)
        emit explainJunkRequested(item);
}

void JunkCleanPanel::onExplainClicked()
{
    const JunkItem item = currentSelection();
    if (!item.id.isEmpty())
        emit explainJunkRequested(item);
}

void JunkCleanPanel::onOpenRecycleBinClicked()
{
    // Through the desktop shell, at the user's normal rights: the folder must not open
    // elevated.
    if (!platform::openRecycleBinDeElevated())
        setStatus(tr("打开回收站失败, 可手动从桌面进入回收站"), theme::danger());
}

} // namespace kelvoranth
