#pragma once
// The network page: every TCP and UDP endpoint of the machine with its owner, a risk judgement
// per row, four summary cards, live traffic charts while the page is visible, a risk banner,
// and the actions on the selected connection (explain, copy, snapshot, open the owner's folder,
// end the owner). The listing and the owners' signature checks run on the thread pool.
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <functional>

#include "inventory/netconnection.h"
#include "platform/systemmetrics.h"
#include "ui/widgets/listingjob.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/pagejob.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace kelvoranth {

class ChartWidget;
class HoverIconButton;
class NetFilterProxy;
class NetMonitorModel;

// One refresh as the pool job hands it back: the endpoints (or the listing's error text) and
// the executable path of every running process.
struct NetListing {
    QList<NetConnection> connections;
    QString error;
    QHash<quint32, QString> pidPaths;
};

class NetMonitorPanel : public QWidget
{
    Q_OBJECT

public:
    explicit NetMonitorPanel(QWidget *parent = nullptr);
    ~NetMonitorPanel() override;

    // The selected row's record; a default record (PID 0) when nothing is selected.
    NetConnection currentSelection() const;
    bool isRefreshing() const;
    bool isVerifying() const;
    NetMonitorModel *connectionModel() const { return model; }

    // Where a refresh takes its listing from; the services by default. Tests hand in a listing
    // of their own (a failing one, a large one).
    void setLister(std::function<NetListing()> lister);

signals:
    void explainConnectionRequested(const kelvoranth::NetConnection &connection);
    // A listing has been applied (or its failure reported).
    void refreshed();
    // A signature batch has been folded in.
    void verified();

public slots:
    void onRefresh();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void onSampled(const kelvoranth::SystemMetrics &metrics);
    void onSearchTextChanged(const QString &text);
    void onProtocolFilterChanged(int index);
    void onSelectionChanged();
    void onSignatureVerifyFinished();
    void onContextMenuRequested(const QPoint &position);
    void onKillProcessRequested();
    void onOpenProcessLocationClicked();
    void onCopyClicked();
    void onCopySnapshotClicked();
    void onExplainClicked();

private:
    void setupUi();
    QWidget *buildToolbar();
    QWidget *buildCards();
    QWidget *buildTrafficPanel();
    void setupTable();
    QWidget *buildAlertBanner();
    QWidget *buildBottomBar();

    void applyListing(const NetListing &found);
    void enrichConnections();
    void launchSignatureVerify();
    void updateSummary();
    void applyAlertState(bool alert);
    void updateStatusLine();
    void setStatus(const QString &text, const char *colour);
    void disableSelectionButtons();
    void updateKillButton(const NetConnection &selected);
    QString processPathForPid(quint32 pid) const;
    // The actions on a record taken when they were asked for (a menu keeps its row).
    void killProcess(const NetConnection &connection);
    void openLocation(const NetConnection &connection);
    void copyConnection(const NetConnection &connection);
    void explain(const NetConnection &connection);

    NetMonitorModel *model = nullptr;
    NetFilterProxy *proxy = nullptr;
    QTableView *table = nullptr;
    QLineEdit *searchEdit = nullptr;
    QComboBox *protocolCombo = nullptr;
    QPushButton *refreshButton = nullptr;
    QLabel *totalLabel = nullptr;
    QLabel *establishedLabel = nullptr;
    QLabel *udpLabel = nullptr;
    QLabel *suspiciousLabel = nullptr;
    QLabel *downRateLabel = nullptr;
    QLabel *upRateLabel = nullptr;
    ChartWidget *downChart = nullptr;
    ChartWidget *upChart = nullptr;
    QFrame *alertFrame = nullptr;
    QLabel *alertIcon = nullptr;
    QLabel *alertTitle = nullptr;
    QLabel *alertDetail = nullptr;
    QPushButton *openLocationButton = nullptr;
    QPushButton *copyButton = nullptr;
    QPushButton *snapshotButton = nullptr;
    QPushButton *killButton = nullptr;
    HoverIconButton *explainButton = nullptr;
    QList<NetConnection> connections;
    QHash<quint32, QString> pidPathCache;
    PageJob verify{this};
    ListingJob<NetListing> listing;
    StatusLine status;
    QMetaObject::Connection sampleConnection;
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::NetListing)
