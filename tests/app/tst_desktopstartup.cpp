// The desktop start-up: its options, the DPI record and the screenshot mode of the real
// program (offscreen).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMap>
#include <QMessageBox>
#include <QMutex>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "accessibledriver.h"
#include "app/desktopoptions.h"
#include "app/singleinstance.h"
#include "base/appfolders.h"
#include "base/appidentity.h"
#include "folderswapper.h"
#include "plantedlink.h"
#include "platform/exclusivefile.h"
#include "platform/localchannel.h"
#include "platform/systemfolders.h"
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
    // No time limit of its own: a start beside another user's swapping program may take long on a
    // loaded machine, and a hang is ended by the test's watchdog, which prints what it said.
    if (!program.waitForFinished(-1)) {
        run.errors = "did not end: " + program.readAllStandardError();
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

    // `environment`: variables set for this program beyond the test's own.
    bool start(const QStringList &arguments = {}, const QMap<QString, QString> &environment = {})
    {
        QProcessEnvironment given = QProcessEnvironment::systemEnvironment();
        for (auto it = environment.begin(); it != environment.end(); ++it)
            given.insert(it.key(), it.value());
        process.setProcessEnvironment(given);
        process.start(QStringLiteral(KR_MAIN_PROGRAM), arguments);
        return process.waitForStarted();
    }
    bool running() const { return process.state() == QProcess::Running; }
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
    return appDataPath() + QStringLiteral("/logs/dpi.log");
}

// How many programs have started as the desktop program, each recording its start: the
// count of writers of the user's data.
int recordedStarts()
{
    QFile log(dpiLogPath());
    return log.open(QIODevice::ReadOnly) ? int(log.readAll().count('\n')) : 0;
}

// A process of the user's that listens under the channel's name: it takes every connection and
// keeps whatever it is sent.
struct Squatter {
    QLocalServer server;
    QList<QLocalSocket *> connections;
    QByteArray received;

    bool listen()
    {
        const QString address = platform::localChannelAddress(SingleInstance::channelName());
        if (address.isEmpty())
            return false;
        // What an earlier test's program, ended by force, left behind.
        QLocalServer::removeServer(address);
        if (!server.listen(address))
            return false;
        QObject::connect(&server, &QLocalServer::newConnection, &server, [this] {
            while (QLocalSocket *socket = server.nextPendingConnection()) {
                connections.append(socket);
                QObject::connect(socket, &QLocalSocket::readyRead, &server,
                                 [this, socket] { received += socket->readAll(); });
            }
        });
        return true;
    }
};

// The running program's side of a hand-off as a test plays it, on a thread of its own (the
// hand-off blocks the test's thread): takes the connection, reads the line and answers as
// told: "ok", "close" (drops the connection), "garbage" (another answer), "cut" (part of an
// answer, then the end of the connection) or "silent".
class PlayedProgram : public QThread
{
public:
    explicit PlayedProgram(const QString &answer) : m_answer(answer) {}
    ~PlayedProgram() override
    {
        quit();
        wait();
    }

    bool start()
    {
        QThread::start();
        m_ready.acquire();
        return m_listening;
    }
    QByteArray received() const
    {
        QMutexLocker lock(&m_mutex);
        return m_received;
    }

protected:
    void run() override
    {
        QLocalServer server;
        const QString address = platform::localChannelAddress(SingleInstance::channelName());
        QLocalServer::removeServer(address);
        m_listening = !address.isEmpty() && server.listen(address);
        QObject::connect(&server, &QLocalServer::newConnection, &server, [this, &server] {
            while (QLocalSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                    {
                        QMutexLocker lock(&m_mutex);
                        m_received += socket->readAll();
                        if (!m_received.endsWith('\n'))
                            return;
                    }
                    if (m_answer == QLatin1String("ok"))
                        socket->write("ok\n");
                    else if (m_answer == QLatin1String("garbage"))
                        socket->write("maybe\n");
                    else if (m_answer == QLatin1String("cut"))
                        socket->write("o");
                    else if (m_answer == QLatin1String("close"))
                        socket->abort();
                    if (m_answer != QLatin1String("silent") && socket->state() == QLocalSocket::ConnectedState) {
                        socket->flush();
                        socket->disconnectFromServer();
                    }
                });
            }
        });
        m_ready.release();
        exec();
    }

private:
    const QString m_answer;
    QSemaphore m_ready;
    bool m_listening = false;
    mutable QMutex m_mutex;
    QByteArray m_received;
};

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

    // What may be asked of a screenshot: a name ending in ".png", a size that is one, a page that
    // is one; without a screenshot the size and the page ask nothing.
    void screenshotRefusal_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("refusal"); // its beginning; empty: none
        QTest::newRow("no screenshot") << QStringList{"--panel", "nosuch", "--shot-size", "1"} << "";
        QTest::newRow("a picture") << QStringList{"--shot", "a.png"} << "";
        QTest::newRow("a picture, any case") << QStringList{"--shot", "C:\\x\\A.PnG"} << "";
        QTest::newRow("a page and a size")
            << QStringList{"--shot", "a.png", "--panel", "large-files", "--shot-size", "1120x760"} << "";
        QTest::newRow("another format") << QStringList{"--shot", "a.jpg"} << "截图文件名必须以 .png 结尾: a.jpg";
        QTest::newRow("no suffix") << QStringList{"--shot", "hosts"} << "截图文件名必须以 .png 结尾: hosts";
        QTest::newRow("png inside the name") << QStringList{"--shot", "a.png.ini"} << "截图文件名必须以 .png 结尾";
        QTest::newRow("an option for a name") << QStringList{"--shot", "--minimized"} << "截图文件名必须以 .png 结尾";
        QTest::newRow("hidden marks shown")
            << QStringList{"--shot", "a\u202Egnp.ini"} << "截图文件名必须以 .png 结尾: a<U+202E>gnp.ini";
        // A ':' past the drive names a stream of a file, not a file: said so, not "name taken".
        QTest::newRow("a stream of a file") << QStringList{"--shot", "C:\\x\\a.png:b.png"}
                                            << "截图文件名中不能有 \":\" (它指的是文件中的数据流, 不是文件): "
                                               "C:\\x\\a.png:b.png";
        QTest::newRow("a ':' in a folder's name")
            << QStringList{"--shot", "C:\\x:y\\a.png"} << "截图文件名中不能有 \":\"";
        QTest::newRow("a ':' in a relative name") << QStringList{"--shot", "shot:1.png"} << "截图文件名中不能有 \":\"";
        QTest::newRow("a drive") << QStringList{"--shot", "D:\\shots\\a.png"} << "";
        QTest::newRow("no size") << QStringList{"--shot", "a.png", "--shot-size", "0x760"}
                                 << "--shot-size 的值 \"0x760\"";
        QTest::newRow("a size as the last argument") << QStringList{"--shot", "a.png", "--shot-size"} << "";
        QTest::newRow("no page") << QStringList{"--shot", "a.png", "--panel", "Monitor"} << "--panel 的值 \"Monitor\"";
        QTest::newRow("an empty page") << QStringList{"--shot", "a.png", "--panel", ""} << "--panel 的值 \"\"";
    }
    void screenshotRefusal()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, refusal);
        const QStringList pages{QStringLiteral("monitor"), QStringLiteral("large-files")};
        const QString said = kelvoranth::screenshotRefusal(DesktopOptions::parse(arguments), pages);
        QVERIFY2(refusal.isEmpty() ? said.isEmpty() : said.startsWith(refusal), qPrintable(said));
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
            // A picture is only ever written as a new file.
            QFile::remove(shot);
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

    // A page id shows its own page.
    void panelShowsItsPage()
    {
        const QString plain = QDir::temp().filePath(QStringLiteral("plain.png"));
        const QString monitor = QDir::temp().filePath(QStringLiteral("monitor.png"));
        QCOMPARE(runProgram({QStringLiteral("--shot"), plain}).exitCode, 0);
        QCOMPARE(runProgram({QStringLiteral("--shot"), monitor, QStringLiteral("--panel"), QStringLiteral("monitor")})
                     .exitCode,
                 0);
        // The status bar at the bottom carries live figures; the pages are compared above it.
        const auto pageArea = [](const QString &path) {
            const QImage image(path);
            return image.copy(0, 0, image.width(), image.height() - 24).convertToFormat(QImage::Format_ARGB32);
        };
        QVERIFY(!pageArea(plain).isNull());
        QVERIFY(pageArea(monitor) != pageArea(plain));
    }

    // The picture's name and the options come from whoever starts the elevated program (the
    // arguments of its request for elevation): the picture is written only as a new file with
    // a name ending in ".png", never over what is there and never through a link, and values
    // that are not a size or a page are refused. A refusal leaves the name as it was, ends the
    // program with exit code 1 and says why in the log.
    void shotWritesOnlyANewPicture_data()
    {
        // "user": a folder of the user's; "synced": one of the user's a cloud files provider syncs,
        // its folders placeholders (reparse points that name no other entry); else one under the
        // system folder.
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("before");      // under the name: "", "file", "link", "dangling link", "system's"
        QTest::addColumn<QStringList>("options"); // after "--shot <path>"
        QTest::addColumn<QString>("said");        // the reason in the log; empty: the picture is taken
        const QString taken = QStringLiteral("该名称已存在, 只写新文件, 原文件未改动");
        const QString link = QStringLiteral("是符号链接或重解析点, 原文件未改动");
        const QString notPng = QStringLiteral("截图文件名必须以 .png 结尾");
        QTest::newRow("a new picture in a folder of the user's") << "user"
                                                                 << "shot.png"
                                                                 << "" << QStringList{} << "";
        QTest::newRow("a new picture in a synced folder of the user's") << "synced"
                                                                        << "shot.png"
                                                                        << "" << QStringList{} << "";
        QTest::newRow("a file with content in the system folder") << "system"
                                                                  << "kr-victim.ini"
                                                                  << "file" << QStringList{} << notPng;
        QTest::newRow("a picture in the system folder") << "system"
                                                        << "kr-victim.png"
                                                        << "file" << QStringList{} << taken;
        QTest::newRow("an existing picture") << "user"
                                             << "old.png"
                                             << "file" << QStringList{} << taken;
        QTest::newRow("an existing picture, the name's case changed") << "user"
                                                                      << "old.PNG"
                                                                      << "file" << QStringList{} << taken;
        QTest::newRow("a link to a file elsewhere") << "user"
                                                    << "linked.png"
                                                    << "link" << QStringList{} << link;
        QTest::newRow("a link to no file yet") << "user"
                                               << "dangling.png"
                                               << "dangling link" << QStringList{} << link;
        QTest::newRow("a file with content, no .png") << "user"
                                                      << "notes.txt"
                                                      << "file" << QStringList{} << notPng;
        QTest::newRow("a new name, no .png") << "user"
                                             << "shot.bmp"
                                             << "" << QStringList{} << notPng;
        QTest::newRow("a size that is no size")
            << "user"
            << "sized.png"
            << "" << QStringList{"--shot-size", "1120"} << "--shot-size 的值 \"1120\"";
        QTest::newRow("a size that is an option")
            << "user"
            << "sized.png"
            << "" << QStringList{"--shot-size", "--minimized"} << "--shot-size 的值";
        QTest::newRow("a page that is none")
            << "user"
            << "page.png"
            << "" << QStringList{"--panel", "nosuch"} << "--panel 的值 \"nosuch\" 不是页面 id";
        QTest::newRow("a page, a size and the picture")
            << "user"
            << "sized.png"
            << "" << QStringList{"--panel", "monitor", "--shot-size", "1120x760"} << "";
#ifdef Q_OS_WIN
        // The system's own file, as the system installed it.
        QTest::newRow("hosts") << "system"
                               << "drivers/etc/hosts"
                               << "system's" << QStringList{} << notPng;
#endif
    }
    void shotWritesOnlyANewPicture()
    {
        QFETCH(QString, place);
        QFETCH(QString, name);
        QFETCH(QString, before);
        QFETCH(QStringList, options);
        QFETCH(QString, said);
        if (before.contains(QLatin1String("link")))
            KR_REQUIRE_SYMLINKS();
        QTemporaryDir user;
        QVERIFY(user.isValid());
        const QString system = platform::systemFolder();
        QVERIFY(!system.isEmpty());
        // The simulated machine's system folder, which only the administrators may write on Windows.
        if (place == QLatin1String("system"))
            QVERIFY(QDir().mkpath(system));
        QString folder = place == QLatin1String("system") ? system : user.path();
        if (place == QLatin1String("synced")) {
            KR_REQUIRE_STANDIN();
            folder = user.path() + QStringLiteral("/OneDrive/Pictures");
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(krtest::standin::makeCloudFolder(user.path() + QStringLiteral("/OneDrive")));
        }
        const QString path = folder + QLatin1Char('/') + name;
        const QByteArray content = "# 24 bytes of a victim\r\n";
        krtest::PlantedLink planted;
        QByteArray was;
        if (before == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(content) == content.size());
        } else if (before == QLatin1String("system's")) {
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            was = file.readAll();
        } else if (!before.isEmpty()) {
            QVERIFY(planted.plant(path, before == QLatin1String("dangling link")));
        }
        const auto removeMade = qScopeGuard([&] {
            if (place == QLatin1String("system") && before == QLatin1String("file"))
                QFile::remove(path);
        });

        const Run run = runProgram(QStringList{QStringLiteral("--shot"), path} + options);
        if (said.isEmpty()) {
            QVERIFY2(run.exitCode == 0, run.errors.constData());
            QVERIFY(QImage(path).width() > 0);
            return;
        }
        QVERIFY2(run.exitCode == 1, run.errors.constData());
        // In the system's 8-bit code page, as unwritableShotFailsLoudly compares it.
        QVERIFY2(run.errors.contains((QStringLiteral("[Screenshot] 无法保存截图: ") + path).toLocal8Bit()),
                 run.errors.constData());
        QVERIFY2(run.errors.contains(said.toLocal8Bit()), run.errors.constData());
        if (before == QLatin1String("file") || before == QLatin1String("system's")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), before == QLatin1String("file") ? content : was);
        } else if (!before.isEmpty()) {
            QVERIFY(planted.untouched(path));
        } else {
            QVERIFY(!QFileInfo::exists(path));
        }
    }

    // A link to someone else's file put under the picture's name once the program has started
    // (it was free when the program looked): the picture is not written through it.
    void shotMeetsALinkPutThereMeanwhile()
    {
        KR_REQUIRE_SYMLINKS();
        QFile::remove(dpiLogPath());
        QTemporaryDir user;
        QVERIFY(user.isValid());
        const QString path = user.filePath(QStringLiteral("shot.png"));
        RunningProgram program;
        QVERIFY(program.start({QStringLiteral("--shot"), path}));
        // The start's line in dpi.log comes after the look at the name and before the picture.
        QTRY_VERIFY_WITH_TIMEOUT(recordedStarts() == 1, 30000);
        krtest::PlantedLink planted;
        QVERIFY(planted.plant(path, false));
        QVERIFY(program.process.waitForFinished(60000));
        QCOMPARE(program.process.exitCode(), 1);
        QVERIFY2(program.heard(QStringLiteral("是符号链接或重解析点, 原文件未改动")), program.said.constData());
        QVERIFY(planted.untouched(path));
    }

    // Another user's program (the user, who owns the folder the picture goes to) puts a link to a
    // system file under the picture's name and takes it away again, or swaps the folder for a
    // link to a system folder, in a loop, from a process of its own, while pictures are taken:
    // nothing is written outside the user's folder, and each start either writes its picture as
    // a new file of its own there or refuses in words with exit code 1. With nobody changing
    // anything, every picture is saved.
    void shotNeverFollowsAnotherUsersLinks_data()
    {
        QTest::addColumn<bool>("plant"); // a link put under the picture's name and taken away
        QTest::addColumn<bool>("swap");  // the folder swapped for a link to the system's
        QTest::newRow("nobody changing anything") << false << false;
        QTest::newRow("a link under its name") << true << false;
        QTest::newRow("its folder swapped") << false << true;
    }
    void shotNeverFollowsAnotherUsersLinks()
    {
        KR_REQUIRE_STANDIN();
#ifndef Q_OS_WIN
        QFETCH(bool, plant);
        QFETCH(bool, swap);
        QTemporaryDir top;
        QVERIFY(top.isValid());
        const QString pictures = top.filePath(QStringLiteral("user/pictures"));
        QVERIFY(QDir().mkpath(pictures));
        const QString path = pictures + QStringLiteral("/shot.png");
        // A folder of the system's with a file of its own, where the links lead.
        const QString system = platform::systemFolder() + QStringLiteral("/kr-shots");
        QVERIFY(QDir().mkpath(system));
        const auto removeSystem = qScopeGuard([&] { QDir(system).removeRecursively(); });
        const QString victim = system + QStringLiteral("/kr-victim.png");
        const QByteArray content = "# 24 bytes of a victim\r\n";
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        file.close();
        const auto systemState = [&] {
            QStringList state =
                QDir(system).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            QFile read(victim);
            state.append(read.open(QIODevice::ReadOnly) ? QString::fromLatin1(read.readAll()) : QString());
            return state;
        };
        const QStringList before = systemState();
        // The user's folder itself, wherever its name points meanwhile.
        const int held = ::open(QFile::encodeName(pictures).constData(), O_DIRECTORY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto closeHeld = qScopeGuard([held] { ::close(held); });
        const QString written = QStringLiteral("/proc/self/fd/%1/shot.png").arg(held);

        // One start; true when its picture was saved, a plain file in the user's folder.
        const auto shoot = [&](const QString &round) {
            const Run run = runProgram({QStringLiteral("--shot"), path});
            const QString context = round + QLatin1String(": ") + QString::fromLocal8Bit(run.errors);
            // One look at the entry itself: a look through it and then another at it would meet
            // the planter's link first and the emptied name next, and take that for a picture.
            struct stat made {};
            const bool saved = ::lstat(QFile::encodeName(written).constData(), &made) == 0 && S_ISREG(made.st_mode);
            [&] {
                QVERIFY2(systemState() == before, qPrintable(context));
                if (run.exitCode == 0) {
                    QVERIFY2(saved && QImage(written).width() > 0, qPrintable(context));
                } else {
                    QVERIFY2(run.exitCode == 1, qPrintable(context));
                    QVERIFY2(run.errors.contains((QStringLiteral("[Screenshot] 无法保存截图: ") + path).toLocal8Bit()),
                             qPrintable(context));
                    QVERIFY2(!saved, qPrintable(context));
                }
            }();
            if (saved)
                QFile::remove(written);
            return run.exitCode == 0;
        };
        krtest::FolderSwapper planter;
        krtest::FolderSwapper swapper;
        QString skip;
        if (plant && !planter.plant({{ path, victim }}, top.path(), &skip))
            QSKIP(qPrintable(skip));
        if (swap && !swapper.start({{ pictures, system }}, top.path(), &skip))
            QSKIP(qPrintable(skip));
        const auto changes = [&] { return planter.changesSoFar() + swapper.changesSoFar(); };
        // Each start takes long enough for many changes to land while it runs; a few starts,
        // bounded by a count. Where the folder is swapped, until one start met the link in the
        // folder's place: the half of the time a write would follow it.
        constexpr int kEnough = 3;
        constexpr int kMostStarts = 20;
        int landed = 0;
        int saved = 0;
        int refused = 0;
        const auto enough = [&](int start) {
            return plant || swap ? landed >= kEnough && (!swap || refused > 0) : start >= kEnough;
        };
        for (int start = 0; start < kMostStarts && !enough(start); ++start) {
            const quint64 changed = changes();
            ++(shoot(QStringLiteral("start %1").arg(start)) ? saved : refused);
            if (QTest::currentTestFailed())
                return;
            if (changes() != changed)
                ++landed;
        }
        const qint64 planted = planter.stop();
        const qint64 swapped = swapper.stop();
        qInfo("%lld links planted or taken away, %lld swaps; changes landed while %d of %d starts ran; %d saved "
              "their picture, %d were refused",
              static_cast<long long>(planted), static_cast<long long>(swapped), landed, saved + refused, saved,
              refused);
        if (plant || swap) {
            QVERIFY(landed > 0);
            QVERIFY(!swap || refused > 0);
        } else {
            QCOMPARE(saved, kEnough);
        }
        QCOMPARE(systemState(), before);
#endif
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

#ifdef KR_HAVE_STANDIN
        krtest::standin::clearCalls();
#endif
        const Run second = runProgram({QStringLiteral("--panel"), QStringLiteral("monitor")});
        QVERIFY2(second.exitCode == 0, second.errors.constData());
        QTRY_VERIFY2_WITH_TIMEOUT(first.heard(QStringLiteral("[SingleInstance] 另一次启动请求显示主窗口 monitor")),
                                  first.said.constData(), 10000);
        // Only the running program recorded a start.
        QFile log(dpiLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll().count('\n'), 1);
#ifdef KR_HAVE_STANDIN
        // The second start, in front, let the running program (and nobody else) come to the
        // front with its window.
        const QList<QJsonObject> allowed = krtest::standin::calls(QStringLiteral("AllowSetForegroundWindow"));
        QCOMPARE(allowed.size(), 1);
        QCOMPARE(allowed.first().value(QStringLiteral("processId")).toInteger(), first.process.processId());
#endif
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

    // A process of the user's listens under the channel's name before the program starts. The
    // program runs all the same (it holds the data folder's lock) and says that later starts
    // cannot reach it; a later start sends the stranger nothing, tells the user why it does not
    // go on, and never becomes a second writer of the user's data.
    void squattedChannel()
    {
        QFile::remove(dpiLogPath());
        Squatter squatter;
        QVERIFY(squatter.listen());
        // Where Wine lets a second server share a pipe name, the program serves it too.
        const bool nameTaken = krtest::firstPipeInstanceIsExclusive();

        RunningProgram first;
        QVERIFY(first.start());
        QTRY_VERIFY2_WITH_TIMEOUT(recordedStarts() == 1, first.said.constData(), 30000);
        if (nameTaken)
            QTRY_VERIFY2_WITH_TIMEOUT(first.heard(QStringLiteral("[SingleInstance] 本地通道被其他程序 (PID %1: ")
                                                      .arg(QCoreApplication::applicationPid())),
                                      first.said.constData(), 10000);

        RunningProgram second;
        QVERIFY(second.start({QStringLiteral("--panel"), QStringLiteral("monitor")}));
        QTRY_VERIFY_WITH_TIMEOUT(!second.running() || second.heard(QByteArray("[SingleInstance] ")), 30000);
        if (nameTaken || second.running()) {
            // It waits in its message box for the user, having started nothing.
            QTRY_VERIFY2_WITH_TIMEOUT(
                second.heard(QStringLiteral("占用通道的程序: PID %1, ").arg(QCoreApplication::applicationPid())),
                second.said.constData(), 30000);
            QVERIFY(second.heard(QStringLiteral("[SingleInstance] 本次启动不会继续")));
            QVERIFY2(second.running(), second.said.constData());
            // (The channel's name keeps the line apart where the log's Chinese is lost: under
            // Wine in a code page without it.)
            QVERIFY(!second.heard(QStringLiteral("[SingleInstance] 已监听 ") + SingleInstance::channelName()));
        } else {
            // It reached the program, not the stranger.
            QCOMPARE(second.process.exitCode(), 0);
            QTRY_VERIFY2_WITH_TIMEOUT(first.heard(QStringLiteral("另一次启动请求显示主窗口 monitor")),
                                      first.said.constData(), 10000);
        }
        QCOMPARE(recordedStarts(), 1);
        QVERIFY(first.running());
        QCOMPARE(squatter.received, QByteArray());
#ifdef KR_HAVE_STANDIN
        for (const QJsonObject &call : krtest::standin::calls(QStringLiteral("AllowSetForegroundWindow")))
            QVERIFY(call.value(QStringLiteral("processId")).toInteger() != QCoreApplication::applicationPid());
#endif
    }

    // The running program is stopped (or hangs) and takes no connection: a later start waits
    // as long as it is told, says the program does not answer, and is no second writer. Once
    // the program runs again, the next start reaches it.
    void stoppedProgramIsNotJoined()
    {
#ifdef Q_OS_WIN
        QSKIP("holds the running program with a POSIX stop signal");
#else
        QFile::remove(dpiLogPath());
        RunningProgram first;
        QVERIFY(first.start());
        QTRY_VERIFY2_WITH_TIMEOUT(first.heard(QStringLiteral("[SingleInstance] 已监听")), first.said.constData(),
                                  30000);
        QTRY_COMPARE_WITH_TIMEOUT(recordedStarts(), 1, 30000);
        const auto pid = static_cast<pid_t>(first.process.processId());
        QCOMPARE(::kill(pid, SIGSTOP), 0);

        RunningProgram second;
        QElapsedTimer waited;
        waited.start();
        QVERIFY(second.start({QStringLiteral("--panel"), QStringLiteral("monitor")},
                             {{QStringLiteral("KELVORANTH_HANDOFF_WAIT_MS"), QStringLiteral("1500")}}));
        QTRY_VERIFY2_WITH_TIMEOUT(second.heard(QStringLiteral("[SingleInstance] 本次启动不会继续")),
                                  second.said.constData(), 30000);
        QVERIFY2(waited.elapsed() >= 1500, qPrintable(QString::number(waited.elapsed())));
        QVERIFY2(second.heard(QStringLiteral("但 2 秒内没有响应")), second.said.constData());
        QVERIFY2(second.heard(QStringLiteral("程序: PID %1, ").arg(pid)), second.said.constData());
        QVERIFY(second.running());
        QCOMPARE(recordedStarts(), 1);
        second.process.kill();
        QVERIFY(second.process.waitForFinished());

        QCOMPARE(::kill(pid, SIGCONT), 0);
        const Run third = runProgram({QStringLiteral("--panel"), QStringLiteral("large-files")});
        QVERIFY2(third.exitCode == 0, third.errors.constData());
        QTRY_VERIFY2_WITH_TIMEOUT(first.heard(QStringLiteral("另一次启动请求显示主窗口 large-files")),
                                  first.said.constData(), 10000);
        QCOMPARE(recordedStarts(), 1);
#endif
    }

    // A copy of the program at another elevation (on Windows one started with the RunAsInvoker
    // compatibility layer): neither end takes the other's word, the later start says so, and
    // there is one writer.
    void otherElevationIsNotJoined_data()
    {
        QTest::addColumn<QString>("firstSwitch");
        QTest::addColumn<QString>("secondSwitch");
        QTest::newRow("unelevated copy running, elevated start") << QStringLiteral("0") << QString();
        QTest::newRow("program running, unelevated copy started") << QString() << QStringLiteral("0");
    }

    void otherElevationIsNotJoined()
    {
        if (!krtest::standin::available())
            QSKIP("starts a copy without elevation through the stand-in's switch (Wine runs every program elevated); "
                  "the comparison of tokens is table-tested in tst_channelsecurity");
        QFETCH(QString, firstSwitch);
        QFETCH(QString, secondSwitch);
        const auto environment = [](const QString &value) {
            QMap<QString, QString> given;
            if (!value.isEmpty())
                given.insert(QStringLiteral("KELVORANTH_STANDIN_ELEVATED"), value);
            return given;
        };
        QFile::remove(dpiLogPath());
        RunningProgram first;
        QVERIFY(first.start({}, environment(firstSwitch)));
        QTRY_VERIFY2_WITH_TIMEOUT(first.heard(QStringLiteral("[SingleInstance] 已监听")), first.said.constData(),
                                  30000);
        QTRY_COMPARE_WITH_TIMEOUT(recordedStarts(), 1, 30000);

        RunningProgram second;
        QVERIFY(second.start({QStringLiteral("--panel"), QStringLiteral("monitor")}, environment(secondSwitch)));
        QTRY_VERIFY2_WITH_TIMEOUT(second.heard(QStringLiteral("[SingleInstance] 本次启动不会继续")),
                                  second.said.constData(), 30000);
        QVERIFY2(second.heard(QStringLiteral("以另一个用户或另一权限级别运行")), second.said.constData());
        QVERIFY(second.running());
        // The running program turned the connection away on its side as well.
        QTRY_VERIFY2_WITH_TIMEOUT(first.heard(QStringLiteral("[SingleInstance] 拒绝请求")), first.said.constData(),
                                  10000);
        QVERIFY(!first.heard(QStringLiteral("另一次启动请求显示主窗口")));
        QCOMPARE(recordedStarts(), 1);
    }

    // A hand-off to this program at this program's standing (the test itself plays it): taken,
    // turned away, answered otherwise, not answered in time, nobody there.
    void handOffOutcomes_data()
    {
        using Outcome = SingleInstance::HandOffResult::Outcome;
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<int>("outcome");
        QTest::newRow("taken") << QStringLiteral("ok") << 10000 << int(Outcome::Delivered);
        QTest::newRow("dropped") << QStringLiteral("close") << 10000 << int(Outcome::Rejected);
        QTest::newRow("another answer") << QStringLiteral("garbage") << 10000 << int(Outcome::Rejected);
        QTest::newRow("answer cut short") << QStringLiteral("cut") << 10000 << int(Outcome::Rejected);
        QTest::newRow("no answer") << QStringLiteral("silent") << 700 << int(Outcome::NoAnswer);
        QTest::newRow("nobody there") << QString() << 700 << int(Outcome::NoListener);
    }

    void handOffOutcomes()
    {
        QFETCH(QString, answer);
        QFETCH(int, waitMs);
        QFETCH(int, outcome);
        std::unique_ptr<PlayedProgram> program;
        if (!answer.isEmpty()) {
            program = std::make_unique<PlayedProgram>(answer);
            QVERIFY(program->start());
        }
        const SingleInstance::HandOffResult result = SingleInstance::handOff(QStringLiteral("large-files"), waitMs);
        QCOMPARE(int(result.outcome), outcome);
        if (program) {
            QCOMPARE(result.pid, quint32(QCoreApplication::applicationPid()));
            QTRY_COMPARE(program->received(), SingleInstance::requestLine(QStringLiteral("large-files")));
        }
    }

    // The channel's name: one per session and user, the user only as a SID's own text.
    void channelNames_data()
    {
        QTest::addColumn<uint>("session");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("name");
        const QString sid = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001");
        QTest::newRow("console session") << 1u << sid << QStringLiteral("kelvoranth-desktop-v2-1-") + sid;
        QTest::newRow("remote session") << 3u << sid << QStringLiteral("kelvoranth-desktop-v2-3-") + sid;
        QTest::newRow("lower-case SID") << 1u << sid.toLower() << QStringLiteral("kelvoranth-desktop-v2-1-") + sid;
        QTest::newRow("user unknown") << 1u << QString() << QStringLiteral("kelvoranth-desktop-v2-1");
        QTest::newRow("not a SID") << 1u << QStringLiteral("..\\other-pipe")
                                   << QStringLiteral("kelvoranth-desktop-v2-1");
        QTest::newRow("SID with a tail") << 1u << sid + QStringLiteral("\\x")
                                         << QStringLiteral("kelvoranth-desktop-v2-1");
    }

    void channelNames()
    {
        QFETCH(uint, session);
        QFETCH(QString, user);
        QTEST(SingleInstance::channelNameFor(session, user), "name");
        // Another user of the same session has another name.
        if (!user.isEmpty() && SingleInstance::channelNameFor(session, user).size() > 24)
            QVERIFY(SingleInstance::channelNameFor(session, user) !=
                    SingleInstance::channelNameFor(session, QStringLiteral("S-1-5-21-1-2-3-1002")));
    }

    // What a start that does not go on tells the user: why, and that it ends so as not to
    // write the same data twice. Other programs' names are shown, never obeyed.
    void refusalTexts_data()
    {
        using Outcome = SingleInstance::HandOffResult::Outcome;
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("sameImage");
        QTest::addColumn<QString>("channelProblem");
        QTest::addColumn<QString>("says");
        QTest::newRow("nobody listens")
            << int(Outcome::NoListener) << false << QString()
            << QStringLiteral(
                   "但 15 秒内没有 KelvoRanth 在本地通道上应答。\n系统未能说出是哪个进程占用了它。\n\n请稍后再试。");
        QTest::newRow("nobody can listen")
            << int(Outcome::NoListener) << false << QStringLiteral("没有运行时目录")
            << QStringLiteral("\n本地通道不可用: \u2068没有运行时目录\u2069\n\n请稍后再试。");
        QTest::newRow("a stranger")
            << int(Outcome::NotThisProgram) << false << QString()
            << QStringLiteral("本地通道被另一个程序占用, 无法切换到它。\n占用通道的程序: PID 4242, \u2068");
        QTest::newRow("a copy at another elevation")
            << int(Outcome::NotThisProgram) << true << QString()
            << QStringLiteral("KelvoRanth 已在运行 (PID 4242), 但它以另一个用户或另一权限级别运行");
        QTest::newRow("turned away") << int(Outcome::Rejected) << false << QString()
                                     << QStringLiteral("正在运行的 KelvoRanth (PID 4242) 没有接受本次启动的请求。");
        QTest::newRow("no answer") << int(Outcome::NoAnswer) << false << QString()
                                   << QStringLiteral("但 15 秒内没有响应。\n程序: PID 4242, \u2068");
    }

    void refusalTexts()
    {
        QFETCH(int, outcome);
        QFETCH(bool, sameImage);
        QFETCH(QString, channelProblem);
        QFETCH(QString, says);
        SingleInstance::HandOffResult result;
        result.outcome = SingleInstance::HandOffResult::Outcome(outcome);
        result.pid = 4242;
        result.image = QStringLiteral("C:\\Users\\u\\invoice\u202Efdp.exe");
        result.sameImage = sameImage;
        const QString text = SingleInstance::handOffFailedText(result, 15000, channelProblem);
        QVERIFY2(text.contains(says), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("\n为避免两个程序同时写入同一份数据, 本次启动将退出。")),
                 qPrintable(text));
        QVERIFY(!text.contains(QChar(0x202E)));
        // The lock's own failure.
        const QString lockText = SingleInstance::lockFailedText(QStringLiteral("C:\\x\\desktop.lock 是符号链接"));
        QVERIFY(lockText.startsWith(QStringLiteral("无法锁定 KelvoRanth 的数据文件夹:\n\u2068C:")));
        QVERIFY(SingleInstance::handOffFailedText({}, 15000, {}).contains(QStringLiteral("15 秒")));
    }

    // Another process holds the data folder's lock and nothing of ours answers: the start says
    // which process holds it, as the system names it, in plain text.
    void lockHolderIsNamed()
    {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        QProcess holder;
        holder.start(krtest::helperProgram(),
                     {QStringLiteral("hold-lock"), data.filePath(SingleInstance::lockFileName())});
        QVERIFY(holder.waitForReadyRead(20000));
        QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("ready"));

        const qint64 pid = holder.processId();
        SingleInstance instance;
        const SingleInstance::Claim claim = instance.claim(data.path(), QString(), 300);
        holder.kill();
        holder.waitForFinished();
        QCOMPARE(claim.kind, SingleInstance::Claim::Kind::Refused);
        QVERIFY(!claim.lock);
        if (krtest::runningUnderWine()) {
            // Wine's Restart Manager lists no process for a file: the message says so.
            QVERIFY2(claim.message.contains(QStringLiteral("系统未能说出是哪个进程占用了它")),
                     qPrintable(claim.message));
            return;
        }
        QVERIFY2(
            claim.message.contains(QStringLiteral("占用数据文件夹锁 (desktop.lock) 的进程: PID %1, \u2068").arg(pid)),
            qPrintable(claim.message));
        QVERIFY2(claim.message.contains(QStringLiteral("结束上面的进程后再启动 KelvoRanth")),
                 qPrintable(claim.message));
    }

    // The program that holds the lock holds the data folder too: nobody moves or replaces it
    // under the lock while it runs (a later start would find a folder without a lock there and
    // write beside it), and once the program ends it is free again.
    void theLockedFolderStaysInPlace()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir top;
        QVERIFY(top.isValid());
        const QString data = top.filePath(QStringLiteral("data"));
        const std::wstring from = QDir::toNativeSeparators(data).toStdWString();
        const std::wstring to = QDir::toNativeSeparators(data + QStringLiteral(".moved")).toStdWString();
        {
            SingleInstance instance;
            SingleInstance::Claim claim = instance.claim(data, QString(), 300);
            QCOMPARE(claim.kind, SingleInstance::Claim::Kind::Run);
            QVERIFY(claim.lock && claim.folder && claim.folder->isHeld());
            QVERIFY(QFileInfo::exists(QDir(data).filePath(SingleInstance::lockFileName())));
            QVERIFY(!MoveFileExW(from.c_str(), to.c_str(), 0));
            QCOMPARE(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
            QVERIFY(!RemoveDirectoryW(from.c_str()));
            instance.close();
        }
        QVERIFY(MoveFileExW(from.c_str(), to.c_str(), 0));
    }

    // Another program of the user swaps the data folder for a link to a folder of its choosing
    // between any two system calls of the claim: the lock is never created where the link
    // leads; the claim either takes it in the data folder or is refused.
    void lockIsNeverTakenThroughASwappedLink()
    {
        KR_REQUIRE_STANDIN();
        int steps = 0;
        for (int at = 0;; ++at) {
            QTemporaryDir top;
            QVERIFY(top.isValid());
            const QString data = top.filePath(QStringLiteral("data"));
            const QString elsewhere = top.filePath(QStringLiteral("elsewhere"));
            QVERIFY(QDir().mkpath(data));
            QVERIFY(QDir().mkpath(elsewhere));
            int calls = 0;
            krtest::standin::setCallHook([&](const char *) {
                if (calls++ != at)
                    return;
                const std::wstring from = QDir::toNativeSeparators(data).toStdWString();
                const std::wstring to = QDir::toNativeSeparators(data + QStringLiteral(".moved")).toStdWString();
                if (MoveFileExW(from.c_str(), to.c_str(), 0))
                    QFile::link(elsewhere, data);
            });
            SingleInstance instance;
            SingleInstance::Claim claim = instance.claim(data, QString(), 0);
            krtest::standin::setCallHook({});
            instance.close();
            const QString context =
                QStringLiteral("swap before call %1 of %2: %3").arg(at).arg(calls).arg(claim.message);
            QVERIFY2(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     qPrintable(context));
            if (claim.kind == SingleInstance::Claim::Kind::Run)
                QVERIFY2(!QFileInfo(data).isSymLink(), qPrintable(context));
            else
                QVERIFY2(claim.message.contains(QStringLiteral("符号链接或重解析点")), qPrintable(context));
            if (calls <= at) {
                QCOMPARE(claim.kind, SingleInstance::Claim::Kind::Run);
                steps = at;
                break;
            }
        }
        QVERIFY(steps > 2);
    }

    // Another user's program (the user at the desktop, whose profile holds the data folder)
    // swaps the data folder for a link to the system folder and back in a loop, from a process
    // of its own, while starts claim the folder's lock: the lock is taken in the data folder
    // itself or the start is refused in words; nothing is made in the system folder.
    void theLockIsNeverTakenWhereAnotherUsersSwapLeads()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir top;
        QVERIFY(top.isValid());
        const QString data = top.filePath(QStringLiteral("org/data"));
        QVERIFY(QDir().mkpath(data));
        const QString system = krtest::standin::hostPath(QStringLiteral("C:\\Windows\\System32"));
        QVERIFY(QDir().mkpath(system));
        const auto systemEntries = [&system] {
            return QDir(system).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };
        const QStringList before = systemEntries();

        krtest::FolderSwapper swapper;
        QString skip;
        if (!swapper.start({{data, system}}, top.path(), &skip))
            QSKIP(qPrintable(skip));
        constexpr int kEnough = 25;
        constexpr int kMostStarts = 100000;
        int taken = 0;
        int refused = 0;
        for (int i = 0; i < kMostStarts && (taken < kEnough || refused < kEnough); ++i) {
            SingleInstance instance;
            SingleInstance::Claim claim = instance.claim(data, QString(), 0);
            instance.close();
            const QString context = QStringLiteral("start %1: %2").arg(i).arg(claim.message);
            QVERIFY2(systemEntries() == before, qPrintable(context));
            if (claim.kind == SingleInstance::Claim::Kind::Run) {
                QVERIFY2(claim.lock && claim.lock->isHeld() && claim.folder && claim.folder->isHeld(),
                         qPrintable(context));
                ++taken;
            } else {
                QCOMPARE(claim.kind, SingleInstance::Claim::Kind::Refused);
                QVERIFY2(claim.message.contains(QStringLiteral("拒绝写入 ")), qPrintable(context));
                ++refused;
            }
        }
        const qint64 swaps = swapper.stop();
        qInfo("%lld swaps; %d starts took the lock, %d were refused", static_cast<long long>(swaps), taken, refused);
        QVERIFY(swaps > 0);
        QVERIFY(taken > 0);
        QVERIFY(refused > 0);
        QCOMPARE(systemEntries(), before);
        QVERIFY(QFileInfo::exists(QDir(data).filePath(SingleInstance::lockFileName())));
    }

    // The refusal comes in a box of its own, as plain text, that a keyboard or a screen
    // reader closes; then the start ends.
    void refusalBox()
    {
        const QString message = SingleInstance::lockFailedText(QStringLiteral("<b>C:\\x\\desktop.lock</b> 是符号链接"));
        QString shownText;
        Qt::TextFormat shownFormat = Qt::AutoText;
        QString title;
        bool pressed = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->objectName() != QLatin1String("startRefusedBox"))
                return;
            poll.stop();
            shownText = box->text();
            shownFormat = box->textFormat();
            title = box->windowTitle();
            QAbstractButton *ok = box->button(QMessageBox::Ok);
            pressed = ok && krtest::pressAccessibly(ok);
        });
        poll.start(10);
        SingleInstance::showRefusal(message);
        QVERIFY(pressed);
        QCOMPARE(shownText, message);
        QCOMPARE(shownFormat, Qt::PlainText);
        QCOMPARE(title, QStringLiteral("KelvoRanth"));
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
