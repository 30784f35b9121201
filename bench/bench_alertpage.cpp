// The alert page under alert streams of 10, 100 and 1,000 alerts per second for 10 s each:
// the longest GUI stall (lateness of a 1 ms timer; target under 100 ms) and how often the
// cards were updated; then one "忽略" with 200 cards; a page built afresh and shown with 500
// recent alerts (200 new cards); then hiding the page while the five real watchers run (on a
// stand-in root of its own).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QFrame>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

#include "appcore/settingsservice.h"
#include "services/alertservice.h"
#include "ui/panels/alerts/alertmodel.h"
#include "ui/panels/alerts/alertpanel.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;

namespace {

std::atomic<int> g_rate{0};
std::atomic<int> g_generation{0};

// Sends alerts at the rate asked for, until cancelled.
class StreamWatcher : public QObject
{
    Q_OBJECT
public slots:
    void process()
    {
        QElapsedTimer clock;
        clock.start();
        qint64 sent = 0;
        qint64 total = 0;
        int generation = g_generation;
        while (!m_cancelled) {
            // A new rate starts counting afresh, without a burst of what the old one owed.
            if (generation != g_generation) {
                generation = g_generation;
                clock.restart();
                sent = 0;
            }
            const int rate = g_rate;
            const qint64 due = rate * clock.elapsed() / 1000;
            while (sent < due && !m_cancelled) {
                AlertEvent evt;
                evt.time = QDateTime::currentDateTime();
                evt.severity = static_cast<int>(sent % 3);
                evt.summary = QStringLiteral("创建: f%1.dll").arg(total);
                evt.detail = QStringLiteral("C:\\Windows\\System32\\f%1.dll").arg(total);
                emit alert(evt);
                ++sent;
                ++total;
            }
            QThread::msleep(1);
        }
        emit stopped();
    }
    void cancel() { m_cancelled = true; }

signals:
    void alert(const kelvoranth::AlertEvent &evt);
    void failed(const QString &reason);
    void stopped();

private:
    std::atomic<bool> m_cancelled{false};
};

double runFor(int ms)
{
    double longest = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    QTimer meter;
    meter.setInterval(1);
    meter.setTimerType(Qt::PreciseTimer);
    QObject::connect(&meter, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, static_cast<double>(now - last) / 1e6 - 1.0);
        last = now;
    });
    meter.start();
    // An event loop of its own: quitting the application would close the page.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return longest;
}

int runIsolated(char **argv)
{
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/kr-bench-alertpage-XXXXXX"));
    if (!root.isValid())
        return 2;
    qputenv("KR_BENCH_ALERTPAGE_ROOT", QFile::encodeName(root.path()));
    qputenv("KELVORANTH_STANDIN_ROOT", QFile::encodeName(root.filePath(QStringLiteral("standin"))));
    qputenv("KELVORANTH_STANDIN_NOSEED", "1");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    for (const char *name : {"SystemRoot", "windir", "SystemDrive", "ProgramData", "ALLUSERSPROFILE", "ProgramFiles",
                             "ProgramFiles(x86)", "USERPROFILE", "LOCALAPPDATA", "APPDATA", "KELVORANTH_USN_ROOT"})
        qunsetenv(name);
    const pid_t child = fork();
    if (child == 0) {
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0)
        return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("KR_BENCH_ALERTPAGE_ROOT"))
        return runIsolated(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    SettingsService &settings = Singleton<SettingsService>::instance();
    // The program's own look: its font and its application style sheet, which every widget
    // of the page is styled through.
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    theme::applyToApplication();

    {
        AlertService service(settings, [](AlertService &s) { s.launchWorker<StreamWatcher>(); });
        AlertPanel page(nullptr, &service);
        page.resize(1100, 760);
        page.show();
        for (const int rate : {10, 100, 1000}) {
            page.onClearClicked();
            const int before = page.cardUpdates();
            g_rate = rate;
            ++g_generation;
            const double stall = runFor(10000);
            g_rate = 0;
            ++g_generation;
            out << rate << " alerts/s for 10 s: longest GUI stall " << stall << " ms (target < 100 ms), card updates "
                << page.cardUpdates() - before << ", held " << page.alertModel()->rowCount() << "\n";
            out.flush();
        }
        // One ignore with 200 cards on the page.
        runFor(300);
        QElapsedTimer clock;
        clock.start();
        page.ignoreSourceRow(page.alertModel()->rowCount() - 5);
        app.processEvents();
        out << "one 忽略 with " << page.findChildren<QFrame *>(QStringLiteral("alertCard")).size()
            << " card widgets: " << static_cast<double>(clock.nsecsElapsed()) / 1e6 << " ms\n";
        page.hide();

        AlertPanel fresh(nullptr, &service);
        fresh.resize(1100, 760);
        clock.restart();
        fresh.show();
        app.processEvents();
        out << "showing a new page with " << fresh.alertModel()->rowCount() << " recent alerts, "
            << fresh.findChildren<QFrame *>(QStringLiteral("alertCard")).size()
            << " cards built: " << static_cast<double>(clock.nsecsElapsed()) / 1e6 << " ms\n";
        fresh.hide();
    }

    AlertPanel real;
    real.resize(1100, 760);
    real.show();
    runFor(1500);
    QElapsedTimer hiding;
    hiding.start();
    real.hide();
    out << "hiding the page with the five watchers running: " << static_cast<double>(hiding.nsecsElapsed()) / 1e6
        << " ms\n";
    return 0;
}

#include "bench_alertpage.moc"
