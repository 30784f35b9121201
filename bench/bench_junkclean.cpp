// The junk page cleaning one category of 100 000 generated files: the time from the granted
// consent to the rows following the disk, and the longest time the GUI thread was held meanwhile
// (the move runs on the pool); beside it `gio trash` moving the same number of files. Runs on a
// stand-in root and a trash of its own in a temporary folder. Needs gio (Linux).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

#include "platform/systemfolders.h"
#include "ui/panels/junkclean/junkcleanpanel.h"
#include "ui/panels/junkclean/junkmodel.h"
#include "ui/widgets/consentdialog.h"

using namespace kelvoranth;

namespace {

constexpr int kFiles = 100000;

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
            m_longest = std::max(m_longest, now - m_last - 1000000);
            m_last = now;
        });
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestMs() const { return static_cast<double>(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

bool makeFiles(const QString &folder)
{
    QDir().mkpath(folder);
    for (int i = 0; i < kFiles; ++i) {
        QFile file(folder + QStringLiteral("/f%1.dmp").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write("x", 1) != 1)
            return false;
    }
    return true;
}

QString ms(double value)
{
    return QString::number(value, 'f', 0) + QStringLiteral(" ms");
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir work;
    qputenv("KELVORANTH_STANDIN_ROOT", QFile::encodeName(work.filePath(QStringLiteral("standin"))));
    qputenv("KELVORANTH_STANDIN_NOSEED", "1");
    qputenv("XDG_DATA_HOME", QFile::encodeName(work.filePath(QStringLiteral("data"))));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);

    const QString dumps = platform::knownFolder(platform::KnownFolder::LocalAppData) + QStringLiteral("/CrashDumps");
    if (!makeFiles(dumps)) {
        out << "bench_junkclean: cannot write " << dumps << "\n";
        return 1;
    }

    JunkCleanPanel panel;
    panel.resize(1076, 720);
    panel.show();
    panel.onStartScan();
    while (panel.isScanning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    JunkModel *model = panel.junkModel();
    model->setAllChecked(false);
    model->setData(model->index(model->rowForId(QStringLiteral("crash_dumps")), 0), 2, Qt::CheckStateRole);
    out << "scanned: " << model->at(model->rowForId(QStringLiteral("crash_dumps"))).fileCount << " files ticked\n";

    StallMeter meter;
    QElapsedTimer clock;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<ConsentDialog *>(QApplication::activeModalWidget())) {
            answer.stop();
            meter.start();
            clock.start();
            dialog->findChild<QPushButton *>(QStringLiteral("consentAllow"))->click();
        }
    });
    answer.start();
    QSignalSpy done(&panel, &JunkCleanPanel::cleanFinished);
    panel.findChild<QPushButton *>(QStringLiteral("junk-clean"))->click();
    done.wait(600000);
    const double page = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    meter.stop();
    out << "page: " << kFiles << " files to the trash in " << ms(page) << ", GUI thread held at most "
        << ms(meter.longestMs()) << " at a time; " << model->rowCount() << " rows left\n";

    if (!makeFiles(dumps))
        return 1;
    QProcess gio;
    gio.setWorkingDirectory(dumps);
    clock.start();
    gio.start(QStringLiteral("/bin/sh"),
              {QStringLiteral("-c"), QStringLiteral("find . -type f -print0 | xargs -0 -n 5000 gio trash")});
    gio.waitForFinished(-1);
    const double gioMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const auto left = QDir(dumps).entryList(QDir::Files).size();
    out << "gio trash: " << kFiles - left << " of " << kFiles << " files in " << ms(gioMs) << "\n";
    return 0;
}
