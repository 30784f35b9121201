#pragma once
// The duplicate finder: files with identical content below a folder, listed by group, and the
// copies the user selects moved to the recycle bin after the user agreed to the list.
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "appcore/scanbinding.h"
#include "platform/recycleguard.h"
#include "services/duplicatefileitem.h"
#include "ui/panels/filecleanup/finderparts.h"
#include "ui/widgets/pageframe.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace kelvoranth {

class DuplicateFileModel;

class DuplicateFilePanel : public QWidget
{
    Q_OBJECT

public:
    explicit DuplicateFilePanel(QWidget *parent = nullptr);
    ~DuplicateFilePanel() override;

    DuplicateFileModel *fileModel() const { return model; }
    QSortFilterProxyModel *filterProxy() const { return proxy; }
    bool isScanning() const { return scan.isBusy(); }
    bool isDeleting() const { return recycle.isRunning(); }
    QStringList selectedPaths() const;

signals:
    void deleteFinished();

private slots:
    void onStartScan();
    void onCancelScan();
    void onSearchTextChanged(const QString &text);
    void onSelectionChanged();
    void onDeleteSelected();
    void onOpenLocation();
    void onOpenRecycleBin();
    void onCopyPath();
    void onScanProgress(int scanned, int dupFiles);
    void onScanFinished(const QList<kelvoranth::DuplicateFileItem> &items, int totalScanned, int groupCount,
                        int skippedLinks, int onlineOnly);
    void onScanFailed(const QString &reason);
    void onScanCancelled();

private:
    void setupUi();
    void setupTable();
    QWidget *buildActionRow();
    void onDeleteMoved(const platform::CheckedRecycle &outcome, const QStringList &paths);

    DuplicateFileModel *model = nullptr;
    QSortFilterProxyModel *proxy = nullptr;
    QTableView *table = nullptr;
    filecleanup::ScanRow scanRow;
    QLineEdit *searchEdit = nullptr;
    QLabel *summaryLabel = nullptr;
    StatusLine status;
    QPushButton *openFolderButton = nullptr;
    QPushButton *copyPathButton = nullptr;
    QPushButton *recycleButton = nullptr;
    QPushButton *deleteButton = nullptr;

    ScanBinding scan{this};
    platform::PinnedRoot scannedRoot;
    // What the last scan saw, for the summary after a deletion.
    int scannedFiles = 0;
    int skippedLinkCount = 0;
    int onlineOnlyCount = 0;
    filecleanup::RecycleMove recycle{this, [this](const platform::CheckedRecycle &outcome, const QStringList &rows) {
                                         onDeleteMoved(outcome, rows);
                                     }};
};

} // namespace kelvoranth
