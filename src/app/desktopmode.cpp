#include "app/desktopmode.h"

#include <QDebug>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <memory>
#include <utility>

#include "app/application.h"
#include "app/desktopoptions.h"
#include "app/singleinstance.h"
#include "app/startuptrace.h"
#include "appcore/settingsservice.h"
#include "base/appidentity.h"
#include "platform/systembroadcasts.h"
#include "platform/systemthemewatcher.h"
#include "services/monitorservice.h"
#include "ui/shell/consentservice.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/sidebar.h"
#include "ui/shell/trayservice.h"
#include "ui/theme/theme.h"
#include "ui/widgets/iconhelper.h"

namespace kelvoranth::DesktopMode {

namespace {

// Waits for the window to settle (its pages are built after its first paint: from the last
// of them on), opens the page, waits for it to paint, saves the window's image and ends the
// program. An image that cannot be saved ends it with exit code 1.
void scheduleShot(MainWindow *window, const QString &path, const QString &panelId, const QSize &size)
{
    if (!window->allPanelsBuilt()) {
        QObject::connect(
            window, &MainWindow::panelsBuilt, window,
            [window, path, panelId, size] { scheduleShot(window, path, panelId, size); }, Qt::SingleShotConnection);
        return;
    }
    if (size.isValid()) {
        // A screenshot at a size smaller than the window's own minimum shows what a small
        // screen shows: the minimum follows the screen there.
        window->setMinimumSize(window->minimumSize().boundedTo(size));
        window->resize(size);
    }
    QTimer::singleShot(900, window, [window, path, panelId] {
        if (!panelId.isEmpty())
            window->activatePanel(panelId);
        QTimer::singleShot(500, window, [window, path] {
            const bool saved = window->grab().save(path);
            if (!saved)
                qWarning().noquote() << QStringLiteral("[Screenshot] 无法保存截图:") << path;
            window->markQuitting();
            QCoreApplication::exit(saved ? 0 : 1);
        });
    });
}

} // namespace

void routeMonitorAlertsToTray(MonitorService &monitor)
{
    monitor.setNotifier([](const QString &title, const QString &message, MonitorService::AlertIcon icon, int ms) {
        Singleton<TrayService>::instance().notify(title, message, static_cast<QSystemTrayIcon::MessageIcon>(icon), ms);
    });
}

int run(int &argc, char **argv)
{
    auto *app = new Application(argc, argv);
    startuptrace::mark("application");
    applyApplicationIdentity();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("KelvoRanth"));
    // The program lives on in the tray: a dialog closing while the window is hidden there
    // must not end it. Only the quit paths end the event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(utils::IconHelper::appLogoIcon());

    auto *font = new QFont(QStringLiteral("Microsoft YaHei UI"));
    font->setPixelSize(13);
    font->setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    QApplication::setFont(*font);

    installStandardDialogTranslation(app);

    const DesktopOptions options = DesktopOptions::parse(app->arguments().mid(1));
    // A screenshot is the same picture every time: a focused field's caret does not blink.
    if (!options.shotPath.isEmpty())
        QApplication::setCursorFlashTime(0);
    // A screenshot is a program of its own; any other start hands over to the running program
    // of this session, if there is one, before it reads or writes anything.
    auto instance = std::make_unique<SingleInstance>();
    if (options.shotPath.isEmpty()) {
        if (SingleInstance::handOff(options.panelId)) {
            delete font;
            delete app;
            return 0;
        }
        QString error;
        if (!instance->listen(&error)) {
            // Two starts at once: the other one took the channel a moment ago.
            if (SingleInstance::handOff(options.panelId)) {
                delete font;
                delete app;
                return 0;
            }
            qWarning().noquote() << QStringLiteral("[SingleInstance] 无法监听:") << error;
        }
    }

    startuptrace::mark("single-instance");
    app->initialize();
    appendDpiRecord(Application::logPath());
    startuptrace::mark("initialized");

    // The system's broadcasts (resume, session lock, the light or dark setting) come to one
    // hidden window made here, before anything listens: a start in the tray creates no other
    // window until the main window is first shown.
    platform::SystemBroadcasts::instance();

    SettingsService &settings = Singleton<SettingsService>::instance();
    theme::applyToApplication();
    auto *watcher = new platform::SystemThemeWatcher(app);
    watcher->install();
    // The window applies the look again, which reads the system's setting afresh.
    QObject::connect(watcher, &platform::SystemThemeWatcher::systemThemeChanged, &settings,
                     [&settings] { settings.reevaluateSystemTheme(); });

    // The monitor follows its settings from here on (sampling at once when an alert
    // threshold is on); its alerts become tray balloons once the window has shown the tray.
    routeMonitorAlertsToTray(Singleton<MonitorService>::instance());
    // A failure has been logged there; the program runs on and other programs' write requests
    // are refused by their consent client.
    Singleton<ConsentService>::instance().start();

    startuptrace::mark("services");

    int result = 0;
    {
        MainWindow window;
        startuptrace::mark("window");
        startuptrace::markFirstPaint(&window);
        QObject::connect(&window, &MainWindow::panelsBuilt, &window, [] {
            static bool once = false;
            if (!std::exchange(once, true))
                startuptrace::mark("pages-built");
        });
        // What a user waits for in the first second: the status bar's figures and the counts.
        QObject::connect(&Singleton<MonitorService>::instance(), &MonitorService::sampled, &window, [] {
            static bool once = false;
            if (!std::exchange(once, true))
                startuptrace::mark("status-figures");
        });
        QObject::connect(window.sidebar(), &Sidebar::badgeChanged, &window,
                         [counted = QSet<QString>()](const QString &id, const QString &text) mutable {
                             if (!text.isEmpty() && !counted.contains(id)) {
                                 counted.insert(id);
                                 startuptrace::mark(qPrintable(QStringLiteral("badge-") + id));
                             }
                         });
        QObject::connect(instance.get(), &SingleInstance::showRequested, &window, [&window](const QString &panelId) {
            qInfo().noquote() << QStringLiteral("[SingleInstance] 另一次启动请求显示主窗口") << panelId;
            window.bringToFront();
            // An id that names no page leaves the page as it is.
            if (!panelId.isEmpty())
                window.activatePanel(panelId);
        });
        if (showWindowAtStart(options, settings.startMinimized(), Singleton<TrayService>::instance().isShown()))
            window.show();
        startuptrace::mark("shown");
        if (!options.shotPath.isEmpty())
            scheduleShot(&window, options.shotPath, options.panelId, options.shotSize);
        result = QApplication::exec();
    }
    // The channel closes while the application that serves it still exists.
    instance.reset();
    delete font;
    delete app;
    return result;
}

} // namespace kelvoranth::DesktopMode
