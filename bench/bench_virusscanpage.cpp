// The Defender page scanning a folder of 10 000 files while the per-file tool answers at once
// (/bin/true in its place; PowerShell is the stand-in's, for the collect step): the total time
// of the scan and the longest and summed stalls of the GUI thread while a progress step per
// file arrives. Target: no stall beyond 50 ms. Linux with the stand-in only.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

#include "kr_standin.h"
#include "ui/panels/virusscan/virusscanpanel.h"

using namespace kelvoranth;

namespace {

constexpr int kFiles = 10000;

// The gaps between the ticks of a 1 ms timer: every gap beyond a tick is time the GUI thread
// spent elsewhere.
class StallMeter : public QObject
{
public:
    void start()
    {
        clock.start();
        last = 0;
        timer.setInterval(1);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this, [this] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 gap = now - last - 1000000;
            if (gap > 0) {
                longest = std::max(longest, gap);
                total += gap;
            }
            last = now;
        });
        timer.start();
    }
    void stop() { timer.stop(); }
    double longestMs() const { return static_cast<double>(longest) / 1e6; }
    double totalMs() const { return static_cast<double>(total) / 1e6; }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 total = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    // The stand-in reads its root once, early: the measuring run is a child of this one
    // with a root of its own, so the developer's stand-in machine is never touched.
    QTemporaryDir work;
    if (qEnvironmentVariable("KR_BENCH_ROOT").isEmpty()) {
        QCoreApplication app(argc, argv);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KR_BENCH_ROOT"), work.path());
        environment.insert(QStringLiteral("KELVORANTH_STANDIN_ROOT"), work.filePath(QStringLiteral("standin")));
        environment.insert(QStringLiteral("KELVORANTH_STANDIN_NOSEED"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        child.waitForFinished(-1);
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
    }
    QApplication app(argc, argv);
    QTextStream out(stdout);

    krstandin::installProgram(QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
    const QString tool = krstandin::hostPath(QStringLiteral("C:\\Program Files\\Windows Defender\\MpCmdRun.exe"));
    QDir().mkpath(QFileInfo(tool).absolutePath());
    if (!QFile::link(QStringLiteral("/bin/true"), tool)) {
        out << "bench_virusscanpage: cannot place the per-file tool at " << tool << "\n";
        return 1;
    }
    const QString folder = qEnvironmentVariable("KR_BENCH_ROOT") + QStringLiteral("/files");
    for (int i = 0; i < kFiles; ++i) {
        const QString sub = folder + QStringLiteral("/d%1").arg(i / 500);
        QDir().mkpath(sub);
        QFile file(sub + QStringLiteral("/f%1.bin").arg(i));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
    }

    VirusScanPanel page;
    page.resize(1100, 720);
    page.show();
    QElapsedTimer wait;
    wait.start();
    while (page.isRunning() && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    page.findChild<QLineEdit *>(QStringLiteral("virus-path"))->setText(folder);
    StallMeter meter;
    meter.start();
    QElapsedTimer scan;
    scan.start();
    page.findChild<QPushButton *>(QStringLiteral("virus-start"))->click();
    while (page.isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 took = scan.elapsed();
    meter.stop();

    out << "custom scan of " << kFiles << " files: " << took << " ms total, " << (took * 1000 / kFiles)
        << " us per file\n";
    out << "GUI thread while progress arrives: longest stall " << meter.longestMs() << " ms, all stalls "
        << meter.totalMs() << " ms\n";
    return 0;
}
