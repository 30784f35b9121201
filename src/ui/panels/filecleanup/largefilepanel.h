#pragma once
// The large-file finder: the largest files below a folder, with a rule-based removal advice,
// a text and advice filter, a running size summary, two clipboard reports, and for the
// selected file: open its folder, copy its path, explain it, or move it to the recycle bin
// after the user agreed.
#include <QList>
#include <QString>
#include <QWidget>

#include "appcore/scanbinding.h"
#include "platform/recycleguard.h"
#include "services/largefileitem.h"
#include "ui/panels/filecleanup/finderparts.h"
#include "ui/widgets/pageframe.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace kelvoranth {

class HoverIconButton;
class LargeFileFilterProxy;
class LargeFileModel;

class LargeFilePanel : public QWidget
{
    Q_OBJECT

public:
    explicit LargeFilePanel(QWidget *parent = nullptr);
    ~LargeFilePanel() override;

    LargeFileModel *fileModel() const { return model; }
    LargeFileFilterProxy *filterProxy() const { return proxy; }
    bool isScanning() const { return scan.isBusy(); }
    bool isDeleting() const { return recycle.isRunning(); }
    LargeFileItem currentSelection() const;

signals:
    void explainFileRequested(const kelvoranth::LargeFileItem &item);
    // A deletion's move has ended and the table follows the disk again.
    void deleteFinished();

private slots:
    void onStartScan();
    void onCancelScan();
    void onSearchTextChanged(const QString &text);
    void onAdviceFilterChanged(int index);
    void onSelectionChanged();
    void onExplainClicked();
    void onDeleteClicked();
    void onOpenLocationClicked();
    void onCopyPathClicked();
    void onCopyDetailsClicked();
    void onCopySnapshotClicked();
    void onOpenRecycleBinClicked();
    void onScanProgress(int scanned, int hits);
    void onScanFinished(const QList<kelvoranth::LargeFileItem> &items, int totalScanned);
    void onScanFailed(const QString &reason);
    void onScanCancelled();

private:
    void setupUi();
    QWidget *buildFilterRow();
    QWidget *buildSummaryBar();
    void setupTable();
    QWidget *buildActionRow();
    // The summary of the visible rows and the snapshot button; with `withStatus` also the
    // status line's count.
    void updateStatusLine(bool withStatus = true);
    void updateSelectionSummary();
    void onDeleteMoved(const platform::CheckedRecycle &outcome, const QString &path);

    LargeFileModel *model = nullptr;
    LargeFileFilterProxy *proxy = nullptr;
    QTableView *table = nullptr;
    filecleanup::ScanRow scanRow;
    QLineEdit *searchEdit = nullptr;
    QComboBox *adviceBox = nullptr;
    QLabel *summaryLabel = nullptr;
    StatusLine status;
    // The selected file's size, advice and name, in the advice's colour.
    StatusLine selection;
    QPushButton *openFolderButton = nullptr;
    QPushButton *copyPathButton = nullptr;
    QPushButton *copyDetailsButton = nullptr;
    QPushButton *copySnapshotButton = nullptr;
    QPushButton *recycleButton = nullptr;
    QPushButton *deleteButton = nullptr;
    HoverIconButton *explainButton = nullptr;
    QString lastDeletedPath;

    ScanBinding scan{this};
    // What produced the rows: the root (pinned when the scan began) and the size row's text.
    platform::PinnedRoot scannedRoot;
    QString scannedMinimum;
    filecleanup::RecycleMove recycle{this, [this](const platform::CheckedRecycle &outcome, const QStringList &rows) {
                                         onDeleteMoved(outcome, rows.value(0));
                                     }};
};

} // namespace kelvoranth
