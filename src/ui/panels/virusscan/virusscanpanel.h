#pragma once
// The Defender page: Defender's state in a card, a scan of a chosen file or folder, the
// quick and the full scan, the threats Defender detected during the run, and one threat
// handed to the AI assistant. Defender does the scanning and decides what happens to a
// detection; every run is one VirusScanner on a thread of its own, and each finished user
// scan is journalled.
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "services/defenderstatus.h"
#include "services/virusscanner.h"
#include "services/virusthreatitem.h"
#include "ui/widgets/pageframe.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QThread;

namespace kelvoranth {

class VirusThreatModel;

class VirusScanPanel : public QWidget
{
    Q_OBJECT

public:
    explicit VirusScanPanel(QWidget *parent = nullptr);
    ~VirusScanPanel() override;

    // True from the start of a run until its thread has finished.
    bool isRunning() const { return workerThread != nullptr; }
    VirusThreatModel *threatModel() const { return model; }

signals:
    void explainThreatRequested(const kelvoranth::VirusThreatItem &threat);
    // The status line shows a new text (each progress step included).
    void statusLineChanged(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onPickFolder();
    void onPickFile();
    void onStartScan();
    void onCancelScan();
    void onQuickScan();
    void onFullScan();
    void onThreatSelectionChanged();
    void onExplainClicked();

    void onHeartbeat(int seconds);
    void onFileProgress(int done, int total, const QString &text);
    void onFinished(const kelvoranth::DefenderStatus &status, const QList<kelvoranth::VirusThreatItem> &threats);
    void onFailed(const QString &error);
    void onCancelled();

private:
    void setupUi();
    void startWorker(VirusScanner::Kind kind);
    void teardownWorker();
    void setScanningUi(bool scanning);
    void applyStatus(const DefenderStatus &status);
    void setStatusLine(const QString &text, const char *colour);
    // Shows the per-file step held back, if any.
    void flushFileProgress();

    QThread *workerThread = nullptr;
    VirusScanner *scanner = nullptr;
    VirusScanner::Kind currentKind = VirusScanner::Status;
    bool statusChecked = false;
    QString scanTarget;
    // A per-file step arrives for every file, far more often than anyone can read it: the
    // line shows the first at once and then the newest at most every kFileProgressMs, and the
    // last one always (each update lays the page out again on the GUI thread).
    static constexpr int kFileProgressMs = 50;
    struct FileStep {
        int done = 0;
        int total = 0;
        QString text;
    };
    FileStep heldStep;
    bool stepHeld = false;
    QElapsedTimer lastStepShown;
    QTimer stepTimer;

    VirusThreatModel *model = nullptr;
    QLineEdit *pathEdit = nullptr;
    QPushButton *folderButton = nullptr;
    QPushButton *fileButton = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *quickButton = nullptr;
    QPushButton *fullButton = nullptr;
    QPushButton *explainButton = nullptr;
    QLabel *statusCard = nullptr;
    StatusLine status;
    QLabel *statusLine = nullptr;
    QProgressBar *progressBar = nullptr;
    QTableView *threatTable = nullptr;
};

} // namespace kelvoranth
