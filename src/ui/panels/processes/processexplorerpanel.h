#pragma once
// The process manager page: every process with CPU, memory, commit and signature state, a
// detail pane with a risk hint, background signature checks, and the actions on the selected
// process (explain, open its folder, copy, search the web, end it, restart the shell).
// The listing and the signature checks run on the thread pool; the page keeps the window
// responsive while they run and cancels them when it goes away.
#include <QList>
#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>

#include "inventory/processsnapshot.h"
#include "ui/widgets/listingjob.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/pagejob.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace kelvoranth::platform {
class SavedShellToken;
}

namespace kelvoranth {

class HoverIconButton;
class PathLabel;
class ProcessExplorerModel;
class ProcessFilterProxy;

// One listing as the pool job hands it back: the processes, or the service's error text.
struct ProcessListing {
    QList<ProcessSnapshot> processes;
    QString error;
};

class ProcessExplorerPanel : public QWidget
{
    Q_OBJECT

public:
    explicit ProcessExplorerPanel(QWidget *parent = nullptr);
    ~ProcessExplorerPanel() override;

    // The selected process; a record with PID 0 when nothing is selected.
    ProcessSnapshot currentSelection() const;
    // True while a listing runs on the pool.
    bool isRefreshing() const;

signals:
    void explainProcessRequested(const kelvoranth::ProcessSnapshot &process);
    // A listing has been applied to the table (or has failed and been reported).
    void refreshed();

public slots:
    void onRefresh();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onSearchTextChanged(const QString &text);
    void onSignatureFilterChanged(int index);
    void onSelectionChanged();
    void onExplainClicked();
    void onOpenPathClicked();
    void onCopyPathClicked();
    void onCopyDetailsClicked();
    void onCopySnapshotClicked();
    void onKillClicked();
    void onVerifySignaturesClicked();
    void onVerifyFinished(bool cancelled);
    void onVerifyProgress(int value);
    void onContextMenuRequested(const QPoint &position);
    void onVerifySelectedClicked();
    void onSearchOnlineClicked();
    void onRestartExplorerClicked();

private:
    void setupUi();
    QWidget *buildToolbar();
    QWidget *buildDetailPane();
    QWidget *buildBottomBar();
    void setupTable();
    void applyListing(const ProcessListing &found);
    void updateDetailPanel(const ProcessSnapshot &process);
    void updateStatusLine();
    void updateCommitLine();
    void setStatus(const QString &text, const char *colour);
    // Ends `process` after the user's consent, only while its PID still names it. True when
    // it was ended. For the shell, `shellToken` receives the user's unelevated token, saved
    // after the consent and before the shell is ended.
    bool endConfirmedProcess(const ProcessSnapshot &process, bool shell,
                             std::shared_ptr<platform::SavedShellToken> *shellToken = nullptr);

    ProcessExplorerModel *model = nullptr;
    ProcessFilterProxy *proxy = nullptr;
    QTableView *table = nullptr;
    QLineEdit *searchEdit = nullptr;
    QComboBox *signatureFilter = nullptr;
    QPushButton *refreshButton = nullptr;
    QLabel *commitLabel = nullptr;
    QLabel *detailTitle = nullptr;
    QLabel *detailSubtitle = nullptr;
    PathLabel *detailPath = nullptr;
    PathLabel *detailClues = nullptr;
    QLabel *detailMetrics = nullptr;
    QLabel *detailAiHint = nullptr;
    QPushButton *openPathButton = nullptr;
    QPushButton *copyPathButton = nullptr;
    QPushButton *copyDetailsButton = nullptr;
    QProgressBar *verifyProgress = nullptr;
    QPushButton *copySnapshotButton = nullptr;
    QPushButton *killButton = nullptr;
    HoverIconButton *explainButton = nullptr;
    QPushButton *verifyButton = nullptr;
    PageJob verify{this};
    ListingJob<ProcessListing> listing;
    // A listing that leaves the selection as it was keeps an action's outcome on the line.
    StatusLine status;
};

} // namespace kelvoranth
