#pragma once
// The startup page: what starts with Windows, one category per tab (Run entries, automatic
// services, logon and boot tasks, approved shell extensions), one card per entry with its
// switch, signature and impact badges and advice; background listing and signature checks,
// the two bulk actions, the detail dialog and the clipboard reports.
#include <QList>
#include <QString>
#include <QVector>
#include <QWidget>

#include <atomic>
#include <optional>

#include <memory>

#include "base/setenabledresult.h"
#include "inventory/startupitem.h"
#include "ui/panels/startup/startupicons.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/listingjob.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/pagejob.h"

class QButtonGroup;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kelvoranth {

class ChangeFollower;
class HoverIconButton;
class StartupFilterProxy;
class StartupModel;

// One listing as the pool job hands it back.
struct StartupEnumResult {
    QList<StartupItem> items;
    QString error;
    StartupCategory category = StartupCategory::RunKey;
};

class StartupPanel : public QWidget
{
    Q_OBJECT

public:
    explicit StartupPanel(QWidget *parent = nullptr);
    ~StartupPanel() override;

    StartupModel *startupModel() const { return model; }
    // A copy of the selected entry, or a default entry when nothing is selected.
    StartupItem currentSelection() const;
    int selectedRow() const { return selectedSourceRow; }
    StartupCategory category() const { return currentCategory; }
    void setCategory(StartupCategory category);
    // Selects the entry of a model row (-1 or a row out of range: nothing).
    void selectSourceRow(int row);
    // Selects the row and opens the detail dialog for it.
    void showStartupDetail(int row);
    QString startupAdvice(const StartupItem &item) const;
    QString startupCostLabel(const StartupItem &item, int row) const;
    bool isRefreshing() const;
    // Applies one listing as a finished enumeration does: the model, the cards, the status
    // texts, and the selection following its entry.
    void applyListing(const kelvoranth::StartupEnumResult &result);
    bool isVerifying() const;

signals:
    void explainStartupRequested(const kelvoranth::StartupItem &item);
    // A listing has been applied (or its failure shown) and the cards of its first page built.
    void refreshed();

public slots:
    void onRefresh();
    // The first listing, unless the page has had it: for the sidebar's badge before a visit.
    void ensureListed();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onSearchTextChanged(const QString &text);
    void onSuspiciousToggled(bool on);
    void onSelectionChanged();
    void onExplainClicked();
    void onToggleEnabled(int row, const kelvoranth::StartupItem &item, bool newEnabled);
    void onVerifySignaturesClicked();
    void onVerifyFinished();
    void onVerifyProgress(int value);
    void onApplyAdviceClicked();
    void onRestoreDefaultsClicked();
    void onOpenLocationClicked();
    void onCopyCommandClicked();
    void onCopyDetailsClicked();
    void onCopySnapshotClicked();

private:
    void setupUi();
    QWidget *buildTabRow();
    QWidget *buildSearchRow();
    QWidget *buildBottomBar();
    void showLoadingState();
    // A finished listing: applied, or dropped when a request came during its run.
    void onListed(const kelvoranth::StartupEnumResult &result);
    void updateStatusLine();
    // The actions on the visible list (verify, restore, apply advice) are on only while it
    // shows an entry; restore and apply advice only on the Run tab, whose entries they switch.
    void updateListActions(bool anyVisible);
    void setStatus(const QString &text, const char *colour);
    // Starts the cards afresh for the entries of the model (after a listing or a
    // verification).
    void rebuildCards();
    // Shows the cards of the visible entries and hides the others (search and filter). Cards
    // are built when first shown, a slice per turn of the event loop, and at most
    // cardLimit of them are shown; the rest wait behind the "more" button.
    void applyFilterToCards();
    void buildPendingCards();
    void reportRefreshedWhenBuilt();
    void clearCardsHost();
    void markSelectedCard(int previous, int current);
    // The control of a card that holds the focus, by its entry: the cards are built anew after
    // a listing, and the focus goes back to the same control of the same entry's new card.
    void rememberCardFocus();
    void restoreCardFocus(int row);
    // Tab walks the cards shown in the order they are seen, between the search row and the
    // bottom bar, whenever they were built.
    void orderCardStops();
    // The focus waits for a card to come back: on the cards' host, or on a card's control that
    // went.
    bool parkedInCards() const;
    QFrame *createStartupCard(const StartupItem &item, int row);
    void recordStartupToggle(const StartupItem &item, bool enable, const SetEnabledResult &result);
    // The visible entries that a bulk action or a report works on, as model rows.
    QList<int> visibleRows() const;
    void bulkSwitch(bool enable);

    StartupModel *model = nullptr;
    StartupFilterProxy *proxy = nullptr;
    QLineEdit *searchEdit = nullptr;
    QPushButton *refreshButton = nullptr;
    QCheckBox *suspiciousBox = nullptr;
    QLabel *tabRowLabel = nullptr;
    QWidget *cardsHost = nullptr;
    QVBoxLayout *cardsLayout = nullptr;
    QScrollArea *scrollArea = nullptr;
    StatusLine status;
    HoverIconButton *explainButton = nullptr;
    QPushButton *openLocationButton = nullptr;
    QPushButton *copyCommandButton = nullptr;
    QPushButton *copyDetailsButton = nullptr;
    QPushButton *copySnapshotButton = nullptr;
    QPushButton *verifyButton = nullptr;
    QPushButton *restoreButton = nullptr;
    QPushButton *applyAdviceButton = nullptr;
    QProgressBar *verifyProgress = nullptr;
    int selectedSourceRow = -1;
    PageJob verify{this};
    StartupIcons icons;
    ListingJob<StartupEnumResult> listing;
    // A request came during the listing that runs: its result is stale.
    bool refreshPending = false;
    StartupCategory currentCategory = StartupCategory::RunKey;
    // The four category tabs, one exclusive group by category: the checked one is shown.
    QButtonGroup *tabs = nullptr;
    // The cards by model row; null where none was built. The no-match label stands alone.
    QVector<QFrame *> cards;
    struct CardFocus {
        StartupItem entry;
        QString control; // its object name in the card
        // Its place among the controls of its kind in the list, for when its entry goes.
        FocusSpot spot;
        // On a card (not the "more" button, which is the list's own).
        bool onCard = true;
    };
    std::optional<CardFocus> cardFocus;
    QLabel *noMatchLabel = nullptr;
    // Shown entries whose cards are still to be built, in model order; a later turn of the
    // event loop builds the next slice.
    QList<int> pendingCards;
    bool cardBuildScheduled = false;
    // The next slice is the first of a new set of cards (it builds a few regardless of time).
    bool firstSlice = false;
    // A finished listing is reported once its cards are built.
    bool refreshedDue = false;
    int cardLimit = 0;
    QPushButton *moreCardsButton = nullptr;
    bool shownOnce = false;
    // Relists the page after a change of the Run entries or the services made elsewhere in the
    // program (an undo on the journal page, the services page).
    ChangeFollower *changes = nullptr;
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::StartupEnumResult)
