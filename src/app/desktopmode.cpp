#include "app/desktopmode.h"

#include <QBuffer>
#include <QDebug>
#include <QFont>
#include <QMessageBox>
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
#include "base/untrustedtext.h"
#include "platform/endingdeadline.h"
#include "platform/exclusivefile.h"
#include "platform/linkfreepath.h"
#include "platform/systembroadcasts.h"
#include "platform/systemthemewatcher.h"
#include "services/monitorservice.h"
#include "ui/shell/consentservice.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pageregistry.h"
#include "ui/shell/sidebar.h"
#include "ui/shell/trayservice.h"
#include "ui/theme/theme.h"
#include "ui/widgets/iconhelper.h"

namespace kelvoranth::DesktopMode {

namespace {

// How long the program may take to end once asked to quit. The window has gone at once, and
// the pages have cancelled their jobs: a job ends at its next look at the cancel, which comes
// within a fraction of a second, except inside a system call that never looks (WinVerifyTrust
// reads a whole file). Until the process ends, a new start waits for the data folder's lock.
constexpr int kEndingDeadlineMs = 5000;

// The data folder's lock of the running program, kept to the end of the process.
platform::ExclusiveFile *g_heldLock = nullptr;
platform::HeldWay *g_heldDataFolder = nullptr;

// The ids the pages answer to, for the screenshot's "--panel".
QStringList pageIds()
{
    QStringList ids;
    for (const PageEntry &page : defaultPages())
        ids += page.ids;
    return ids;
}

void refuseShot(const QString &path, const QString &problem)
{
    // The path and the reason name what the starter chose: its hidden marks shown.
    qWarning().noquote() << QStringLiteral("[Screenshot] 无法保存截图:") << visibleMarks(path)
                         << QStringLiteral("(%1)").arg(visibleMarks(problem));
}

// Waits for the window to settle (its pages are built after its first paint: from the last
// of them on), opens the page, waits for it to paint, saves the window's image and ends the
// program. An image that cannot be saved ends it with exit code 1. The picture is made in
// memory and written only as a new file, never through a link: the starter chose the path,
// and the program runs elevated.
void scheduleShot(MainWindow *window, const QString &path, const QString &panelId, const QSize &size)
{
    if (!window->allPanelsBuilt()) {
        QObject::connect(
            window, &MainWindow::panelsBuilt, window,
            [window, path, panelId, size] { scheduleShot(window, path, panelId, size); }, Qt::SingleShotConnection);
        return;
    }
    // Without a size given, the window's own: the screen a picture is taken on (the offscreen
    // platform's, 800 x 600) says nothing of the screens the picture stands for.
    const QSize shown = size.isValid() ? size : MainWindow::openingSize();
    // A screenshot at a size smaller than the window's own minimum shows what a small screen
    // shows: the minimum follows the screen there.
    window->setMinimumSize(window->minimumSize().boundedTo(shown));
    window->resize(shown);
    QTimer::singleShot(900, window, [window, path, panelId] {
        if (!panelId.isEmpty())
            window->activatePanel(panelId);
        QTimer::singleShot(500, window, [window, path] {
            QByteArray picture;
            QBuffer buffer(&picture);
            QString problem;
            bool saved = buffer.open(QIODevice::WriteOnly) && window->grab().save(&buffer, "PNG");
            if (!saved)
                problem = QStringLiteral("无法生成 PNG 图像");
            else
                saved = platform::createLinkFree(path, QString(), picture, &problem);
            if (!saved)
                refuseShot(path, problem);
            window->markQuitting();
            QCoreApplication::exit(saved ? 0 : 1);
        });
    });
}

} // namespace

QString dataFolderProblemText(const QString &problem)
{
    return QCoreApplication::translate("DesktopMode",
                                       "KelvoRanth 无法在数据文件夹中保存文件。本次运行的操作记录、剪贴板历史、"
                                       "AI 会话和日志只保留到程序退出; 文件夹中原有的文件未改动。\n\n原因: %1\n\n"
                                       "排除原因后重新启动 KelvoRanth 即可恢复保存。")
        .arg(untrustedText(problem));
}

QMessageBox *showDataFolderProblem(QWidget *window, const QString &problem)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("KelvoRanth"), dataFolderProblemText(problem),
                                QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("dataFolderProblem"));
    // The reason names folders of the user's, which any of the user's programs may name.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    return box;
}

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
    // A screenshot that cannot be written ends the program before anything else is done: a
    // wrong option, or a name already taken (looked at again when the picture is written).
    if (!options.shotPath.isEmpty()) {
        QString refusal = screenshotRefusal(options, pageIds());
        if (refusal.isEmpty())
            refusal = platform::takenNameRefusal(options.shotPath);
        if (!refusal.isEmpty()) {
            refuseShot(options.shotPath, refusal);
            delete font;
            delete app;
            return 1;
        }
    }
    // A screenshot is the same picture every time: a focused field's caret does not blink.
    if (!options.shotPath.isEmpty())
        QApplication::setCursorFlashTime(0);
    // A screenshot is a program of its own. Any other start first claims the user's data: the
    // one program that holds it runs; a later start hands its page to that program and ends,
    // or says why it cannot and ends, either way before it reads or writes anything.
    auto instance = std::make_unique<SingleInstance>();
    std::unique_ptr<platform::ExclusiveFile> dataLock;
    std::unique_ptr<platform::HeldWay> dataFolder;
    QString channelNote;
    if (options.shotPath.isEmpty()) {
        SingleInstance::Claim claim =
            instance->claim(Application::dataPath(), options.panelId, SingleInstance::takeOverWaitMs());
        if (claim.kind != SingleInstance::Claim::Kind::Run) {
            const bool refused = claim.kind == SingleInstance::Claim::Kind::Refused;
            if (refused) {
                qWarning().noquote() << QStringLiteral("[SingleInstance] 本次启动不会继续:") << claim.message;
                // In the program's own look; the settings are only read for it.
                theme::applyToApplication();
                SingleInstance::showRefusal(claim.message);
            }
            instance.reset();
            delete font;
            delete app;
            return refused ? 1 : 0;
        }
        dataLock = std::move(claim.lock);
        dataFolder = std::move(claim.folder);
        channelNote = claim.message;
        if (!channelNote.isEmpty())
            qWarning().noquote() << QStringLiteral("[SingleInstance]") << channelNote;
        // From the end of the event loop on, a later start finds nobody on the channel and
        // waits for the lock, which this program gives up only when its process ends.
        QObject::connect(app, &QCoreApplication::aboutToQuit, instance.get(), &SingleInstance::close);
    }

    startuptrace::mark("single-instance");
    // A data folder the program cannot use is said once the window is there; until then, and
    // in a screenshot, the log has it.
    const QString folderProblem = app->initialize();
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
        // Later starts cannot reach this program: said where the user looks, not only in the log.
        window.showStatusMessage(channelNote, 30000);
        if (showWindowAtStart(options, settings.startMinimized(), Singleton<TrayService>::instance().isShown()))
            window.show();
        startuptrace::mark("shown");
        if (!options.shotPath.isEmpty())
            scheduleShot(&window, options.shotPath, options.panelId, options.shotSize);
        else if (!folderProblem.isEmpty())
            showDataFolderProblem(&window, folderProblem);
        result = QApplication::exec();
        platform::setEndingDeadline(kEndingDeadlineMs, result);
    }
    // The channel closes while the application that serves it still exists.
    instance.reset();
    delete font;
    delete app;
    // The lock and the data folder are held until the process has ended: the singletons,
    // destroyed after this function has returned, still save their stores. The system closes
    // the handles then.
    g_heldLock = dataLock.release();
    g_heldDataFolder = dataFolder.release();
    return result;
}

} // namespace kelvoranth::DesktopMode
