#pragma once
// The services page: every Windows service in a sortable table with summary cards, a search,
// a detail panel with the dependency tree, and the consent-guarded start, stop and start-type
// changes, each journalled; the listing runs on the pool.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

#include "inventory/serviceitem.h"
#include "ui/panels/services/servicetexts.h"
#include "ui/widgets/listingjob.h"
#include "ui/widgets/pageframe.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QSplitter;
class QTableView;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelvoranth {

class ChangeFollower;
class HoverIconButton;
class PathLabel;
class ServiceModel;

// One listing as the pool job hands it back.
struct ServiceListing {
    QList<ServiceItem> services;
    QString error;
};

class ServicePanel : public QWidget
{
    Q_OBJECT

public:
    explicit ServicePanel(QWidget *parent = nullptr);
    ~ServicePanel() override;

    ServiceModel *serviceModel() const { return model; }
    // The selected service; a record with an empty name when nothing is selected.
    ServiceItem currentSelection() const;
    QString serviceBinaryFilePath(const ServiceItem &item) const;
    QString serviceDetailsText(const ServiceItem &item);
    bool isRefreshing() const;
    // Applies one listing as a finished listing job does.
    void applyListing(const kelvoranth::ServiceListing &found);
    // Selects a service of the table by its key name (clearing a search that hides it).
    void navigateToService(const QString &name);

signals:
    void explainServiceRequested(const kelvoranth::ServiceItem &service);
    // A listing has been applied (or its failure shown).
    void refreshed();

public slots:
    void onRefresh();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onSearchTextChanged(const QString &text);
    void onSelectionChanged();
    void onExplainClicked();
    void onStartClicked();
    void onStopClicked();
    void onSetStartType(kelvoranth::ServiceStartType type);
    void onCopySnapshotClicked();
    void onCopyDetailsClicked();
    void onOpenLocationClicked();
    void onDependencyActivated(QTreeWidgetItem *item, int column);

private:
    void setupUi();
    QWidget *buildCards();
    QWidget *buildDetailPanel();
    QWidget *buildActionBar();
    void updateSummaryCards();
    void updateStatusLine();
    void updateButtonStates();
    void updateDetail(const ServiceItem &item);
    void showStateLine();
    void setStatus(const QString &text, const char *colour);
    // The service's dependencies and dependents, asked once per listing.
    const QPair<QStringList, QStringList> &dependencyLists(const QString &name);
    void change(servicepage::Change change, ServiceStartType type = ServiceStartType::Auto);
    // Selects the service of key `name` again after a listing replaced the rows (none: nothing).
    void reselect(const QString &name);
    // After a listing: once the started or stopped service has settled, says in what state.
    void followAwaited();

    ServiceModel *model = nullptr;
    QSortFilterProxyModel *proxy = nullptr;
    QTableView *table = nullptr;
    QLineEdit *searchEdit = nullptr;
    QPushButton *refreshButton = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *stopButton = nullptr;
    QToolButton *startTypeButton = nullptr;
    QPushButton *snapshotButton = nullptr;
    HoverIconButton *explainButton = nullptr;
    QLabel *visibleValue = nullptr;
    QLabel *runningValue = nullptr;
    QLabel *stoppedValue = nullptr;
    QLabel *disabledValue = nullptr;
    QLabel *changingValue = nullptr;
    QSplitter *splitter = nullptr;
    QLabel *detailTitle = nullptr;
    QLabel *detailKey = nullptr;
    QLabel *detailDescription = nullptr;
    QLabel *detailState = nullptr;
    // The state line whole; the label shows it broken to the pane's width.
    QString stateLine;
    PathLabel *detailPath = nullptr;
    QPushButton *openLocationButton = nullptr;
    QPushButton *copyDetailsButton = nullptr;
    QTreeWidget *dependencyTree = nullptr;
    QLabel *emptyLabel = nullptr;
    QWidget *detailContent = nullptr;
    ListingJob<ServiceListing> listing;
    StatusLine status;
    QHash<QString, QPair<QStringList, QStringList>> dependencyCache;
    // A service started or stopped from the page, followed by listings until it settles.
    struct Awaited {
        QString name;
        servicepage::Change change = servicepage::Change::Start;
        int looks = 0;
        int waitedMs = 0;
    };
    std::optional<Awaited> awaited;
    // Relists the page after a service was changed elsewhere in the program (an undo on the
    // journal page, a write an AI client was allowed).
    ChangeFollower *changes = nullptr;
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::ServiceListing)
