// The live monitor page with about 300 processes of its own: how long each sample holds the
// GUI thread (cards, lines, charts, and applying the busiest-process listing that ran on the
// pool), measured as the longest and total lateness of a 1 ms timer over 30 samples 200 ms
// apart. Target: under 20 ms per sample. Needs /bin/sleep (Linux).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSignalSpy>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include "appcore/settingsservice.h"
#include "services/monitorservice.h"
#include "ui/panels/monitor/monitorpanel.h"

using namespace kelvoranth;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);

    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < 300; ++i) {
        auto child = std::make_unique<QProcess>();
        child->start(QStringLiteral("/bin/sleep"), {QStringLiteral("120")});
        children.push_back(std::move(child));
    }
    for (auto &child : children)
        child->waitForStarted();

    SettingsService settings;
    settings.setCpuThresholdPercent(0);
    settings.setMemThresholdPercent(0);
    SystemMetrics next;
    next.memTotalBytes = 16ull << 30;
    MonitorService monitor(
        settings,
        [&next](SystemMetrics &m) {
            next.cpuPercent = std::fmod(next.cpuPercent + 7.3, 100.0);
            m = next;
        },
        [] { return QDateTime::currentMSecsSinceEpoch(); });
    MonitorPanel page(nullptr, &monitor);
    page.resize(1100, 760);
    page.show();
    QSignalSpy shown(&page, &MonitorPanel::topProcessesShown);
    shown.wait(10000);

    std::vector<double> stalls;
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer meter;
    meter.setInterval(1);
    meter.setTimerType(Qt::PreciseTimer);
    QObject::connect(&meter, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double gapMs = static_cast<double>(now - last) / 1e6 - 1.0;
        if (gapMs > 0.5)
            stalls.push_back(gapMs);
        last = now;
    });
    std::vector<double> tickMs;
    int ticks = 0;
    // An event loop of its own: quitting the application would close the page.
    QEventLoop loop;
    QTimer driver;
    driver.setInterval(200);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QElapsedTimer tick;
        tick.start();
        monitor.onTick();
        tickMs.push_back(static_cast<double>(tick.nsecsElapsed()) / 1e6);
        if (++ticks == 30)
            QTimer::singleShot(300, &loop, &QEventLoop::quit);
    });
    clock.start();
    meter.start();
    driver.start();
    loop.exec();

    std::sort(tickMs.begin(), tickMs.end());
    out << "processes: about " << children.size() + 1 << " of this benchmark, samples: " << ticks << "\n";
    out << "sample on the GUI thread (cards, lines, charts): median " << tickMs[tickMs.size() / 2] << " ms, longest "
        << tickMs.back() << " ms\n";
    std::sort(stalls.begin(), stalls.end());
    const auto nth = [&stalls](size_t fromTop) {
        return stalls.size() > fromTop ? stalls[stalls.size() - 1 - fromTop] : 0.0;
    };
    out << "GUI stalls (with applying the listing and painting): longest " << nth(0) << " ms, then " << nth(1)
        << " and " << nth(2) << " ms (target < 20 ms per sample)\n";
    for (auto &child : children)
        child->kill();
    for (auto &child : children)
        child->waitForFinished();
    return 0;
}
