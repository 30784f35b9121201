#include "ui/shell/mainwindow.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include "appcore/settingsservice.h"
#include "appcore/updateservice.h"
#include "inventory/unlockermanager.h"
#include "platform/globalhotkey.h"
#include "services/clipboardservice.h"
#include "services/monitorservice.h"
#include "services/numlockguardservice.h"
#include "services/systemtoolsservice.h"
#include "ui/shell/actionmanager.h"
#include "ui/shell/commandbar.h"
#include "ui/shell/dropbrokerservice.h"
#include "ui/shell/sidebar.h"
#include "ui/shell/statusline.h"
#include "ui/shell/trayservice.h"
#include "ui/shell/updatebadge.h"
#include "ui/theme/focusringstyle.h"
#include "ui/theme/theme.h"
#include "ui/widgets/accessiblenames.h"
#include "ui/widgets/datatableview.h"
#include "ui/widgets/dropdownaccessible.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/framemessages.h"
#include "ui/widgets/iconhelper.h"
#include "ui/widgets/tooltipfix.h"
#include "ui/widgets/windowchrome.h"

namespace kelvoranth {

namespace {

// The smallest size of the window where the screen holds it (see fitMinimumSize).
const QSize kMinimumSize(1120, 760);
// The size the window opens at where the screen holds it (see placeOnScreen).
const QSize kOpeningSize(1320, 800);

// After the window's first show, the delay before pages list for their badges: the first
// frame comes first, the counts well within a second.
constexpr int kBackgroundListingDelayMs = 150;

// The pages, one shown at a time. A page may want more height at a given width than its
// minimum (text that wraps); the window's height is the user's choice, never derived from
// its width: a page fits the height it gets, down to its minimum. The window system asks the
// window which size it takes while it is sized (Windows at every WM_WINDOWPOSCHANGING of a
// top-level window, through QLayout::closestAcceptableSize, which grows the height to the
// layout's height for that width): without this, that answer was the tallest page's wish, and
// the smallest window could not be made, nor be resized below it from outside.
class PageStack : public QStackedWidget
{
public:
    using QStackedWidget::QStackedWidget;
    bool hasHeightForWidth() const override { return false; }
};

// A press within the frameless window's border resizes it, whichever widget lies under the
// pointer there (the sidebar, a page, the status bar), by the same rule as the resize border
// Windows is told of (WindowChrome::resizeEdges, answered to WM_NCHITTEST): there a press on
// the border never reaches the widgets. The window follows the pointer itself, so no window
// manager has to allow the resize of a window without decorations.
class ResizeGrip : public QObject
{
public:
    explicit ResizeGrip(QWidget *window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) ||
            !watched->isWidgetType() || static_cast<QWidget *>(watched)->window() != m_window)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint global = mouse->globalPosition().toPoint();
        if (type == QEvent::MouseButtonPress) {
            if (mouse->button() != Qt::LeftButton || m_window->isMaximized() || m_window->isFullScreen())
                return false;
            m_edges = platform::WindowChrome::resizeEdges(m_window->size(), m_window->mapFromGlobal(global));
            m_start = global;
            m_startGeometry = m_window->geometry();
            return bool(m_edges);
        }
        if (!m_edges)
            return false;
        if (type == QEvent::MouseButtonRelease) {
            m_edges = {};
            return true;
        }
        m_window->setGeometry(resized(global - m_start));
        return true;
    }

private:
    // The start geometry with the pressed edges moved by `delta`, never below the minimum.
    QRect resized(const QPoint &delta) const
    {
        QRect geometry = m_startGeometry;
        const QSize minimum = m_window->minimumSize();
        if (m_edges & Qt::LeftEdge)
            geometry.setLeft(qMin(geometry.left() + delta.x(), geometry.right() + 1 - minimum.width()));
        if (m_edges & Qt::RightEdge)
            geometry.setRight(qMax(geometry.right() + delta.x(), geometry.left() - 1 + minimum.width()));
        if (m_edges & Qt::TopEdge)
            geometry.setTop(qMin(geometry.top() + delta.y(), geometry.bottom() + 1 - minimum.height()));
        if (m_edges & Qt::BottomEdge)
            geometry.setBottom(qMax(geometry.bottom() + delta.y(), geometry.top() - 1 + minimum.height()));
        return geometry;
    }

    QWidget *m_window;
    Qt::Edges m_edges;
    QPoint m_start;
    QRect m_startGeometry;
};

// Enter and Return press the tool button they reach, as Space does: the toolkit's tool buttons
// answer Space alone, and the title bar's row is met from the keyboard as a row of buttons.
class EnterPresses : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        if (!key->isAutoRepeat() && button->isEnabled())
            button->click();
        return true;
    }
};

// From the window's construction to the once-a-day update check.
constexpr int kStartupUpdateCheckDelayMs = 5000;

QString colour(const char *text)
{
    return QLatin1String(text);
}

// One rule: a bare declaration followed by a rule is no sheet the style engine can read, and
// it would drop both the background and the border.
QString windowSheet()
{
    return QStringLiteral("#app-root { background: %1; border: 1px solid %2; }")
        .arg(colour(theme::bgWindow()), colour(theme::slate300()));
}

QString statusBarSheet()
{
    return QStringLiteral("QStatusBar { background: %1; border-top: 1px solid %2;   font-size: 11px; color: %3; }"
                          "QStatusBar::item { border: none; }"
                          "QLabel#status-left, QLabel#status-right { background: transparent; }")
        .arg(colour(theme::bgHover()), colour(theme::borderLight()), colour(theme::textSecondary()));
}

QString statusLeftSheet()
{
    return QStringLiteral("color: %1; font-size: 11px;").arg(colour(theme::textSecondary()));
}

// A control the Tab key stops at.
bool isFocusStop(const QWidget *widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
           !widget->focusProxy();
}

// The first control under `pane` in the order the Tab key visits the window.
QWidget *firstFocusStop(QWidget *pane)
{
    if (!pane)
        return nullptr;
    QWidget *window = pane->window();
    for (QWidget *widget = window->nextInFocusChain(); widget && widget != window; widget = widget->nextInFocusChain())
        if (pane->isAncestorOf(widget) && isFocusStop(widget))
            return widget;
    return nullptr;
}

// The first control under `pane` a control turned off may pass the focus on to: none that
// empties, deletes or ends something.
QWidget *firstSafeStop(QWidget *pane)
{
    if (!pane)
        return nullptr;
    QWidget *window = pane->window();
    for (QWidget *widget = window->nextInFocusChain(); widget && widget != window; widget = widget->nextInFocusChain())
        if (pane->isAncestorOf(widget) && isFocusStop(widget) && !isDestructive(widget))
            return widget;
    return nullptr;
}

// The control nearest to `from` under `pane`, in the Tab order: the next one after it, or the
// one before it when it was the pane's last; never a destructive one. (A pane's widgets follow
// one another in the order.)
QWidget *nearestFocusStop(QWidget *pane, QWidget *from)
{
    return safeFocusAfter(from, pane);
}

QString statusRightSheet()
{
    return QStringLiteral("color: %1; font-family: 'Consolas','Cascadia Code',monospace;")
        .arg(colour(theme::textSecondary()));
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : MainWindow(defaultPages(), parent)
{}

MainWindow::MainWindow(const QList<PageEntry> &pages, QWidget *parent)
    : MainWindow(pages, Singleton<UpdateService>::instance(), parent)
{}

MainWindow::MainWindow(const QList<PageEntry> &pages, UpdateService &updater, QWidget *parent)
    : QWidget(parent), m_pages(pages), m_updater(updater)
{
    construct();
}

MainWindow::~MainWindow()
{
    // The widgets below go after this destructor: their focus changes find no window.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

QSize MainWindow::openingSize()
{
    return kOpeningSize;
}

void MainWindow::construct()
{
    // Before any page's drop-down or table is asked for its interface.
    offerFocusOnDropDowns();
    DataTableView::installAccessible();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setObjectName(QStringLiteral("app-root"));
    setAttribute(Qt::WA_StyledBackground);
    resize(kOpeningSize);
    setMinimumSize(kMinimumSize);
    m_resizeGrip = new ResizeGrip(this);
    qApp->installEventFilter(m_resizeGrip);
    setStyleSheet(windowSheet());

    m_unlockerManager = new UnlockerManager(this);
    m_unlockerManager->initialize();
    m_dropBroker = new DropBrokerService(this);
    // The drop host starts once the window has painted (see paintEvent).
    m_dropBroker->holdLaunch(true);
    m_actionManager = new ActionManager(this);

    setupUi();
    registerPanels();
    setupActionsAndHotkeys();
    // The clipboard history grows while the program runs, with the window hidden in the tray
    // too, and the Num Lock guard works from launch.
    ClipboardService::instance().startMonitoring();
    nameControls(this);
    onPanelRequested(QStringLiteral("unlocker"));
    connect(&Singleton<SettingsService>::instance(), &SettingsService::themeModeChanged, this,
            &MainWindow::onThemeChanged);
    connect(qApp, &QApplication::focusChanged, this, &MainWindow::onFocusChanged);
    Singleton<NumLockGuardService>::instance();
    // The updater ends the event loop once its installer runs: the window must close then,
    // not hide to the tray (a refused close would keep the program, and the old files, alive).
    connect(&m_updater, &UpdateService::quitRequested, this, &MainWindow::markQuitting);
    QTimer::singleShot(kStartupUpdateCheckDelayMs, Qt::CoarseTimer, this, [this] { m_updater.checkOnStartup(); });
}

void MainWindow::setupUi()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *central = new QWidget(this);
    auto *row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new Sidebar(central);
    connect(m_sidebar, &Sidebar::panelRequested, this, &MainWindow::onPanelRequested);
    row->addWidget(m_sidebar, 0);
    m_stack = new PageStack(central);
    row->addWidget(m_stack, 1);
    outer->addWidget(central, 1);

    setupFloatingControls();

    m_statusBar = new QStatusBar(this);
    m_statusBar->setFixedHeight(24);
    m_statusBar->setSizeGripEnabled(false);
    m_statusBar->setStyleSheet(statusBarSheet());
    auto *left = new QWidget(m_statusBar);
    left->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(4, 0, 0, 0);
    leftLayout->setSpacing(6);
    auto *okIcon = new QLabel(left);
    okIcon->setObjectName(QStringLiteral("status-ok-icon"));
    okIcon->setStyleSheet(QStringLiteral("background: transparent;"));
    okIcon->setPixmap(utils::IconHelper::pixmap(QStringLiteral("status/ok.svg"), theme::fromHex(theme::success()), 12));
    leftLayout->addWidget(okIcon);
    auto *leftText = new QLabel(QStringLiteral("Restart Manager 会话已开启"), left);
    leftText->setObjectName(QStringLiteral("status-left"));
    leftText->setStyleSheet(statusLeftSheet());
    leftLayout->addWidget(leftText);
    m_statusBar->addWidget(left);
    // A temporary message takes the line's place. The status bar hides the line itself, but
    // a showing of the line queued before (when it was added) would bring it back under the
    // message: keep it hidden for as long as a message is shown.
    m_statusLine = left;
    left->installEventFilter(this);
    connect(m_statusBar, &QStatusBar::messageChanged, left,
            [left](const QString &message) { left->setVisible(message.isEmpty()); });
    // The next message given before the window showed follows once one has run its time.
    connect(m_statusBar, &QStatusBar::messageChanged, this, [this](const QString &message) {
        if (message.isEmpty() && !m_pendingStatusMessages.isEmpty() && isVisible()) {
            const auto [text, timeoutMs] = m_pendingStatusMessages.takeFirst();
            m_statusBar->showMessage(text, timeoutMs);
        }
    });
    auto *right = new QLabel(QStringLiteral("采样启动中 · 正在建立系统基线"), m_statusBar);
    right->setObjectName(QStringLiteral("status-right"));
    right->setStyleSheet(statusRightSheet());
    // Keeps the last rate off the window's right edge.
    right->setContentsMargins(0, 0, 8, 0);
    m_statusBar->addPermanentWidget(right);
    MonitorService &monitor = Singleton<MonitorService>::instance();
    connect(&monitor, &MonitorService::sampled, this, &MainWindow::applySample);
    if (monitor.isRunning())
        applySample(monitor.lastSample());
    outer->addWidget(m_statusBar, 0);
}

void MainWindow::registerPanels()
{
    m_panelBuilt.clear();
    m_buildOrder.clear();
    const QStringList counted = m_sidebar ? m_sidebar->countBadgeIds() : QStringList();
    QList<int> later;
    for (int index = 0; index < m_pages.size(); ++index) {
        const PageEntry &entry = m_pages.at(index);
        // An empty widget holds the page's place in the stack until the page is built, so
        // every page keeps its index whenever it is built.
        m_stack->addWidget(new QWidget(m_stack));
        m_panelBuilt.append(false);
        for (const QString &id : entry.ids)
            m_panelIndex.insert(id, index);
        const bool hasCount = std::any_of(entry.ids.cbegin(), entry.ids.cend(),
                                          [&counted](const QString &id) { return counted.contains(id); });
        (hasCount ? m_buildOrder : later).append(index);
    }
    m_buildOrder += later;
}

QWidget *MainWindow::buildPanel(int index)
{
    if (index < 0 || index >= m_panelBuilt.size())
        return nullptr;
    if (m_panelBuilt.at(index))
        return m_stack->widget(index);
    // Marked first: a page whose wiring asks for itself gets its stand-in, not a second copy.
    m_panelBuilt[index] = true;
    const PageEntry &entry = m_pages.at(index);
    QWidget *page = entry.build(this);
    nameControls(page);
    applyToolTipFix(page);
    if (entry.wire)
        entry.wire(page, this);
    QWidget *standIn = m_stack->widget(index);
    const bool wasCurrent = m_stack->currentWidget() == standIn;
    m_stack->insertWidget(index, page);
    if (wasCurrent)
        m_stack->setCurrentWidget(page);
    m_stack->removeWidget(standIn);
    standIn->deleteLater();
    if (allPanelsBuilt())
        emit panelsBuilt();
    return page;
}

bool MainWindow::allPanelsBuilt() const
{
    return !m_panelBuilt.contains(false);
}

void MainWindow::schedulePanelBuilds()
{
    if (m_buildScheduled || allPanelsBuilt())
        return;
    m_buildScheduled = true;
    QTimer::singleShot(0, this, &MainWindow::buildNextPanel);
}

void MainWindow::buildNextPanel()
{
    m_buildScheduled = false;
    for (int index : std::as_const(m_buildOrder)) {
        if (!m_panelBuilt.value(index, true)) {
            buildPanel(index);
            schedulePanelBuilds();
            return;
        }
    }
}

QWidget *MainWindow::panel(const QString &id)
{
    const auto found = m_panelIndex.constFind(id);
    return found == m_panelIndex.constEnd() ? nullptr : buildPanel(*found);
}

QWidget *MainWindow::currentPanel() const
{
    return m_stack->currentWidget();
}

void MainWindow::onPanelRequested(const QString &id)
{
    if (m_panelIndex.isEmpty())
        return;
    const auto found = m_panelIndex.constFind(id);
    if (found == m_panelIndex.constEnd())
        return;
    QWidget *page = buildPanel(*found);
    m_stack->setCurrentIndex(*found);
    // A page shown under several ids may show the part each id names.
    if (page->metaObject()->indexOfMethod("openedAs(QString)") >= 0)
        QMetaObject::invokeMethod(page, "openedAs", Qt::DirectConnection, Q_ARG(QString, id));
    if (m_sidebar)
        m_sidebar->setActive(id);
    m_currentPanelId = id;
}

void MainWindow::onAiRequested()
{
    onPanelRequested(QStringLiteral("ai-chat"));
}

void MainWindow::onOpenAiSettings()
{
    onPanelRequested(QStringLiteral("settings"));
    // The settings page opens at its AI profiles, with the focus there.
    QWidget *page = currentPanel();
    if (page && m_currentPanelId == QLatin1String("settings") &&
        page->metaObject()->indexOfMethod("showAiProfiles()") >= 0)
        QMetaObject::invokeMethod(page, "showAiProfiles", Qt::DirectConnection);
}

void MainWindow::onOpenSettings()
{
    onPanelRequested(QStringLiteral("settings"));
}

void MainWindow::bringToFront()
{
    platform::WindowChrome::bringToFront(this);
}

void MainWindow::routeExplain(const std::function<void()> &askAi)
{
    onPanelRequested(QStringLiteral("ai-chat"));
    askAi();
}

void MainWindow::wireCountBadge(const QString &id, QAbstractItemModel *model, std::function<void()> listInBackground)
{
    if (!m_sidebar || !model)
        return;
    if (listInBackground) {
        m_backgroundListings.insert(id, listInBackground);
        if (m_backgroundListingsStarted)
            QTimer::singleShot(0, this, listInBackground);
    }
    auto update = [this, id, model] {
        if (m_sidebar)
            m_sidebar->setBadgeText(id, countBadgeText(model->rowCount()));
    };
    update();
    connect(model, &QAbstractItemModel::modelReset, this, update);
    connect(model, &QAbstractItemModel::rowsInserted, this, update);
    connect(model, &QAbstractItemModel::rowsRemoved, this, update);
}

void MainWindow::wireAlertBadge(const QString &id, QAbstractItemModel *model, std::function<int()> severeEvents)
{
    if (!model)
        return;
    auto update = [this, id, model, severeEvents] {
        if (!m_sidebar)
            return;
        const AlertBadge badge = alertBadge(severeEvents ? severeEvents() : 0, model->rowCount());
        m_sidebar->setBadgeAlertState(id, badge.text, badge.alert);
    };
    update();
    connect(model, &QAbstractItemModel::modelReset, this, update);
    connect(model, &QAbstractItemModel::rowsInserted, this, update);
    connect(model, &QAbstractItemModel::rowsRemoved, this, update);
}

void MainWindow::rebuildPanels()
{
    const QString remembered = m_currentPanelId.isEmpty() ? QStringLiteral("unlocker") : m_currentPanelId;
    // The old pages stay alive, hidden and out of the stack, until control returns to the
    // event loop: one of them may be running the very signal that led here.
    while (m_stack->count() > 0) {
        QWidget *page = m_stack->widget(0);
        m_stack->removeWidget(page);
        page->hide();
        page->deleteLater();
    }
    m_panelIndex.clear();
    registerPanels();
    onPanelRequested(remembered);
    // The shown page is built anew at once, the others after it as at the start.
    if (m_painted)
        schedulePanelBuilds();
}

void MainWindow::onThemeChanged()
{
    // A page deleted under its own dialog's exec() would resume on a destroyed object: wait
    // until the dialog has closed.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        if (m_waitingForModal != modal) {
            if (m_waitingForModal)
                m_waitingForModal->removeEventFilter(this);
            m_waitingForModal = modal;
            modal->installEventFilter(this);
        }
        return;
    }
    // The page is built anew: the focus goes to the same control of the new one.
    QWidget *focused = QApplication::focusWidget();
    const bool onPage = focused && m_stack->isAncestorOf(focused);
    const QString focusedName = onPage ? focused->objectName() : QString();
    theme::applyToApplication();
    applyChrome();
    if (m_sidebar)
        m_sidebar->applyTheme();
    rebuildPanels();
    // After the event that changed the theme: a radio button the arrow keys moved to takes the
    // focus only once its click (the change) is over, on the page now gone. Its name counts.
    if (onPage)
        QTimer::singleShot(0, this, [this, focusedName] {
            QWidget *page = currentPanel();
            QWidget *focused = QApplication::focusWidget();
            if (!page || (focused && page->isAncestorOf(focused)))
                return;
            const bool onOldPage = focused && m_stack->isAncestorOf(focused);
            focusPageControl(onOldPage ? focused->objectName() : focusedName);
        });
    styleFloatingControls();
    if (m_updateBadge && m_updateBadge->metaObject()->indexOfMethod("refreshTheme()") >= 0)
        QMetaObject::invokeMethod(m_updateBadge, "refreshTheme");
    // The shell's sheets were set anew (each page built from now on has its own fix).
    applyToolTipFix(this);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_statusLine && event->type() == QEvent::Show && m_statusBar &&
        !m_statusBar->currentMessage().isEmpty())
        QTimer::singleShot(0, m_statusLine, [line = m_statusLine, bar = m_statusBar] {
            if (!bar->currentMessage().isEmpty())
                line->hide();
        });
    if (watched == m_waitingForModal && (event->type() == QEvent::Hide || event->type() == QEvent::Close)) {
        m_waitingForModal->removeEventFilter(this);
        m_waitingForModal = nullptr;
        // After the dialog's own loop has returned to its caller.
        QTimer::singleShot(0, this, &MainWindow::onThemeChanged);
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::applySample(const SystemMetrics &sample)
{
    if (auto *right = findChild<QLabel *>(QStringLiteral("status-right")))
        right->setText(statusLineText(sample));
    Singleton<TrayService>::instance().setStatusText(trayStatusText(sample));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The window hides in the notification area; where there is none, a hidden window could
    // never be found again, so closing it ends the program as 退出 KelvoRanth does.
    if (!m_quitting && !Singleton<TrayService>::instance().isShown()) {
        markQuitting();
        QCoreApplication::quit();
    }
    if (m_quitting) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    hide();
    Singleton<TrayService>::instance().notifyMinimized();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The pages list when first shown; the badges of the sidebar want their counts soon after
    // the window appears, so those pages list in the background once it has painted.
    // A page built before the delay is over lists then, one built later at once.
    if (!m_backgroundListingsScheduled) {
        m_backgroundListingsScheduled = true;
        QTimer::singleShot(kBackgroundListingDelayMs, this, [this] {
            m_backgroundListingsStarted = true;
            for (const std::function<void()> &list : std::as_const(m_backgroundListings))
                list();
        });
    }
    fitMinimumSize();
    if (!m_placed) {
        m_placed = true;
        placeOnScreen();
    }
    if (QWindow *handle = windowHandle()) {
        // Connected once: a handle lives as long as the window.
        if (!handle->property("kr-screen-watched").toBool()) {
            handle->setProperty("kr-screen-watched", true);
            connect(handle, &QWindow::screenChanged, this, &MainWindow::fitMinimumSize);
        }
    }
    if (!m_pendingStatusMessages.isEmpty() && m_statusBar && m_statusBar->currentMessage().isEmpty()) {
        const auto [text, timeoutMs] = m_pendingStatusMessages.takeFirst();
        m_statusBar->showMessage(text, timeoutMs);
    }
}

void MainWindow::showStatusMessage(const QString &text, int timeoutMs)
{
    if (!m_statusBar || text.isEmpty())
        return;
    if (isVisible()) {
        m_statusBar->showMessage(text, timeoutMs);
        return;
    }
    m_pendingStatusMessages.append({text, timeoutMs});
}

void MainWindow::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // The window is on screen: the pages not shown are built from the next turn on, one a turn,
    // so input and painting go on in between.
    if (!m_painted) {
        m_painted = true;
        // What no one needs for the first frame follows it: the drop host's start and the
        // tool tips' look (a tool tip shows only under a pointer that rested on the window).
        QTimer::singleShot(0, this, [this] {
            applyToolTipFix(this);
            m_dropBroker->holdLaunch(false);
        });
        schedulePanelBuilds();
    }
}

void MainWindow::fitMinimumSize()
{
    QScreen *current = screen();
    if (!current)
        return;
    if (m_watchedScreen != current) {
        if (m_watchedScreen)
            disconnect(m_watchedScreen, nullptr, this, nullptr);
        m_watchedScreen = current;
        connect(current, &QScreen::availableGeometryChanged, this, &MainWindow::fitMinimumSize);
    }
    setMinimumSize(platform::WindowChrome::fittedMinimumSize(kMinimumSize, current->availableGeometry().size()));
}

void MainWindow::placeOnScreen()
{
    // A place or a size given before the first show (by a test, or a caller that restores
    // one) is kept.
    if (testAttribute(Qt::WA_Moved) || size() != kOpeningSize)
        return;
    QScreen *current = screen();
    if (!current)
        return;
    // Before the window is mapped: it appears where it belongs, without a jump.
    setGeometry(platform::WindowChrome::openingGeometry(kOpeningSize, current->availableGeometry()));
}

bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    if (platform::answerFrameMessage(this, eventType, message, result))
        return true;
    return QWidget::nativeEvent(eventType, message, result);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    repositionFloatingControls();
}

void MainWindow::setupActionsAndHotkeys()
{
    const QString app = QStringLiteral("App");
    auto shortcut = [](const char *text) { return QKeySequence(QLatin1String(text), QKeySequence::NativeText); };

    QAction *showAction = m_actionManager->registerAction(
        {QStringLiteral("app.toggle-window"), QStringLiteral("显示主窗口"),
         QStringLiteral("把 KelvoRanth 主窗口带到最前"), QIcon(), shortcut("Ctrl+Alt+U"), app});
    connect(showAction, &QAction::triggered, this, &MainWindow::bringToFront);
    QAction *settingsAction = m_actionManager->registerAction(
        {QStringLiteral("app.open-settings"), QStringLiteral("设置..."),
         QStringLiteral("打开设置页面 (监控频率 / 告警上限 / AI 配置)"), QIcon(), shortcut("Ctrl+,"), app});
    connect(settingsAction, &QAction::triggered, this, &MainWindow::onOpenSettings);
    QAction *commandBarAction = m_actionManager->registerAction(
        {QStringLiteral("app.command-bar"), QStringLiteral("命令面板..."),
         QStringLiteral("打开命令面板 — 快速导航 / 执行任意 panel 命令"), QIcon(), shortcut("Ctrl+Shift+P"), app});
    connect(commandBarAction, &QAction::triggered, this, &MainWindow::onShowCommandBar);
    QAction *quitAction = m_actionManager->registerAction(
        {QStringLiteral("app.quit"), QStringLiteral("退出 KelvoRanth"),
         QStringLiteral("彻底关闭 KelvoRanth (停止后台运行)"), QIcon(), QKeySequence(), app});
    connect(quitAction, &QAction::triggered, this, [this] {
        markQuitting();
        QCoreApplication::quit();
    });
    addAction(showAction);
    addAction(settingsAction);
    addAction(commandBarAction);

    // F6 between the panes, as desktop programs with a navigation pane have it (Microsoft's
    // "Keyboard accessibility" and "ControlType.Pane Field": users move between panes with F6):
    // a keyboard user reaches the page without going through the sidebar's every item.
    auto *nextPane = new QShortcut(QKeySequence(Qt::Key_F6), this);
    connect(nextPane, &QShortcut::activated, this, &MainWindow::focusNextPane);
    auto *previousPane = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6), this);
    connect(previousPane, &QShortcut::activated, this, &MainWindow::focusPreviousPane);

    // The window's own shortcut answers only while it is active; the hotkey answers always.
    m_windowHotkey = new platform::GlobalHotkey(this);
    if (m_windowHotkey->registerHotkey(showAction->shortcut())) {
        connect(m_windowHotkey, &platform::GlobalHotkey::triggered, showAction, &QAction::trigger);
    } else {
        showStatusMessage(QStringLiteral("全局热键 %1 注册失败 (可能被其他应用占用)")
                              .arg(showAction->shortcut().toString(QKeySequence::PortableText)),
                          5000);
    }

    QAction *topmostAction = m_actionManager->registerAction(
        {QStringLiteral("app.toggle-topmost"), QStringLiteral("置顶/取消置顶当前窗口"),
         QStringLiteral("把鼠标焦点所在窗口切换为始终置顶 (Ctrl+Alt+T)"), QIcon(), shortcut("Ctrl+Alt+T"), app});
    connect(topmostAction, &QAction::triggered, this, [] {
        const ToolResult result = Singleton<SystemToolsService>::instance().toggleForegroundTopmost();
        Singleton<TrayService>::instance().notify(QStringLiteral("置顶窗口"), result.message,
                                                  QSystemTrayIcon::Information, 5000);
    });
    m_topmostHotkey = new platform::GlobalHotkey(this);
    if (m_topmostHotkey->registerHotkey(topmostAction->shortcut()))
        connect(m_topmostHotkey, &platform::GlobalHotkey::triggered, topmostAction, &QAction::trigger);

    auto *quickOpen = new QMenu(QStringLiteral("快速打开"), this);
    const struct {
        const char *id;
        const char *text;
    } entries[] = {{"monitor", "实时监控"},
                   {"processes", "进程管理"},
                   {"network", "网络监视"},
                   {"startup", "启动项"},
                   {"services", "服务管理"}};
    for (const auto &entry : entries) {
        const QString id = QLatin1String(entry.id);
        connect(quickOpen->addAction(QString::fromUtf8(entry.text)), &QAction::triggered, this, [this, id] {
            platform::WindowChrome::bringToFront(this);
            onPanelRequested(id);
        });
    }

    TrayService &tray = Singleton<TrayService>::instance();
    tray.setShowAction(showAction);
    tray.setQuitAction(quitAction);
    tray.setQuickOpenMenu(quickOpen);
    tray.setSettingsAction(settingsAction);
    tray.show();
}

void MainWindow::focusNextPane()
{
    moveFocusToPane(1);
}

void MainWindow::focusPreviousPane()
{
    moveFocusToPane(-1);
}

void MainWindow::moveFocusToPane(int step)
{
    QWidget *page = currentPanel();
    const QList<QWidget *> panes{m_floatingControls, m_sidebar, page};
    const QList<QWidget *> remembered{m_titleBarFocus, m_sidebarFocus, m_pageFocus};
    QWidget *focused = QApplication::focusWidget();
    // Outside every pane (nothing focused yet): the page is where the work is.
    int current = -1;
    for (int i = 0; i < panes.size(); ++i)
        if (focused && panes.at(i) && panes.at(i)->isAncestorOf(focused))
            current = i;
    const int count = int(panes.size());
    for (int tried = 0; tried < count; ++tried) {
        const int index = current < 0 ? ((count - 1 + step * tried) % count + count) % count
                                      : ((current + step * (tried + 1)) % count + count) % count;
        QWidget *pane = panes.at(index);
        if (!pane)
            continue;
        QWidget *target = remembered.at(index);
        if (!target || !pane->isAncestorOf(target) || !isFocusStop(target))
            target = firstFocusStop(pane);
        if (target) {
            target->setFocus(Qt::ShortcutFocusReason);
            return;
        }
    }
}

void MainWindow::onFocusChanged(QWidget *old, QWidget *now)
{
    QWidget *page = currentPanel();
    if (now && now->window() == this) {
        if (m_floatingControls && m_floatingControls->isAncestorOf(now))
            m_titleBarFocus = now;
        else if (m_sidebar && m_sidebar->isAncestorOf(now))
            m_sidebarFocus = now;
        else if (page && page->isAncestorOf(now))
            m_pageFocus = now;
    }
    // A control of the page that had the focus was disabled (a button whose action runs) or
    // hidden, and the focus went on past the page's end. Back onto the page, beside where it was:
    // the user is still at work there. A move into a dialog or another program is no loss.
    if (!old || !page || !m_stack->isAncestorOf(old) || (old->isEnabled() && old->isVisibleTo(m_stack)))
        return;
    if (now && (now->window() != this || page->isAncestorOf(now)))
        return;
    QPointer<QWidget> target = page->isAncestorOf(old) ? nearestFocusStop(page, old) : firstSafeStop(page);
    QTimer::singleShot(0, this, [this, target, pageGuard = QPointer<QWidget>(page)] {
        QWidget *focused = QApplication::focusWidget();
        if (!pageGuard || pageGuard != currentPanel() || (focused && pageGuard->isAncestorOf(focused)) ||
            (focused && focused->window() != this))
            return;
        QWidget *shown =
            target && isFocusStop(target) && pageGuard->isAncestorOf(target) ? target.data() : firstSafeStop(pageGuard);
        if (shown)
            shown->setFocus(Qt::OtherFocusReason);
    });
}

bool MainWindow::focusNextPrevChild(bool next)
{
    // The toolkit asks this also when the control that has the focus is being turned off or
    // hidden (a button whose action now runs, with a consent dialog up or not): it would pass the
    // focus to the next control in the Tab order, which may be the one that empties a list or
    // ends a process, for the next Space to press. Beside it on the page instead, on a control
    // that changes nothing. Tab and Shift+Tab themselves go where they go.
    QWidget *current = focusWidget();
    if (current && current != this && (!current->isEnabled() || !current->isVisible())) {
        QWidget *page = currentPanel();
        QWidget *within = page && page->isAncestorOf(current) ? page : this;
        QWidget *target = safeFocusAfter(current, within, next);
        if (!target && within != this)
            target = safeFocusAfter(current, this, next);
        if (!target)
            return false;
        target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void MainWindow::nameMaximizeButton()
{
    // The same button restores a maximised window: a screen reader hears what a press does now.
    if (m_maximizeButton)
        m_maximizeButton->setAccessibleName(isMaximized() ? tr("还原") : tr("最大化"));
}

void MainWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        nameMaximizeButton();
    if (event->type() != QEvent::ActivationChange)
        return;
    QWidget *page = currentPanel();
    if (!isActiveWindow()) {
        QWidget *focused = focusWidget();
        const bool onPage = page && focused && page->isAncestorOf(focused);
        m_focusOnLeaving = onPage ? focused : nullptr;
        m_pageOnLeaving = onPage ? page : nullptr;
        return;
    }
    // While the window was not the active one (a consent dialog was up), the page may have
    // disabled or removed the control that had the focus (the button whose action then ran):
    // the toolkit then handed the focus on without a word, out of the page. Back beside it.
    if (!m_pageOnLeaving || m_pageOnLeaving != page)
        return;
    const QPointer<QWidget> left = m_focusOnLeaving;
    m_pageOnLeaving = nullptr;
    m_focusOnLeaving = nullptr;
    if (left && isFocusStop(left))
        return;
    QTimer::singleShot(0, this, [this, left, pageGuard = QPointer<QWidget>(page)] {
        QWidget *focused = QApplication::focusWidget();
        if (!pageGuard || pageGuard != currentPanel() || !isActiveWindow() ||
            (focused && pageGuard->isAncestorOf(focused)))
            return;
        QWidget *target =
            left && pageGuard->isAncestorOf(left) ? nearestFocusStop(pageGuard, left) : firstSafeStop(pageGuard);
        if (target)
            target->setFocus(Qt::OtherFocusReason);
    });
}

void MainWindow::focusPageControl(const QString &objectName)
{
    QWidget *page = currentPanel();
    if (!page)
        return;
    QWidget *target = objectName.isEmpty() ? nullptr : page->findChild<QWidget *>(objectName);
    if (!target || !isFocusStop(target))
        target = firstFocusStop(page);
    if (!target)
        return;
    target->setFocus(Qt::OtherFocusReason);
    // Once the new page has been laid out, a control inside a scrolled area comes into view.
    QTimer::singleShot(0, target, [target] {
        for (QWidget *parent = target->parentWidget(); parent; parent = parent->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(parent)) {
                if (QWidget *content = area->widget(); content && content->layout())
                    content->layout()->activate();
                area->ensureWidgetVisible(target);
            }
    });
}

void MainWindow::onShowCommandBar()
{
    if (!m_commandBar) {
        m_commandBar = new CommandBar(this);
        const struct {
            const char *id;
            const char *title;
        } pages[] = {{"unlocker", "文件解锁"},    {"monitor", "实时监控"},       {"ai-chat", "AI 诊断"},
                     {"alerts", "异常告警"},      {"large-files", "大文件查找"}, {"duplicate-files", "重复文件查找"},
                     {"uninstaller", "卸载残留"}, {"processes", "进程管理"},     {"startup", "启动项管理"},
                     {"network", "网络监视"},     {"ports", "端口占用"},         {"services", "服务管理"},
                     {"tweaks", "系统优化"},      {"toolbox", "工具箱"},         {"nettools", "网络工具"},
                     {"mcp", "MCP Server"}};
        for (const auto &page : pages) {
            const QString id = QLatin1String(page.id);
            m_commandBar->addCommand({QStringLiteral("nav.%1").arg(id),
                                      QStringLiteral("切换到: %1").arg(QString::fromUtf8(page.title)),
                                      QStringLiteral("导航"), QString(), [this, id] { onPanelRequested(id); }});
        }
        m_commandBar->addActionsFrom(m_actionManager, {QStringLiteral("app.command-bar")});
        m_commandBar->addCommand({QStringLiteral("app.ai-config"), QStringLiteral("AI 配置"), QStringLiteral("App"),
                                  QString(), [this] { onPanelRequested(QStringLiteral("settings")); }});
    }
    m_commandBar->exec();
}

void MainWindow::setupFloatingControls()
{
    m_floatingControls = new QWidget(this);
    m_floatingControls->setObjectName(QStringLiteral("floating-controls"));
    m_floatingControls->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(m_floatingControls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *badge = new UpdateBadge(m_updater, m_floatingControls);
    connect(badge, &UpdateBadge::wantReposition, this, &MainWindow::repositionFloatingControls);
    m_updateBadge = badge;
    row->addWidget(badge);

    auto *enterPresses = new EnterPresses(m_floatingControls);
    auto makeButton = [this, row, enterPresses](QToolButton *&button, const char *name, const QString &toolTip) {
        button = new QToolButton(m_floatingControls);
        button->setObjectName(QLatin1String(name));
        if (!toolTip.isEmpty())
            button->setToolTip(toolTip);
        button->setCursor(Qt::PointingHandCursor);
        // The row's sheet frames the focus square, as the sidebar does.
        FocusRingStyle::drawsOwnFocus(button);
        button->installEventFilter(enterPresses);
        row->addWidget(button);
    };
    makeButton(m_settingsButton, "settings-btn", tr("设置 (Ctrl+,)"));
    connect(m_settingsButton, &QToolButton::clicked, this, &MainWindow::onOpenSettings);
    makeButton(m_aiButton, "ai-btn", tr("问 AI 诊断"));
    connect(m_aiButton, &QToolButton::clicked, this, &MainWindow::onAiRequested);
    makeButton(m_minimizeButton, "minimize-btn", QString());
    m_minimizeButton->setAccessibleName(tr("最小化"));
    connect(m_minimizeButton, &QToolButton::clicked, this, &QWidget::showMinimized);
    makeButton(m_maximizeButton, "maximize-btn", QString());
    nameMaximizeButton();
    connect(m_maximizeButton, &QToolButton::clicked, this, [this] {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
    makeButton(m_closeButton, "close-btn", QString());
    m_closeButton->setAccessibleName(tr("关闭"));
    connect(m_closeButton, &QToolButton::clicked, this, &QWidget::close);

    styleFloatingControls();
    m_floatingControls->adjustSize();
    m_floatingControls->raise();
}

void MainWindow::styleFloatingControls()
{
    if (!m_floatingControls)
        return;
    m_floatingControls->setStyleSheet(
        QStringLiteral("QWidget#floating-controls { background: transparent; }"
                       "QToolButton { background: transparent; border: none;   padding: 6px 12px; color: %1; }"
                       "QToolButton:hover { background: %2; }"
                       "QToolButton#close-btn:hover { background: %3; color: white; }"
                       // The keyboard focus: a frame in the accent colour, as on the sidebar and the
                       // update badge, the padding giving back its width.
                       "QToolButton:focus { border: 2px solid %4; outline: none; padding: 4px 10px; }")
            .arg(colour(theme::slate600()), colour(theme::bgHover()), colour(theme::danger()),
                 colour(theme::accent())));
    const struct {
        QToolButton *button;
        const char *icon;
        const char *(*tint)();
        int size;
    } buttons[] = {
        {m_settingsButton, "app/settings.svg", theme::slate600, 16},
        {m_aiButton, "app/sparkles.svg", theme::accent, 14},
        {m_minimizeButton, "chrome/minimize.svg", theme::slate600, 12},
        {m_maximizeButton, "chrome/maximize.svg", theme::slate600, 12},
        {m_closeButton, "chrome/close.svg", theme::slate600, 12},
    };
    for (const auto &entry : buttons) {
        if (!entry.button)
            continue;
        entry.button->setIcon(
            utils::IconHelper::icon(QLatin1String(entry.icon), theme::fromHex(entry.tint()), entry.size));
        entry.button->setIconSize(QSize(entry.size, entry.size));
    }
    if (m_settingsButton)
        m_settingsButton->setStyleSheet(
            QStringLiteral(
                "QToolButton { font-size: 16px; color: %1; }QToolButton:hover { background: %2; color: %3; }")
                .arg(colour(theme::slate600()), colour(theme::bgHover()), colour(theme::accent())));
}

void MainWindow::setUpdateBadge(QWidget *badge)
{
    if (!badge || badge == m_updateBadge)
        return;
    auto *row = static_cast<QHBoxLayout *>(m_floatingControls->layout());
    badge->setParent(m_floatingControls);
    if (m_updateBadge) {
        // The layout hands back the old badge's item, which is the caller's to delete.
        delete row->replaceWidget(m_updateBadge, badge);
        delete m_updateBadge;
    } else {
        row->insertWidget(0, badge);
    }
    m_updateBadge = badge;
    if (badge->metaObject()->indexOfSignal("wantReposition()") >= 0)
        connect(badge, SIGNAL(wantReposition()), this, SLOT(repositionFloatingControls()));
    badge->show();
    repositionFloatingControls();
}

void MainWindow::repositionFloatingControls()
{
    if (!m_floatingControls)
        return;
    m_floatingControls->adjustSize();
    m_floatingControls->move(width() - m_floatingControls->width() - 4, 4);
    m_floatingControls->raise();
}

void MainWindow::applyChrome()
{
    setStyleSheet(windowSheet());
    if (m_statusBar)
        m_statusBar->setStyleSheet(statusBarSheet());
    if (auto *left = findChild<QLabel *>(QStringLiteral("status-left")))
        left->setStyleSheet(statusLeftSheet());
    if (auto *right = findChild<QLabel *>(QStringLiteral("status-right")))
        right->setStyleSheet(statusRightSheet());
    if (auto *ok = findChild<QLabel *>(QStringLiteral("status-ok-icon")))
        ok->setPixmap(utils::IconHelper::pixmap(QStringLiteral("status/ok.svg"), theme::fromHex(theme::success()), 12));
}

} // namespace kelvoranth

#include "moc_mainwindow.cpp"
