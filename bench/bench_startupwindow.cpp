// Start-up as a user sees it: from starting the program until its window is mapped and
// viewable on the display, polled every 20 ms from outside, with a window manager running, as
// on a desktop. Beside it, in the same run, a plain Qt program of the distribution (the process
// viewer qps) is timed the same way: the figures that matter are the ratios.
//   xvfb-run -a bench_startupwindow [rounds] [path of kelvo-ranth]
// Second start: the simulated machine is seeded and the user's folders were used before.
// First start: a fresh simulated machine and fresh folders each time (the stand-in then seeds
// its sample machine, which a Windows machine never pays).
// The program's own phases come from its start-up trace (KELVORANTH_STARTUP_TRACE), in
// milliseconds after the start.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>

namespace {

struct Start {
    double mapped = -1; // ms from the start until the window is viewable; -1: never
    QMap<QString, double> phases;
};

double median(QList<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QString ms(double value)
{
    return value < 0 ? QStringLiteral("—") : QString::number(value, 'f', 0) + QStringLiteral(" ms");
}

// Whether a viewable window of process `pid` is on the display.
bool hasViewableWindow(qint64 pid)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--pid"), QString::number(pid)});
    search.waitForFinished(2000);
    return search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
}

void stop(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

Start timeOne(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    Start start;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    const qint64 epoch = QDateTime::currentMSecsSinceEpoch();
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return start;
    while (clock.elapsed() < 20000 && process.state() == QProcess::Running) {
        if (hasViewableWindow(process.processId())) {
            start.mapped = clock.nsecsElapsed() / 1e6;
            break;
        }
        QThread::msleep(20);
    }
    // Let the first paint and the phases after it reach the trace: the pages built after the
    // first paint too, for up to 3 s (a program that writes no trace gets 300 ms).
    QByteArray trace;
    QElapsedTimer settle;
    settle.start();
    while (process.state() == QProcess::Running &&
           (settle.elapsed() < 300 ||
            (settle.elapsed() < 3000 && trace.contains("[Startup] ") && !trace.contains(" pages-built\n")))) {
        process.waitForReadyRead(20);
        trace += process.readAllStandardError();
    }
    stop(process);
    trace += process.readAllStandardError();
    for (const QByteArray &line : trace.split('\n')) {
        if (!line.startsWith("[Startup] "))
            continue;
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 3 && !start.phases.contains(QString::fromLatin1(fields.at(2))))
            start.phases.insert(QString::fromLatin1(fields.at(2)), fields.at(1).toLongLong() - epoch);
    }
    return start;
}

QProcessEnvironment folders(const QString &root)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = root + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QLatin1String(name), path);
    }
    environment.insert(QStringLiteral("KELVORANTH_STANDIN_ROOT"), root + QStringLiteral("/standin"));
    environment.insert(QStringLiteral("KELVORANTH_STARTUP_TRACE"), QStringLiteral("1"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    const QString program =
        argc > 2 ? QString::fromLocal8Bit(argv[2])
                 : QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/kelvo-ranth"))
                       .absoluteFilePath();
    const QString reference = QStandardPaths::findExecutable(QStringLiteral("qps"));
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !QFileInfo::exists(program) || reference.isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        out << "needs an X display, " << program << ", qps and xdotool (scripts/setup.sh installs them)\n";
        return 1;
    }

    // A window manager maps the windows, as on a desktop.
    QProcess manager;
    if (const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox")); !openbox.isEmpty()) {
        manager.start(openbox, {QStringLiteral("--sm-disable")});
        manager.waitForStarted();
        QThread::msleep(500);
    }

    QTemporaryDir work;
    const QProcessEnvironment warm = folders(work.filePath(QStringLiteral("warm")));
    timeOne(program, {}, warm); // seeds the simulated machine and the user's folders

    QList<Start> second, first, plain;
    for (int round = 0; round < rounds; ++round) {
        // Interleaved, so a busy moment of the machine costs each the same.
        plain.append(timeOne(reference, {}, folders(work.filePath(QStringLiteral("qps")))));
        second.append(timeOne(program, {}, warm));
        first.append(timeOne(program, {}, folders(work.filePath(QStringLiteral("cold-%1").arg(round)))));
    }

    const auto mapped = [](const QList<Start> &starts) {
        QList<double> values;
        for (const Start &start : starts)
            if (start.mapped >= 0)
                values.append(start.mapped);
        return values;
    };
    const double reference_ms = median(mapped(plain));
    const auto report = [&](const QString &title, const QList<Start> &starts, double target) {
        const QList<double> values = mapped(starts);
        const double value = median(values);
        out << title << ": window viewable after " << ms(value) << " (median of " << values.size() << "; "
            << ms(values.isEmpty() ? -1 : *std::min_element(values.begin(), values.end())) << " – "
            << ms(values.isEmpty() ? -1 : *std::max_element(values.begin(), values.end())) << ")";
        if (target > 0 && reference_ms > 0)
            out << " = " << QString::number(value / reference_ms, 'f', 2) << "× qps (target ≤ " << target << "×)";
        out << "\n";
        QStringList order;
        for (const Start &start : starts)
            for (auto it = start.phases.cbegin(); it != start.phases.cend(); ++it)
                if (!order.contains(it.key()))
                    order.append(it.key());
        std::sort(order.begin(), order.end(), [&](const QString &a, const QString &b) {
            return starts.first().phases.value(a, 1e9) < starts.first().phases.value(b, 1e9);
        });
        for (const QString &phase : order) {
            QList<double> at;
            for (const Start &start : starts)
                if (start.phases.contains(phase))
                    at.append(start.phases.value(phase));
            out << "    " << phase.leftJustified(20) << ms(median(at)) << "\n";
        }
    };
    report(QStringLiteral("qps (reference)"), plain, 0);
    report(QStringLiteral("kelvo-ranth, second start"), second, 1.1);
    report(QStringLiteral("kelvo-ranth, first start on a fresh machine"), first, 2.0);
    out.flush();
    stop(manager);
    return 0;
}
