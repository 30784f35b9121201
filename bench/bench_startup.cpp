// Start-up of the desktop program: from the process start to the first painted frame of the
// main window, split by phase (loader, application object and fonts, translation, folders and
// theme, the first page's constructor, the rest of the window, first paint), then the other
// pages built after the first paint with each page's constructor; then the processor time
// the real program uses per minute while it waits in the tray.
//   bench_startup [path of kelvo-ranth]   (run under an X display, e.g. xvfb-run -a)
// The in-process part follows the desktop start-up's own order with the program's own pieces.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <unistd.h>
#include <vector>

#include "app/application.h"
#include "app/desktopoptions.h"
#include "base/appidentity.h"
#include "guistall.h"
#include "platform/systemmetricssampling.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pageregistry.h"
#include "ui/theme/theme.h"
#include "ui/widgets/iconhelper.h"

using namespace kelvoranth;
using krbench::ms;

namespace {

// Milliseconds since this process started (the kernel's start time of the process).
double sinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble(); // field 22 of the whole line
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!uptime.open(QIODevice::ReadOnly))
        return 0;
    const double now = uptime.readAll().split(' ').value(0).toDouble();
    return (now - startTicks / double(sysconf(_SC_CLK_TCK))) * 1000.0;
}

// Processor time (user and system) of a process in seconds.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

class PaintWatch : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    // Run once first with the same folders: the Linux stand-in seeds its sample machine on
    // its first use, a cost the Windows program never has.
    if (argc > 1 && qstrcmp(argv[argc - 1], "--seed-only") == 0) {
        SystemMetrics metrics;
        platform::sampleSystemMetrics(metrics);
        return 0;
    }
    const double loaded = sinceProcessStart();
    QElapsedTimer clock;
    clock.start();
    QTextStream out(stdout);
    if (qEnvironmentVariableIsEmpty("KR_BENCH_SEEDED")) {
        // Folders of its own for the settings, data and stand-in: the developer's are not
        // touched. The measured run is a child that inherits them.
        QTemporaryDir home;
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(name, home.filePath(QLatin1String(name)).toUtf8());
        qputenv("KELVORANTH_STANDIN_ROOT", home.filePath(QStringLiteral("standin")).toUtf8());
        qputenv("KR_BENCH_SEEDED", "1");
        QStringList arguments;
        for (int i = 1; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        QProcess::execute(QString::fromLocal8Bit(argv[0]), arguments << QStringLiteral("--seed-only"));
        QProcess::execute(QString::fromLocal8Bit(argv[0]), arguments.mid(0, arguments.size() - 1));
        return 0;
    }

    auto *app = new Application(argc, argv);
    applyApplicationIdentity();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("KelvoRanth"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(utils::IconHelper::appLogoIcon());
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    const double application = clock.nsecsElapsed() / 1e6;

    installStandardDialogTranslation(app);
    const double translation = clock.nsecsElapsed() / 1e6;
    app->initialize();
    appendDpiRecord(Application::logPath());
    theme::applyToApplication();
    const double themed = clock.nsecsElapsed() / 1e6;

    // Each page's constructor, timed by wrapping its entry.
    QList<PageEntry> pages = defaultPages();
    std::vector<std::pair<QString, double>> pageCosts;
    for (PageEntry &entry : pages) {
        const auto build = entry.build;
        const QString id = entry.ids.first();
        entry.build = [build, id, &pageCosts](MainWindow *window) {
            QElapsedTimer pageClock;
            pageClock.start();
            QWidget *page = build(window);
            pageCosts.emplace_back(id, pageClock.nsecsElapsed() / 1e6);
            return page;
        };
    }
    auto *window = new MainWindow(pages);
    const double built = clock.nsecsElapsed() / 1e6;
    PaintWatch watch;
    window->installEventFilter(&watch);
    window->show();
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    const double painted = clock.nsecsElapsed() / 1e6;
    // The pages built with the window; the others follow the first paint, one an event-loop turn.
    const size_t pagesBeforePaint = pageCosts.size();
    double pagesTotal = 0;
    for (const auto &cost : pageCosts)
        pagesTotal += cost.second;
    while (!window->allPanelsBuilt())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    const double allBuilt = clock.nsecsElapsed() / 1e6;
    double allPagesTotal = 0;
    for (const auto &cost : pageCosts)
        allPagesTotal += cost.second;
    out << "start-up to the first painted frame: " << ms(loaded + painted) << "\n";
    out << "  process start to main() (loader, libraries): " << ms(loaded) << "\n";
    out << "  application object, identity, icon, font:    " << ms(application) << "\n";
    out << "  standard-dialog translation:                 " << ms(translation - application) << "\n";
    out << "  folders, DPI record, theme:                  " << ms(themed - translation) << "\n";
    out << "  page constructors before it (" << pagesBeforePaint << "):            " << ms(pagesTotal) << "\n";
    out << "  rest of the window (sidebar, actions, chrome): " << ms(built - themed - pagesTotal) << "\n";
    out << "  show to first paint:                         " << ms(painted - built) << "\n";
    out << "after the first paint, one an event-loop turn: all " << pageCosts.size() << " pages built "
        << ms(allBuilt - painted) << " after it\n";
    out << "  page constructors (" << pageCosts.size() << "):                     " << ms(allPagesTotal) << "\n";
    std::sort(pageCosts.begin(), pageCosts.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    for (const auto &cost : pageCosts)
        if (cost.second >= 1.0)
            out << "    " << cost.first << ": " << ms(cost.second) << "\n";
    out.flush();
    delete window;

    // The real program in the tray: processor time per minute once it has settled.
    const QString program =
        argc > 1 ? QString::fromLocal8Bit(argv[1])
                 : QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/kelvo-ranth"))
                       .absoluteFilePath();
    if (!QFile::exists(program)) {
        out << "tray: " << program << " not found (give its path as the first argument)\n";
        return 0;
    }
    QProcess tray;
    tray.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tray.start(program, {QStringLiteral("--minimized")});
    if (!tray.waitForStarted())
        return 1;
    QThread::sleep(8); // start-up and first listings
    const double before = cpuSeconds(tray.processId());
    const int seconds = 30;
    QThread::sleep(seconds);
    const double after = cpuSeconds(tray.processId());
    out << "in the tray: " << QString::number(after - before, 'f', 2) << " s of processor time in " << seconds
        << " s = " << QString::number((after - before) / seconds * 100.0, 'f', 2) << " % of a core ("
        << QString::number((after - before) * 60.0 / seconds, 'f', 2) << " s a minute)\n";
    tray.kill();
    tray.waitForFinished();
    return 0;
}
