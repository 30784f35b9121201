// The file unlocker page asking holders to close while one of them ignores the request (the
// system waits for it before it gives up): how long the GUI thread is held during the close
// (longest stall and the sum of all stalls), against the time the close takes. Target: no
// stall longer than a frame or two (33 ms) however long the close waits. Needs /bin/sh and
// sleep (Linux).
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include "inventory/unlockermanager.h"
#include "ui/panels/unlocker/processtablemodel.h"
#include "ui/panels/unlocker/unlockerpanel.h"

using namespace kelvoranth;

namespace {

// Records the gaps between the ticks of a 1 ms timer: every gap beyond a tick is time the
// GUI thread spent on something else.
class StallMeter : public QObject
{
public:
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 gap = now - m_last - 1000000;
            if (gap > 0) {
                m_longest = std::max(m_longest, gap);
                m_total += gap;
            }
            m_last = now;
        });
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestMs() const { return static_cast<double>(m_longest) / 1e6; }
    double totalMs() const { return static_cast<double>(m_total) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_total = 0;
};

// A process that holds `path` open and ignores a request to end (only a forced end stops it).
std::unique_ptr<QProcess> stubbornHolder(const QString &path)
{
    auto process = std::make_unique<QProcess>();
    process->start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("trap '' TERM; exec 3>>\"$0\"; echo ready; exec sleep 600"), path});
    if (!process->waitForStarted(10000) || !process->waitForReadyRead(10000))
        return nullptr;
    return process;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("held.txt"));
    std::vector<std::unique_ptr<QProcess>> holders;
    for (int i = 0; i < 3; ++i) {
        holders.push_back(stubbornHolder(path));
        if (!holders.back()) {
            out << "bench_unlockerclose: could not start a holder\n";
            return 1;
        }
    }

    UnlockerManager manager;
    manager.initialize();
    UnlockerPanel page(&manager, nullptr);
    page.resize(1100, 720);
    page.show();
    page.onFilesDropped({path});
    out << "holders listed: " << page.processModel()->rowCount() << '\n';

    StallMeter meter;
    QElapsedTimer clock;
    QSignalSpy done(&page, &UnlockerPanel::actionFinished);
    meter.start();
    clock.start();
    page.findChild<QPushButton *>(QStringLiteral("unlocker-close-handles"))->click();
    done.wait(120000);
    const qint64 closeMs = clock.elapsed();
    meter.stop();
    out << "close of " << holders.size() << " holders that refuse: " << closeMs << " ms\n";
    out << "GUI thread: longest stall " << QString::number(meter.longestMs(), 'f', 1) << " ms, all stalls "
        << QString::number(meter.totalMs(), 'f', 1) << " ms (target: longest below 33 ms)\n";
    for (auto &holder : holders) {
        holder->kill();
        holder->waitForFinished(5000);
    }
    return 0;
}
