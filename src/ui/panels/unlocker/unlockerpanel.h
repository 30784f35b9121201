#pragma once
// The file unlocker page: targets named through the drop zone, its pickers or the drop
// host's overlay; the processes that hold them, each with a tick; and three ways to free
// them: ask the ticked ones to close, end them, or delete the targets at the next restart.
// Queries run through the window's unlocker manager; closing, ending and deleting run on
// the thread pool (an application may take half a minute to close) after the holders have
// been checked to be still the ones shown.
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "inventory/fileunlockservice.h"
#include "inventory/processinfo.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/pagejob.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTextEdit;
class QToolButton;

namespace kelvoranth {

class ChipStrip;
class DropBrokerService;
class DropZone;
class ProcessTableModel;
class ProcessTableView;
class UnlockerManager;

// What a close, kill or delete job on the pool came to.
struct UnlockerActionResult {
    enum class Kind { Done, HoldersChanged, QueryFailed, SubsetUnsupported };
    Kind kind = Kind::Done;
    // The holders found when checking before the action (for a change or a failed check).
    QList<ProcessInfo> holdersNow;
    QString error;
    bool requery = false; // the holders may have changed: query the targets again
    // Targets a delete at the next start left where they are because another program holds them.
    int heldNotMarked = 0;
    // Targets a delete took away (deleted at once, or moved to be deleted at the restart): no
    // longer at their paths.
    QStringList gone;
    // The desktop shell was among the closed holders: it must run again afterwards.
    QList<ProcessInfo> shellsClosed;
    std::shared_ptr<platform::SavedShellToken> shellToken;
};

class UnlockerPanel : public QWidget
{
    Q_OBJECT

public:
    // `manager` and `broker` belong to the window and outlive the page; `broker` may be null.
    UnlockerPanel(UnlockerManager *manager, DropBrokerService *broker, QWidget *parent = nullptr);
    ~UnlockerPanel() override;

    ProcessTableModel *processModel() const { return model; }
    QStringList targetPaths() const { return targets; }
    // True from the start of a close, kill or delete until its outcome is shown.
    bool isBusy() const { return action.isBusy(); }

    void onFilesDropped(const QStringList &paths);

signals:
    // A close, kill or delete has finished and its outcome is shown.
    void actionFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setupUi();
    QWidget *buildTableCard();
    QWidget *buildLogCard();
    void buildActionRow(QHBoxLayout *row);
    void connectSignals();
    void rebuildChipRow();
    // Sets each chip's text to what fits its share of the row and tells it from the others.
    void fitChipTexts();
    void removeChip(const QString &path);
    // Drops the chips of targets no longer at their paths; the holders are listed again for the
    // others.
    void dropGoneTargets(const QStringList &gone);
    void renderLog(const QString &message, FileUnlockService::OpLevel level);
    // The status line for a text that names a path: it wraps where the path label would.
    void showStatus(const QString &text, const char *colour);
    // `text` with the count of the refused lines of the paste that named the targets, if any.
    QString withPasteNote(const QString &text) const;
    void updateLogActions();
    // Turns the buttons on or off for the state now; with `giveFocusBack`, the focus the log
    // kept for a button goes back to it once it is on again.
    void updateActionButtons(bool giveFocusBack = true);

    // `unasked`: files whose holders could not be asked about (ProbeResult::unasked); the page
    // then never says that nobody holds the targets.
    void onProcessesUpdated(const QList<ProcessInfo> &processes, const QStringList &unasked = {});
    void onQueryFailed(const QString &reason);
    void onLogEmitted(const QString &message, FileUnlockService::OpLevel level);
    void onCheckedCountChanged(int count);
    // The table's title: how many holders (`withTicked`: and how many are ticked), and how many
    // files could not be asked about.
    void showTableTitle(bool withTicked);
    void onToggleAllChecked();
    void onCloseHandlesClicked();
    void onKillProcessesClicked();
    void onScheduleDeleteOnRebootClicked();
    void onOpenPathLocationClicked();
    void onCopyPathsClicked();
    void onCopyReportClicked();
    void onClearLogClicked();

    // Asks a Yes/Cancel question (Cancel the default) with plain text; true for Yes.
    bool ask(const QString &title, const QString &text, const QString &details);
    void runAction(const QString &busyText, std::function<UnlockerActionResult()> job);
    void onActionFinished(const UnlockerActionResult &result);
    void closeAllHolders(const QList<ProcessInfo> &shown);
    // Sees that the shell closed by a close runs again, and logs when it does not.
    void awaitClosedShell(const UnlockerActionResult &result);

    UnlockerManager *manager = nullptr;
    DropBrokerService *broker = nullptr;
    bool brokerStarted = false;
    DropZone *dropZone = nullptr;
    QWidget *chipRow = nullptr;
    ChipStrip *chipStrip = nullptr; // scrolls chipRow sideways
    QHBoxLayout *chipLayout = nullptr;
    // The name label of each chip, in chip order; their accessible names are the whole names.
    QList<QLabel *> chipTexts;
    QLabel *tableTitle = nullptr;
    QToolButton *toggleAllButton = nullptr;
    ProcessTableView *table = nullptr;
    ProcessTableModel *model = nullptr;
    QPushButton *closeHandlesButton = nullptr;
    QPushButton *killButton = nullptr;
    QPushButton *deleteOnRebootButton = nullptr;
    QPushButton *openLocationButton = nullptr;
    QPushButton *copyPathsButton = nullptr;
    QPushButton *copyReportButton = nullptr;
    QPushButton *clearLogButton = nullptr;
    StatusLine status;
    QTextEdit *logView = nullptr;
    // The control whose focus the log keeps while it is off (its action runs), to be given
    // back when it is on again.
    QPointer<QWidget> parkedFrom;
    // The log shows its newest line as lines come, unless the user has scrolled back from it.
    bool logFollowsEnd = true;
    bool scrollingLog = false;
    QStringList targets;
    QStringList removedPaths;
    // Of the targets, those pasted without the white space at their name's end while an entry
    // with it lies beside them: that entry, by the target. What a paste tells is kept in
    // `pastedNeighbours` until its paths arrive.
    QHash<QString, QString> trimmedNeighbours;
    QHash<QString, QString> pastedNeighbours;
    // Of the latest listing: the files whose holders could not be asked about.
    QStringList unaskedFiles;
    // The table lists the holders of the targets as the latest listing found them (not after a
    // failed listing, nor before the first).
    bool holdersListed = false;
    // Why lines of the latest paste were refused ("已忽略剪贴板中 …"), for the status line of the
    // listing of what it took.
    QString pasteNote;

    // The close, kill or delete that runs, busy until its outcome is taken.
    PageJob action{this};
    // The rows the running action was confirmed for (to offer closing all holders).
    QList<ProcessInfo> actionShown;
    // A drop that arrived while an action ran; queried once it is done.
    QStringList pendingDrop;
    bool deleteAllowed = false;
};

} // namespace kelvoranth
