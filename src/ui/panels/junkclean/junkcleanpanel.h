#pragma once
// The junk cleaning page: scans the junk catalogue on a thread of its own, shows one row per
// category with a rule-based advice, ticks the safe ones, asks the AI model for a second
// opinion on request, and moves the ticked categories to the recycle bin after the user
// agreed to the concrete list. A category whose program is running is left alone.
#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

#include "appcore/scanbinding.h"
#include "inventory/junkitem.h"
#include "platform/recycleguard.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/pagejob.h"

class QLabel;
class QPushButton;
class QTableView;

namespace kelvoranth {

class HoverIconButton;
class JunkModel;
class JunkScanner;

class JunkCleanPanel : public QWidget
{
    Q_OBJECT

public:
    explicit JunkCleanPanel(QWidget *parent = nullptr);
    ~JunkCleanPanel() override;

    JunkModel *junkModel() const { return model; }
    // The category of the selected row; an item with an empty id when none is selected.
    JunkItem currentSelection() const;
    bool isScanning() const { return scan.isBusy(); }
    bool isAiBusy() const { return aiBusy; }
    // From the granted consent until the rows follow the finished move.
    bool isCleaning() const { return clean.isBusy(); }
    // Sends one AI review of these categories (the context menu's "AI 复核此项" sends one).
    void reviewItems(const QList<JunkItem> &items);

signals:
    void explainJunkRequested(const kelvoranth::JunkItem &item);
    // A clean-up's move has ended and the rows follow the disk again.
    void cleanFinished();

public slots:
    void onStartScan();
    void onCancelScan();

private slots:
    void onSelectAll();
    void onSelectSafe();
    void onSelectNone();
    void onCleanClicked();
    void onAiReview();
    void onExplainClicked();
    void onContextMenu(const QPoint &pos);
    void onOpenRecycleBinClicked();
    void onSelectionChanged();
    void onCheckStateChanged();
    void onScanProgress(const QString &categoryName, int index, int total);
    void onScanFinished(const QList<kelvoranth::JunkItem> &items, qint64 totalBytes);
    void onScanCancelled();
    void onCleanMoved(const platform::CheckedRecycle &outcome);

private:
    void setupUi();
    QWidget *buildToolbar();
    QWidget *buildSummaryBar();
    void setupTable();
    QWidget *buildBottomBar();
    void setScanningUi(bool scanning);
    void updateActionButtons();
    void teardownWorker();
    void setStatus(const QString &text, const char *colour);
    void onReviewReply(const QStringList &ids, const QString &reply);
    void onReviewError(const QStringList &ids, const QString &error);

    JunkModel *model = nullptr;
    QTableView *table = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QLabel *summaryLabel = nullptr;
    StatusLine status;
    QPushButton *selectAllButton = nullptr;
    QPushButton *selectSafeButton = nullptr;
    QPushButton *selectNoneButton = nullptr;
    QPushButton *recycleButton = nullptr;
    QPushButton *cleanButton = nullptr;
    HoverIconButton *aiButton = nullptr;
    bool aiBusy = false;
    // The scanning look is on: from a start until the run's end slot (the binding itself stays
    // busy a moment longer, until its thread has wound down).
    bool scanningUi = false;

    ScanBinding scan{this};
    // The move of a granted clean-up, on the pool; the categories it took, for the rows (never
    // empty while a move is under way).
    PageJob clean{this};
    QList<JunkItem> cleaning;
};

} // namespace kelvoranth
