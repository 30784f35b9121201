// The desktop start-up: its options, the DPI record and the screenshot mode of the real
// program (offscreen).
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#ifndef Q_OS_WIN
#include <signal.h>
#endif

#include "app/desktopoptions.h"
#include "app/singleinstance.h"
#include "base/appidentity.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;

namespace {

struct Run {
    int exitCode = -1;
    QByteArray errors;
};

// The platform the program draws with: the test's own (offscreen), unless named.
Run runProgram(const QStringList &arguments, const QString &platform = QString())
{
    QProcess program;
    if (!platform.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        program.setProcessEnvironment(environment);
    }
    program.start(QStringLiteral(KR_MAIN_PROGRAM), arguments);
    Run run;
    if (!program.waitForFinished(60000)) {
        // What it said before it was ended tells why it never ended.
        run.errors = "still running after 60 s: " + program.readAllStandardError();
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.errors = program.readAllStandardError();
    return run;
}

// The desktop program started and left running, with what it has written to standard error;
// ended with the test.
struct RunningProgram {
    QProcess process;
    QByteArray said;

    bool start()
    {
        process.start(QStringLiteral(KR_MAIN_PROGRAM), QStringList());
        return process.waitForStarted();
    }
    bool heard(const QByteArray &text)
    {
        said += process.readAllStandardError();
        return said.contains(text);
    }
    bool heard(const QString &text) { return heard(text.toLocal8Bit()); }
    ~RunningProgram()
    {
        process.kill();
        process.waitForFinished();
    }
};

// The smallest rectangle holding every pixel in which two pictures of one size differ; null
// when they are the same.
QRect differingArea(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.rect().united(b.rect());
    QRect area;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                area |= QRect(x, y, 1, 1);
    return area;
}

int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

QString dpiLogPath()
{
    applyApplicationIdentity();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/logs/dpi.log");
}

} // namespace

class TestDesktopStartup : public QObject
{
    Q_OBJECT

private slots:
    void options_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<QString>("shot");
        QTest::addColumn<QString>("panel");
        QTest::newRow("none") << QStringList{} << false << ""
                              << "";
        QTest::newRow("panel without shot") << QStringList{"--panel", "monitor"} << false << ""
                                            << "monitor";
        QTest::newRow("shot with minimized") << QStringList{"--shot", "a.png", "--minimized"} << true << "a.png"
                                             << "";
        QTest::newRow("shot as the last argument") << QStringList{"--minimized", "--shot"} << true << ""
                                                   << "";
        QTest::newRow("panel as the last argument") << QStringList{"--shot", "a.png", "--panel"} << false << "a.png"
                                                    << "";
        QTest::newRow("later value wins") << QStringList{"--shot", "a.png", "--shot", "b.png"} << false << "b.png"
                                          << "";
        // A value is examined as an option name too.
        QTest::newRow("value that is an option") << QStringList{"--shot", "--minimized"} << true << "--minimized"
                                                 << "";
        QTest::newRow("no = forms") << QStringList{"--shot=a.png", "--Minimized"} << false << ""
                                    << "";
        QTest::newRow("other arguments ignored") << QStringList{"x", "--panel", "ai-chat", "y"} << false << ""
                                                 << "ai-chat";
    }

    void options()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, minimized);
        QFETCH(QString, shot);
        QFETCH(QString, panel);
        const DesktopOptions options = DesktopOptions::parse(arguments);
        QCOMPARE(options.minimized, minimized);
        QCOMPARE(options.shotPath, shot);
        QCOMPARE(options.panelId, panel);
    }

    void shotSize_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QSize>("size");
        QTest::newRow("none") << QStringList{"--shot", "a.png"} << QSize();
        QTest::newRow("small screen") << QStringList{"--shot-size", "1120x760"} << QSize(1120, 760);
        QTest::newRow("large screen") << QStringList{"--shot", "a.png", "--shot-size", "1920x1080"}
                                      << QSize(1920, 1080);
        QTest::newRow("later value wins")
            << QStringList{"--shot-size", "1x1", "--shot-size", "800x600"} << QSize(800, 600);
        QTest::newRow("no height") << QStringList{"--shot-size", "1120"} << QSize();
        QTest::newRow("capital X") << QStringList{"--shot-size", "1120X760"} << QSize();
        QTest::newRow("zero") << QStringList{"--shot-size", "0x760"} << QSize();
        QTest::newRow("negative") << QStringList{"--shot-size", "-1120x760"} << QSize();
        QTest::newRow("three parts") << QStringList{"--shot-size", "1x2x3"} << QSize();
        QTest::newRow("beyond any screen") << QStringList{"--shot-size", "99999x760"} << QSize();
        QTest::newRow("as the last argument") << QStringList{"--shot-size"} << QSize();
    }

    void shotSize()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QSize, size);
        QCOMPARE(DesktopOptions::parse(arguments).shotSize, size);
    }

    void showAtStart_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("startMinimized");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("shown");
        QTest::newRow("plain") << QStringList{} << false << true << true;
        QTest::newRow("panel without shot") << QStringList{"--panel", "monitor"} << false << true << true;
        QTest::newRow("minimized") << QStringList{"--minimized"} << false << true << false;
        QTest::newRow("setting") << QStringList{} << true << true << false;
        QTest::newRow("shot overrides the setting") << QStringList{"--shot", "a.png"} << true << true << true;
        QTest::newRow("shot overrides --minimized")
            << QStringList{"--shot", "a.png", "--minimized"} << false << true << true;
        QTest::newRow("shot as the last argument is absent") << QStringList{"--shot"} << true << true << false;
        // Without a notification area a hidden start could never be found again.
        QTest::newRow("no tray overrides --minimized") << QStringList{"--minimized"} << false << false << true;
        QTest::newRow("no tray overrides the setting") << QStringList{} << true << false << true;
    }

    void showAtStart()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, startMinimized);
        QFETCH(bool, tray);
        QFETCH(bool, shown);
        QCOMPARE(showWindowAtStart(DesktopOptions::parse(arguments), startMinimized, tray), shown);
    }

    void awarenessNames_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "UNAWARE";
        QTest::newRow("1") << 1 << "SYSTEM_AWARE";
        QTest::newRow("2") << 2 << "PER_MONITOR_AWARE_V1";
        QTest::newRow("invalid") << -1 << "UNKNOWN";
        QTest::newRow("other") << 7 << "UNKNOWN";
    }

    void awarenessNames()
    {
        QFETCH(int, value);
        QFETCH(QString, name);
        QCOMPARE(dpiAwarenessName(value), name);
    }

    void dpiLine()
    {
        const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7));
        QCOMPARE(dpiLogLine(time, 2, false),
                 QStringLiteral("[2026-03-04T05:06:07] DPI awareness: PER_MONITOR_AWARE_V1(2) isV2=no "
                                "expect=PER_MONITOR_AWARE_V1\n"));
        // The manifests ask for version 2 first: the name tells which one the system gave.
        QCOMPARE(dpiLogLine(time, 2, true),
                 QStringLiteral("[2026-03-04T05:06:07] DPI awareness: PER_MONITOR_AWARE_V2(2) isV2=yes "
                                "expect=PER_MONITOR_AWARE_V1\n"));
        QCOMPARE(
            dpiLogLine(time, 7, true),
            QStringLiteral("[2026-03-04T05:06:07] DPI awareness: UNKNOWN(7) isV2=yes expect=PER_MONITOR_AWARE_V1\n"));
    }

    void missingTranslationWarns()
    {
        QObject owner;
        QTest::ignoreMessage(QtWarningMsg, "qtbase_zh_CN.qm 加载失败 — 标准按钮将回退英文");
        QVERIFY(!installStandardDialogTranslation(&owner, QStringLiteral(":/i18n/no-such-translation")));
    }

    void screenshotAndDpiRecord_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("offscreen") << QString();
#ifdef Q_OS_WIN
        // The program's own window on the system's platform: under Wine, drawn on the X
        // display the Windows stage provides.
        QTest::newRow("windows platform") << QStringLiteral("windows");
#endif
    }

    // Each start appends one line; the stand-in reports per-monitor (version 1) awareness.
    void screenshotAndDpiRecord()
    {
        QFETCH(QString, platform);
        // A Windows widget program under Wine without an X display never starts up.
        if (!platform.isEmpty() && krtest::runningUnderWine() && qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("Wine: the windows platform needs an X display (DISPLAY is not set)");
        QFile::remove(dpiLogPath());
        const QString shot = QDir::temp().filePath(QStringLiteral("shot.png"));
        QFile::remove(shot);
        for (int start = 0; start < 2; ++start) {
            const Run run = runProgram({QStringLiteral("--shot"), shot, QStringLiteral("--minimized")}, platform);
            QVERIFY2(run.exitCode == 0, run.errors.constData());
        }
        const QImage image(shot);
        QCOMPARE(image.size(), QSize(1320, 800));
        QVERIFY(distinctColours(image) > 20);

        QFile log(dpiLogPath());
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(dpiLogPath()));
        const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // The stand-in answers per-monitor (version 1); Windows answers for the manifest.
        const QString awareness = krtest::standin::available() ? QStringLiteral(R"(PER_MONITOR_AWARE_V1\(2\) isV2=no)")
                                                               : QStringLiteral(R"([A-Z_0-9]+\(-?\d+\) isV2=(yes|no))");
        const QRegularExpression format(QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\] DPI awareness: )") +
                                        awareness + QStringLiteral(R"( expect=PER_MONITOR_AWARE_V1\r?$)"));
        for (const QString &line : lines)
            QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
    }

    // An id that names no page leaves the first page, "unlocker", in the picture; a real id
    // shows its own page.
    void unknownPanelShowsTheFirstPage()
    {
        const QString plain = QDir::temp().filePath(QStringLiteral("plain.png"));
        const QString unknown = QDir::temp().filePath(QStringLiteral("unknown.png"));
        const QString monitor = QDir::temp().filePath(QStringLiteral("monitor.png"));
        QCOMPARE(runProgram({QStringLiteral("--shot"), plain}).exitCode, 0);
        QCOMPARE(runProgram({QStringLiteral("--shot"), unknown, QStringLiteral("--panel"), QStringLiteral("nosuch")})
                     .exitCode,
                 0);
        QCOMPARE(runProgram({QStringLiteral("--shot"), monitor, QStringLiteral("--panel"), QStringLiteral("monitor")})
                     .exitCode,
                 0);
        // The status bar at the bottom carries live figures; the pages are compared above it.
        const auto pageArea = [](const QString &path) {
            const QImage image(path);
            return image.copy(0, 0, image.width(), image.height() - 24).convertToFormat(QImage::Format_ARGB32);
        };
        const QRect differing = differingArea(pageArea(unknown), pageArea(plain));
        QVERIFY2(differing.isNull(), qPrintable(QStringLiteral("%1 and %2 differ in %3,%4 %5×%6")
                                                    .arg(unknown, plain)
                                                    .arg(differing.x())
                                                    .arg(differing.y())
                                                    .arg(differing.width())
                                                    .arg(differing.height())));
        QVERIFY(pageArea(monitor) != pageArea(plain));
    }

    // A second start hands its page to the running program and ends before it reads or
    // writes anything; the running program shows its window on that page.
    void secondStartHandsOver()
    {
        QFile::remove(dpiLogPath());
        RunningProgram first;
        QVERIFY(first.start());
        QTRY_VERIFY2_WITH_TIMEOUT(first.heard(QByteArray("[SingleInstance] ")), first.said.constData(), 30000);
        QVERIFY2(first.heard(QStringLiteral("[SingleInstance] 已监听")), first.said.constData());

        const Run second = runProgram({QStringLiteral("--panel"), QStringLiteral("monitor")});
        QVERIFY2(second.exitCode == 0, second.errors.constData());
        QTRY_VERIFY2_WITH_TIMEOUT(first.heard(QStringLiteral("[SingleInstance] 另一次启动请求显示主窗口 monitor")),
                                  first.said.constData(), 10000);
        // Only the running program recorded a start.
        QFile log(dpiLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll().count('\n'), 1);
    }

    // The running program takes a second start's connection on its GUI thread, which can be
    // busy for seconds (building its window on a loaded machine): the second start waits for
    // it instead of running as a second program beside it.
    void secondStartWaitsForABusyProgram()
    {
#ifdef Q_OS_WIN
        QSKIP("holds the running program with a POSIX stop signal");
#else
        RunningProgram first;
        QVERIFY(first.start());
        QTRY_VERIFY2_WITH_TIMEOUT(first.heard(QStringLiteral("[SingleInstance] 已监听")), first.said.constData(),
                                  30000);
        const auto pid = static_cast<pid_t>(first.process.processId());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        // Longer than two connection checks of the old kind took together.
        QTimer::singleShot(6000, &first.process, [pid] { ::kill(pid, SIGCONT); });
        QProcess second;
        second.start(QStringLiteral(KR_MAIN_PROGRAM), {QStringLiteral("--panel"), QStringLiteral("monitor")});
        QVERIFY(second.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 40000);
        QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
                 second.readAllStandardError().constData());
        QTRY_VERIFY2_WITH_TIMEOUT(first.heard(QStringLiteral("[SingleInstance] 另一次启动请求显示主窗口 monitor")),
                                  first.said.constData(), 10000);
#endif
    }

    // Requests from the channel: a page id, or just the window; nothing else is taken.
    void instanceRequests_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("panel");
        QTest::newRow("window") << SingleInstance::requestLine(QString()) << true << QString();
        QTest::newRow("page") << SingleInstance::requestLine(QStringLiteral("large-files")) << true << "large-files";
        QTest::newRow("not json") << QByteArray("show monitor\n") << false << QString();
        QTest::newRow("show false") << QByteArray(R"({"show":false})") << false << QString();
        QTest::newRow("other key") << QByteArray(R"({"show":true,"run":"cmd"})") << false << QString();
        QTest::newRow("path as page") << QByteArray(R"({"show":true,"panel":"../x"})") << false << QString();
        QTest::newRow("number as page") << QByteArray(R"({"show":true,"panel":7})") << false << QString();
        QTest::newRow("bidi in page") << QByteArray("{\"show\":true,\"panel\":\"mon\u202eitor\"}") << false
                                      << QString();
        QTest::newRow("too long") << QByteArray(R"({"show":true,"panel":")") + QByteArray(300, 'a') + "\"}" << false
                                  << QString();
    }

    void instanceRequests()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, taken);
        QFETCH(QString, panel);
        const std::optional<QString> parsed = SingleInstance::parseRequest(line);
        QCOMPARE(parsed.has_value(), taken);
        if (taken)
            QCOMPARE(*parsed, panel);
    }

    void unwritableShotFailsLoudly()
    {
        const QString path = QDir::temp().filePath(QStringLiteral("no-such-folder/shot.png"));
        const Run run = runProgram({QStringLiteral("--shot"), path});
        QCOMPARE(run.exitCode, 1);
        // The warning reaches stderr in the system's 8-bit code page (Qt's own encoding for
        // it on Windows): compared so, it is exact on a Chinese system and keeps its tag and
        // path on one whose code page has no Chinese (a Wine prefix in the C locale).
        const QByteArray expected = (QStringLiteral("[Screenshot] 无法保存截图: ") + path).toLocal8Bit();
        QVERIFY2(run.errors.contains(expected), run.errors.constData());
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_MAIN(TestDesktopStartup)
#include "tst_desktopstartup.moc"
