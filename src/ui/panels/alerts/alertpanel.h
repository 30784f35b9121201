#pragma once
// The alert page: the anomaly alerts of the change journal of drive C: and of the watched
// registry keys, as cards, with filters, pause and replay, ignore and restore, a clue line and
// two reports. It collects only while it is visible: showing it starts the alert service's
// watchers and refills the list from the service's recent alerts, hiding it stops them.
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QWidget>

#include "services/alertevent.h"
#include "ui/panels/alerts/alerttexts.h"
#include "ui/widgets/pageframe.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

namespace kelvoranth {

class AlertCard;
class AlertCardList;
class AlertFilterProxy;
class AlertModel;
class AlertService;
class HoverIconButton;

class AlertPanel : public QWidget
{
    Q_OBJECT

public:
    // `service` empty: the program's alert service.
    explicit AlertPanel(QWidget *parent = nullptr, AlertService *service = nullptr);
    ~AlertPanel() override;

    AlertModel *alertModel() const { return model; }
    AlertEvent currentSelection() const;
    int selectedRow() const { return selected; }
    bool isPaused() const { return paused; }
    int bufferedCount() const { return static_cast<int>(pauseBuffer.size()); }
    // How often the card list has been rebuilt or extended with arrived alerts.
    int cardUpdates() const { return cardUpdateCount; }

    // The card buttons' actions on one model row.
    void selectSourceRow(int row);
    void showSourceClue(int row);
    void ignoreSourceRow(int row);

signals:
    void explainAlertRequested(const kelvoranth::AlertEvent &event);

public slots:
    void onAlertReceived(const kelvoranth::AlertEvent &event);
    void onWorkerFailed(const QString &message);
    void onPauseClicked();
    void onClearClicked();
    void onExplainClicked();
    void onCopyClueClicked();
    void onCopySnapshotClicked();
    void onRestoreIgnoredClicked();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void onTypeFilterChanged(int index);
    void onSourceFilterChanged(int index);
    void onSuspiciousToggled(bool checked);
    void onSelectionChanged();
    void onRebuildTimeout();

private:
    void setupUi();
    QWidget *buildFilterBar();
    QWidget *buildOverview();
    QWidget *buildBottomBar();
    void scheduleRebuild();
    void rebuildCards(bool keepScrollPosition);
    // A card showing the event of `row`: one the list no longer needs, a spare one, or a new one.
    AlertCard *createAlertCard(int row, QList<AlertCard *> &unused);
    AlertCard *newCard();
    void scheduleSpareCards();
    void buildSpareCards();
    void restyleCard(int row);
    void buildEmptyCard();
    // The empty card's words: no event yet, or none the filter lets through.
    void showEmptyCardFor(bool noEvents);
    void updateOverview();
    void updateStatusLine();
    // The failed watchers' line, the 监控状态 card, the empty card and the status line.
    void updateWatchHealth();
    alertpage::WatchHealth watchHealth() const;
    // The same for a change that is not the user's: an outcome shown stays.
    void updateStatusLineKeepingOutcome();
    void updateClueLine();
    void updateClueLine(const AlertEvent &event);
    void setMessage(const QString &text);
    void setStatus(const QString &text, const char *colour);
    // The model's rows keep a number of their event, so that the selection and the cards follow
    // their events when rows before them go (the cap, an ignore).
    void onRowsInserted(int first, int last);
    void onRowsRemoved(int first, int last);
    void onModelReset();
    void selectionLost();
    int rowOfId(quint64 id) const;
    void applyFilters();

    AlertService &service;
    AlertModel *model = nullptr;
    AlertFilterProxy *proxy = nullptr;
    AlertCardList *cardContainer = nullptr;
    QScrollArea *scrollArea = nullptr;
    QLabel *criticalValue = nullptr;
    QLabel *warningValue = nullptr;
    QLabel *infoValue = nullptr;
    QLabel *stateValue = nullptr;
    const char *stateColour = nullptr;
    QLabel *failureLabel = nullptr;
    QComboBox *typeCombo = nullptr;
    QComboBox *sourceCombo = nullptr;
    QCheckBox *suspiciousBox = nullptr;
    QPushButton *pauseButton = nullptr;
    QPushButton *clearButton = nullptr;
    HoverIconButton *explainButton = nullptr;
    QPushButton *copyClueButton = nullptr;
    QPushButton *snapshotButton = nullptr;
    QPushButton *restoreButton = nullptr;
    StatusLine status;
    QLabel *clueLabel = nullptr;
    QTimer *rebuildTimer = nullptr;
    bool paused = false;
    QList<AlertEvent> pauseBuffer;
    int selected = -1;
    AlertEvent ignored;
    bool ignoredRestorable = false;

    // The number of each model row's event, rising with the rows.
    QList<quint64> rowIds;
    quint64 nextId = 1;
    QList<AlertCard *> cards;           // shown, in display order
    QHash<quint64, AlertCard *> cardOf; // event number -> its card
    QList<AlertCard *> spareCards;      // hidden, for the next alerts
    bool sparesScheduled = false;
    QLabel *capLabel = nullptr;
    QWidget *emptyCard = nullptr;
    int cardUpdateCount = 0;
    QList<QMetaObject::Connection> connections;
};

} // namespace kelvoranth
