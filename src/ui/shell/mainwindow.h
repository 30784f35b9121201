#pragma once
// The one top-level window of the desktop program: frameless, with the sidebar on the left,
// the stack of pages, a thin status bar and the floating corner buttons. Builds the pages from
// the page registry, switches between them by page id, rebuilds them when the theme changes,
// and hides to the tray instead of closing.
//
// Only the page shown first is built with the window: the others are built after the
// window's first paint, one per turn of the event loop (the pages with a sidebar count first),
// so the window is on screen before most of the pages exist. A page asked for before its turn
// (the sidebar, a hotkey, the command bar, panel()) is built at once.
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

#include "platform/systemmetrics.h"
#include "ui/shell/pageregistry.h"

class QAbstractItemModel;
class QAction;
class QScreen;
class QStackedWidget;
class QStatusBar;
class QToolButton;

namespace kelvoranth {

class DropBrokerService;
namespace platform {
class GlobalHotkey;
}
class ActionManager;
class CommandBar;
class Sidebar;
class UnlockerManager;
class UpdateService;

class MainWindow : public QWidget
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    // Builds the given pages instead of the program's own (tests use small fake pages).
    explicit MainWindow(const QList<PageEntry> &pages, QWidget *parent = nullptr);
    // With another updater than the program's own (tests).
    MainWindow(const QList<PageEntry> &pages, UpdateService &updater, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The size the window opens at on a screen whose work area holds it (on a smaller one, as
    // large as the work area).
    static QSize openingSize();

    void activatePanel(const QString &id) { onPanelRequested(id); }
    QString currentPanelId() const { return m_currentPanelId; }
    QWidget *currentPanel() const;
    // The page registered under an id, built now if it was not yet; null for an unknown id.
    QWidget *panel(const QString &id);
    // Whether every page of the registry has been built (after the first paint, or a theme
    // change, the pages not shown are built one per event-loop turn).
    bool allPanelsBuilt() const;
    Sidebar *sidebar() const { return m_sidebar; }
    QWidget *floatingControls() const { return m_floatingControls; }
    // The row starts with the update badge of the window's updater. Another badge takes its
    // place at the left end of the row (the window owns it from then on). When it has a slot
    // or invokable `refreshTheme()`, the window calls it after every theme change; a
    // `wantReposition()` signal lays the row out again.
    void setUpdateBadge(QWidget *badge);
    QWidget *updateBadge() const { return m_updateBadge; }
    // The one drop broker of the program. It outlives the pages: the page that shows the
    // drop zone attaches its zone each time it is built (see DropBrokerService).
    DropBrokerService *dropBroker() const { return m_dropBroker; }
    // The window's unlocker manager, which the file unlocker page is handed (it outlives the
    // page across theme rebuilds).
    UnlockerManager *unlockerManager() const { return m_unlockerManager; }

    // Set once on every way out of the event loop (the quit action, the updater once its
    // installer runs, the screenshot mode): closing then really closes.
    void markQuitting() { m_quitting = true; }
    bool isQuitting() const { return m_quitting; }
    void bringToFront();
    // Shows `text` (plain text) on the status line for `timeoutMs`. Given before the window is
    // first shown, it waits for that, after those given before it, each shown for its time.
    void showStatusMessage(const QString &text, int timeoutMs);

    // The named commands, the two system-wide hotkeys (show the window, Ctrl+Alt+U; always on
    // top for the active window, Ctrl+Alt+T) and the command bar, once it has been opened.
    ActionManager *actionManager() const { return m_actionManager; }
    platform::GlobalHotkey *windowHotkey() const { return m_windowHotkey; }
    platform::GlobalHotkey *topmostHotkey() const { return m_topmostHotkey; }
    CommandBar *commandBar() const { return m_commandBar; }

    // For the page registry's wiring: shows the AI page, then lets it answer.
    void routeExplain(const std::function<void()> &askAi);
    // Keeps a sidebar count badge in step with a page's model. `listInBackground` fills the
    // model without the page being shown: it runs shortly after the window is first shown
    // (at once for a page rebuilt later), so the badge has its count before a visit.
    void wireCountBadge(const QString &id, QAbstractItemModel *model, std::function<void()> listInBackground = {});
    // Keeps the alert badge in step with a model; `severeEvents` counts its warning and
    // critical events.
    void wireAlertBadge(const QString &id, QAbstractItemModel *model, std::function<int()> severeEvents);

signals:
    // Every page of the registry has been built (again, after a theme change).
    void panelsBuilt();

public slots:
    void onPanelRequested(const QString &id);
    void onAiRequested();
    void onOpenAiSettings();
    void onOpenSettings();
    // Builds the command bar on first use and runs it modally.
    void onShowCommandBar();
    void onThemeChanged();
    // One monitor sample: the status bar's line and the tray's status.
    void applySample(const kelvoranth::SystemMetrics &sample);
    // Keeps the floating row 4 pixels from the top right corner at its current size.
    void repositionFloatingControls();
    // F6 and Shift+F6: the focus goes to the next (or the previous) of the window's panes, the
    // title bar's buttons, the sidebar and the current page, where it last was in that pane or
    // else on the pane's first control.
    void focusNextPane();
    void focusPreviousPane();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void construct();
    void setupUi();
    // Fills the stack with an empty stand-in for every page, to be built later.
    void registerPanels();
    void rebuildPanels();
    // The page at `index` of the registry (and of the stack), built now if it was not yet.
    QWidget *buildPanel(int index);
    // Builds the next page not yet built, then asks for the next turn.
    void buildNextPanel();
    void schedulePanelBuilds();
    void setupFloatingControls();
    void styleFloatingControls();
    void nameMaximizeButton();
    void applyChrome();
    void setupActionsAndHotkeys();
    // The smallest size, shrunk to the work area of the screen the window is on.
    void fitMinimumSize();
    // On the first show: the opening size where the screen's work area holds it, else as much
    // as it holds, in the middle of the screen the window opens on.
    void placeOnScreen();
    void moveFocusToPane(int step);
    // Remembers where the focus is in each pane, and brings it back onto the page when the
    // control that had it there was disabled or hidden and the toolkit passed it on out of the
    // page (to the sidebar's search box, wrapping round).
    void onFocusChanged(QWidget *old, QWidget *now);
    // Focuses the control of the current page named `objectName` (its first control when it
    // has none of that name) and scrolls it into view: after a theme change built the page anew.
    void focusPageControl(const QString &objectName);

    QList<PageEntry> m_pages;
    UpdateService &m_updater;
    UnlockerManager *m_unlockerManager = nullptr;
    DropBrokerService *m_dropBroker = nullptr;
    ActionManager *m_actionManager = nullptr;
    platform::GlobalHotkey *m_windowHotkey = nullptr;
    platform::GlobalHotkey *m_topmostHotkey = nullptr;
    CommandBar *m_commandBar = nullptr;
    bool m_quitting = false;
    // The pages' background listings for their badges, by page id, and whether they ran.
    QHash<QString, std::function<void()>> m_backgroundListings;
    bool m_backgroundListingsScheduled = false;
    bool m_backgroundListingsStarted = false;
    Sidebar *m_sidebar = nullptr;
    QStackedWidget *m_stack = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QWidget *m_statusLine = nullptr;
    QWidget *m_floatingControls = nullptr;
    QWidget *m_updateBadge = nullptr;
    QToolButton *m_settingsButton = nullptr;
    QToolButton *m_aiButton = nullptr;
    QToolButton *m_minimizeButton = nullptr;
    QToolButton *m_maximizeButton = nullptr;
    QToolButton *m_closeButton = nullptr;
    QHash<QString, int> m_panelIndex;
    // By registry index: whether the stack holds the real page (or still its stand-in).
    QList<bool> m_panelBuilt;
    // The pages built before the others: those whose sidebar item shows a count.
    QList<int> m_buildOrder;
    bool m_painted = false;
    bool m_placed = false;
    bool m_buildScheduled = false;
    QString m_currentPanelId;
    // Status messages given before the window was first shown, with their times: shown then,
    // one after the other, since the status bar only makes room for a message while it is
    // visible, and a line holds one.
    QList<QPair<QString, int>> m_pendingStatusMessages;
    // A theme change that arrived while a modal dialog was open, applied once it closes.
    QPointer<QWidget> m_waitingForModal;
    // Starts a system resize for a press on the window's edge, whichever widget lies there.
    QObject *m_resizeGrip = nullptr;
    QPointer<QScreen> m_watchedScreen;
    // Where the focus last was in each pane.
    QPointer<QWidget> m_titleBarFocus;
    QPointer<QWidget> m_sidebarFocus;
    QPointer<QWidget> m_pageFocus;
    // The page control that had the focus when the window last stopped being the active one
    // (a consent dialog, another program), and its page.
    QPointer<QWidget> m_focusOnLeaving;
    QPointer<QWidget> m_pageOnLeaving;
};

} // namespace kelvoranth
