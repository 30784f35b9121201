#pragma once
// The installed-software page: every program of the three Uninstall roots, largest first, with
// a rule-based advice and an AI second opinion per row; text, advice and system-component
// filters; the uninstaller's start after consent, the install folder, copies and reports.
// The listing runs on the pool, first when the page is first shown.
#include <QList>
#include <QString>
#include <QWidget>

#include "inventory/uninstallentry.h"
#include "ui/widgets/listingjob.h"
#include "ui/widgets/pageframe.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace kelvoranth {

class HoverIconButton;
class UninstallFilterProxy;
class UninstallModel;

// One listing as the pool job hands it back: the programs, or the service's error text.
struct UninstallListing {
    QList<UninstallEntry> entries;
    QString error;
};

class UninstallPanel : public QWidget
{
    Q_OBJECT

public:
    explicit UninstallPanel(QWidget *parent = nullptr);
    ~UninstallPanel() override;

    // A copy of the selected program; an empty entry when nothing is selected.
    UninstallEntry currentSelection() const;
    bool isRefreshing() const;
    bool isReviewing() const { return aiBusy; }
    // The page's one model: the window counts its rows for the sidebar badge.
    UninstallModel *entriesModel() const { return model; }

    // Sends the programs to the AI for a second opinion; one request at a time.
    void reviewItems(const QList<UninstallEntry> &entries);

signals:
    void explainSoftwareRequested(const kelvoranth::UninstallEntry &entry);
    // A listing has been applied (or has failed and been reported).
    void refreshed();
    // A review's answer or failure has been applied.
    void reviewFinished();

public slots:
    void onRefresh();
    // The first listing, unless the page has had it: for the sidebar's badge before a visit.
    void ensureListed();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onSearchTextChanged(const QString &text);
    void onAdviceFilterChanged(int index);
    void onHideSystemToggled(bool on);
    void onSelectionChanged();
    void onAiReview();
    void onExplainClicked();
    void onContextMenu(const QPoint &pos);
    void onOpenLocationClicked();
    void onCopyCommandClicked();
    void onCopyDetailsClicked();
    void onCopySnapshotClicked();
    void onUninstallClicked();

private:
    void setupUi();
    QWidget *buildFilterBar();
    QWidget *buildSummaryBar();
    void setupTable();
    QWidget *buildBottomRow();
    QWidget *buildAdviceFrame();
    void applyListing(const UninstallListing &found);
    void updateStatusLine();
    void updateSelectionSummary();
    void setStatus(const QString &text, const char *colour);
    void onReviewReply(const QStringList &sent, const QString &reply);
    void onReviewError(const QStringList &sent, const QString &error);

    UninstallModel *model = nullptr;
    UninstallFilterProxy *proxy = nullptr;
    QTableView *table = nullptr;
    QLineEdit *searchEdit = nullptr;
    QComboBox *adviceBox = nullptr;
    QCheckBox *hideSystemBox = nullptr;
    QPushButton *refreshButton = nullptr;
    QLabel *summaryLabel = nullptr;
    QLabel *adviceLabel = nullptr;
    QPushButton *openLocationButton = nullptr;
    QPushButton *copyCommandButton = nullptr;
    QPushButton *copyDetailsButton = nullptr;
    QPushButton *copySnapshotButton = nullptr;
    QPushButton *uninstallButton = nullptr;
    HoverIconButton *aiReviewButton = nullptr;
    ListingJob<UninstallListing> listing;
    StatusLine status;
    bool aiBusy = false;
};

} // namespace kelvoranth
