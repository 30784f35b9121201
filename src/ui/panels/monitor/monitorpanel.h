#pragma once
// The live monitor page: CPU, memory, disk and network cards, four 60-sample charts, the
// commit-charge line, the six busiest processes, a snapshot and the AI memory diagnosis. It
// shows the samples of the monitor service only while it is visible and not paused; the
// process listing of each sample runs on the pool.
#include <QDateTime>
#include <QMetaObject>
#include <QWidget>

#include "platform/systemmetrics.h"
#include "ui/panels/monitor/monitortexts.h"
#include "ui/widgets/listingjob.h"
#include "ui/widgets/pageframe.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace kelvoranth {

class ChartWidget;
class HoverIconButton;
class MonitorService;

class MonitorPanel : public QWidget
{
    Q_OBJECT

public:
    // `service` empty: the program's monitor service.
    explicit MonitorPanel(QWidget *parent = nullptr, MonitorService *service = nullptr);
    ~MonitorPanel() override;

    bool isPaused() const { return paused; }
    bool isSubscribed() const { return static_cast<bool>(connection); }

signals:
    void explainMemoryRequested(const kelvoranth::SystemMetrics &metrics);
    // The busiest-process table has been rebuilt from a listing.
    void topProcessesShown();

public slots:
    void onSampled(const kelvoranth::SystemMetrics &m);
    void onTogglePaused();
    void onCopySnapshotClicked();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void onExplainMemoryClicked();
    // Hides the rows the table cannot show whole and says how many it shows.
    void fitTopRows();

private:
    void setupUi();
    QWidget *buildCard(const QString &title, const QString &subtitle, QLabel **value);
    QWidget *buildTopCard();
    void refreshTopProcesses();
    void subscribe();
    void unsubscribe();
    void applyTopListing(const monitorpage::TopList &list);

    MonitorService &service;
    ChartWidget *cpuChart = nullptr;
    ChartWidget *memoryChart = nullptr;
    ChartWidget *diskChart = nullptr;
    ChartWidget *networkChart = nullptr;
    QLabel *cpuValue = nullptr;
    QLabel *memoryValue = nullptr;
    QLabel *diskValue = nullptr;
    QLabel *networkValue = nullptr;
    QTableWidget *topTable = nullptr;
    QLabel *topHint = nullptr;
    bool topCpuOrder = false;
    QPushButton *pauseButton = nullptr;
    QPushButton *snapshotButton = nullptr;
    HoverIconButton *memoryButton = nullptr;
    QLabel *commitLabel = nullptr;
    StatusLine status;
    bool paused = false;
    QDateTime lastSampleTime;
    // The sample the page shows: a paused snapshot reports it with the processes of its moment.
    SystemMetrics shownSample;
    QMetaObject::Connection connection;
    // The process listing of the busiest rows; a sample that comes while one runs skips its own.
    ListingJob<monitorpage::TopList> topListing;
};

} // namespace kelvoranth
