#pragma once
// The duplicate finder: files with identical content below a folder, listed by group, and the
// copies the user selects moved to the recycle bin after the user agreed to the list.
#include <QFutureWatcher>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "appcore/scanbinding.h"
#include "platform/recycleguard.h"
#include "services/duplicatefileitem.h"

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
    bool isDeleting() const { return deleteWatcher.isRunning(); }
    QStringList selectedPaths() const;

signals:
    void deleteFinished();

private slots:
    void onPickRoot();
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
                        int skippedLinks);
    void onScanFailed(const QString &reason);
    void onScanCancelled();
    void onDeleteMoved();

private:
    void setupUi();
    QWidget *buildScanRow();
    void setupTable();
    QWidget *buildActionRow();
    void setScanningUi(bool scanning);
    void setStatus(const QString &text, const char *colour);
    void teardownWorker();

    DuplicateFileModel *model = nullptr;
    QSortFilterProxyModel *proxy = nullptr;
    QTableView *table = nullptr;
    QLineEdit *rootEdit = nullptr;
    QPushButton *browseButton = nullptr;
    QComboBox *sizeBox = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QLineEdit *searchEdit = nullptr;
    QLabel *summaryLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QPushButton *openFolderButton = nullptr;
    QPushButton *copyPathButton = nullptr;
    QPushButton *recycleButton = nullptr;
    QPushButton *deleteButton = nullptr;

    ScanBinding scan{this};
    platform::PinnedRoot scannedRoot;
    QFutureWatcher<platform::CheckedRecycle> deleteWatcher;
    QStringList deleting;
};

} // namespace kelvoranth
