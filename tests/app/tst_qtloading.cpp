// What Qt loads into the programs that run elevated: nothing that their command line or their
// environment names. The arguments and variables that would make Qt load code or read a file are
// left out, Qt's plugin folders are the installed ones, and the desktop program started with a
// plugin folder of the user's does not load the plugins in it, which a plain Qt program does.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

#ifndef Q_OS_WIN
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include "platform/qtloading.h"
#include "testenv.h"

using namespace kelvoranth;

namespace {

using Variables = QMap<QString, QString>;

QList<QByteArray> bytes(const QStringList &texts)
{
    QList<QByteArray> list;
    for (const QString &text : texts)
        list.append(text.toUtf8());
    return list;
}

struct Run {
    int exitCode = -1;
    QByteArray errors;
};

// Runs `program` to its end with `variables` set over the test's own environment.
Run runToEnd(const QString &program, const QStringList &arguments, const Variables &variables)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = variables.begin(); it != variables.end(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run run;
    if (!process.waitForFinished(120000)) {
        run.errors = "still running after 120 s: " + process.readAllStandardError();
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = process.readAllStandardError();
    return run;
}

QStringList markersIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

const char kSvg[] = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                    "<rect width=\"16\" height=\"16\" fill=\"#2060c0\"/></svg>";

#ifndef Q_OS_WIN
// Counts the times a file is opened from now on, by any process ("inotify", IN_OPEN): the
// events wait in the queue until read.
class OpenCount
{
public:
    explicit OpenCount(const QString &path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          m_watch(m_fd < 0 ? -1 : inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN))
    {}
    ~OpenCount()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool watching() const { return m_watch >= 0; }
    int opens()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof(buffer));
            if (got <= 0)
                return m_opens;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->mask & IN_OPEN)
                    ++m_opens;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd = -1;
    int m_watch = -1;
    int m_opens = 0;
};
#endif

} // namespace

class TestQtLoading : public QObject
{
    Q_OBJECT

private slots:
    void argumentsThatLoadOrReadAreLeftOut_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("ignored");
        QTest::newRow("platform plugin folder")
            << QStringList{"-platformpluginpath", "/home/u/p", "--shot", "a.png"} << QStringList{"--shot", "a.png"}
            << QStringList{"-platformpluginpath", "/home/u/p"};
        QTest::newRow("its two-dash form") << QStringList{"--platformpluginpath", "/home/u/p"} << QStringList{}
                                           << QStringList{"--platformpluginpath", "/home/u/p"};
        QTest::newRow("style sheet file") << QStringList{"--minimized", "-stylesheet", "s.qss"}
                                          << QStringList{"--minimized"} << QStringList{"-stylesheet", "s.qss"};
        QTest::newRow("style sheet file in one argument")
            << QStringList{"-stylesheet=s.qss", "--stylesheet=t.qss"} << QStringList{}
            << QStringList{"-stylesheet=s.qss", "--stylesheet=t.qss"};
        QTest::newRow("window icon file")
            << QStringList{"-qwindowicon", "i.png"} << QStringList{} << QStringList{"-qwindowicon", "i.png"};
        QTest::newRow("input plugin taking a port") << QStringList{"-plugin", "tuiotouch:udp=3333"} << QStringList{}
                                                    << QStringList{"-plugin", "tuiotouch:udp=3333"};
        QTest::newRow("debugger connection") << QStringList{"-qmljsdebugger=port:1234,block"} << QStringList{}
                                             << QStringList{"-qmljsdebugger=port:1234,block"};
        QTest::newRow("platform options naming a file")
            << QStringList{"-platform", "offscreen:configfile=/home/u/s.json;minimal"}
            << QStringList{"-platform", "offscreen;minimal"}
            << QStringList{"offscreen:configfile=/home/u/s.json;minimal"};
        QTest::newRow("platform name") << QStringList{"--platform", "offscreen"}
                                       << QStringList{"--platform", "offscreen"} << QStringList{};
        // Choices among what is installed, and the program's own options, stay.
        QTest::newRow("choices among installed plugins")
            << QStringList{"-style", "fusion", "-platformtheme", "gtk3", "-reverse", "--panel", "monitor"}
            << QStringList{"-style", "fusion", "-platformtheme", "gtk3", "-reverse", "--panel", "monitor"}
            << QStringList{};
        QTest::newRow("text that only looks like an option")
            << QStringList{"--shot", "x-stylesheet=y.png"} << QStringList{"--shot", "x-stylesheet=y.png"}
            << QStringList{};
        // Qt takes the argument after its option whatever it looks like, and so does the check.
        QTest::newRow("value that looks like an option")
            << QStringList{"-stylesheet", "--minimized", "--panel", "monitor"} << QStringList{"--panel", "monitor"}
            << QStringList{"-stylesheet", "--minimized"};
        QTest::newRow("option without its value")
            << QStringList{"--panel", "-stylesheet"} << QStringList{"--panel"} << QStringList{"-stylesheet"};
    }
    void argumentsThatLoadOrReadAreLeftOut()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, ignored);
        const platform::QtArguments checked = platform::checkQtArguments(bytes(arguments));
        QCOMPARE(checked.kept, bytes(kept));
        QCOMPARE(checked.ignored, bytes(ignored));

        // The same in place on a command line, whose program name stays.
        QList<QByteArray> storage = bytes(QStringList{QStringLiteral("kelvo-ranth")} + arguments);
        QList<char *> argv;
        for (QByteArray &argument : storage)
            argv.append(argument.data());
        argv.append(nullptr);
        int argc = int(storage.size());
        platform::restrictQtLoading(argc, argv.data());
        QList<QByteArray> left;
        for (int i = 0; i < argc; ++i)
            left.append(QByteArray(argv.at(i)));
        QCOMPARE(left, bytes(QStringList{QStringLiteral("kelvo-ranth")} + kept));
        QCOMPARE(argv.at(argc), nullptr);
    }

    void platformNamesOnly_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("names");
        QTest::newRow("unset") << QByteArray() << QByteArray();
        QTest::newRow("a name") << QByteArray("offscreen") << QByteArray("offscreen");
        QTest::newRow("a name with options")
            << QByteArray("windows:fontengine=freetype,darkmode=2") << QByteArray("windows");
        QTest::newRow("a list") << QByteArray("wayland:x=1;xcb;offscreen:configfile=/home/u/s.json")
                                << QByteArray("wayland;xcb;offscreen");
    }
    void platformNamesOnly()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, names);
        QCOMPARE(platform::platformNamesOnly(value), names);
    }

    void pluginFoldersAreTheInstalledOnes_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("qtLibrary");
        QTest::addColumn<QString>("qtPlugins");
        QTest::addColumn<QStringList>("folders");
        QTest::newRow("Qt of the system (Linux)")
            << "/opt/kr/bin"
            << "/usr/lib/x86_64-linux-gnu"
            << "/usr/lib/x86_64-linux-gnu/qt6/plugins"
            << QStringList{"/usr/lib/x86_64-linux-gnu/qt6/plugins", "/opt/kr/bin"};
        QTest::newRow("Qt installed apart (Windows)")
            << "C:/Program Files/KelvoRanth"
            << "C:/Qt/6.4.2/mingw/bin"
            << "C:/Qt/6.4.2/mingw/plugins" << QStringList{"C:/Qt/6.4.2/mingw/plugins", "C:/Program Files/KelvoRanth"};
        QTest::newRow("Qt beside the program, plugins beside it")
            << "C:/Program Files/KelvoRanth"
            << "C:/Program Files/KelvoRanth"
            << "C:/Program Files/KelvoRanth/plugins"
            << QStringList{"C:/Program Files/KelvoRanth/plugins", "C:/Program Files/KelvoRanth"};
        // The folder above the program's is not the program's: a user may create C:\plugins.
        QTest::newRow("Qt beside the program, plugin folder above it") << "C:/KelvoRanth"
                                                                       << "C:/KelvoRanth"
                                                                       << "C:/plugins" << QStringList{"C:/KelvoRanth"};
        QTest::newRow("plugin folder fixed where Qt was built")
            << "C:/Program Files/KelvoRanth"
            << "C:/Program Files/KelvoRanth"
            << "C:/Qt/6.4.2/mingw/plugins" << QStringList{"C:/Program Files/KelvoRanth"};
        QTest::newRow("letters in another case are the same folder")
            << "C:/Program Files/KelvoRanth"
            << "c:/program files/kelvoranth"
            << "C:/plugins" << QStringList{"C:/Program Files/KelvoRanth"};
        QTest::newRow("plugin folder outside Qt's installation") << "/opt/kr/bin"
                                                                 << "/usr/lib/x86_64-linux-gnu"
                                                                 << "/home/u/plugins" << QStringList{"/opt/kr/bin"};
        QTest::newRow("a name that only begins like Qt's installation")
            << "/opt/kr/bin"
            << "/usr/lib/x86_64-linux-gnu"
            << "/usr/lib-u/plugins" << QStringList{"/opt/kr/bin"};
        QTest::newRow("Qt's plugin folder unknown")
            << "/opt/kr/bin"
            << "/usr/lib/x86_64-linux-gnu" << QString() << QStringList{"/opt/kr/bin"};
    }
    void pluginFoldersAreTheInstalledOnes()
    {
        QFETCH(QString, program);
        QFETCH(QString, qtLibrary);
        QFETCH(QString, qtPlugins);
        QFETCH(QStringList, folders);
        QCOMPARE(platform::qtPluginFolders(program, qtLibrary, qtPlugins), folders);
    }

    // This test's own start: its folders are found, and Qt's own plugin folder (the system's on
    // Linux, the Qt tree's under Wine) is one of them.
    void foldersOfThisProgram()
    {
        const QString program = platform::runningProgramFolder();
        QCOMPARE(program, QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
        const QString qtLibrary = platform::qtCoreLibraryFolder();
        QVERIFY(!qtLibrary.isEmpty());
        const QString qtPlugins = QFileInfo(QLibraryInfo::path(QLibraryInfo::PluginsPath)).canonicalFilePath();
        QVERIFY(QFileInfo(qtPlugins + QStringLiteral("/platforms")).isDir());
        QVERIFY(platform::qtPluginFolders(program, qtLibrary, qtPlugins).contains(qtPlugins));
    }

    // Each row is a way a user's process may name code for Qt to load: the plain Qt program
    // loads it (so the way works), the desktop program does not, and still takes its picture.
    void desktopProgramLoadsNothingNamed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Variables>("variables");
        QTest::addColumn<QStringList>("loaded"); // by the plain program
        const QString probes = QStringLiteral(KR_QT_PROBE_DIR);
        const QString platforms = QStringLiteral(KR_QT_PROBE_PLATFORMS_DIR);
        QTest::newRow("QT_PLUGIN_PATH") << QStringList{} << Variables{{"QT_PLUGIN_PATH", probes}}
                                        << QStringList{"iconengines", "imageformats"};
        // A platform plugin folder adds platforms to the installed ones: the probe's is named
        // first, and the installed one after it draws.
        const QString probeFirst = QStringLiteral("krprobe;offscreen");
        QTest::newRow("QT_QPA_PLATFORM_PLUGIN_PATH")
            << QStringList{} << Variables{{"QT_QPA_PLATFORM_PLUGIN_PATH", platforms}, {"QT_QPA_PLATFORM", probeFirst}}
            << QStringList{"platforms"};
        QTest::newRow("-platformpluginpath") << QStringList{"-platformpluginpath", platforms, "-platform", probeFirst}
                                             << Variables{} << QStringList{"platforms"};
    }
    void desktopProgramLoadsNothingNamed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Variables, variables);
        QFETCH(QStringList, loaded);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString svg = work.filePath(QStringLiteral("icon.svg"));
        QFile file(svg);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kSvg) > 0);
        file.close();
        QVERIFY(QDir(work.path()).mkdir(QStringLiteral("plain")) && QDir(work.path()).mkdir(QStringLiteral("desktop")));

        Variables plainVariables = variables;
        plainVariables.insert(QStringLiteral("KR_QT_PROBE_MARKERS"), work.filePath(QStringLiteral("plain")));
        const Run plain =
            runToEnd(QStringLiteral(KR_QT_PLAIN_HOST),
                     arguments + QStringList{svg, work.filePath(QStringLiteral("plain.png"))}, plainVariables);
        QVERIFY2(plain.exitCode == 0, plain.errors.constData());
        QCOMPARE(markersIn(work.filePath(QStringLiteral("plain"))), loaded);

        Variables desktopVariables = variables;
        desktopVariables.insert(QStringLiteral("KR_QT_PROBE_MARKERS"), work.filePath(QStringLiteral("desktop")));
        const QString shot = work.filePath(QStringLiteral("desktop.png"));
        const Run desktop = runToEnd(QStringLiteral(KR_MAIN_PROGRAM),
                                     arguments + QStringList{QStringLiteral("--shot"), shot}, desktopVariables);
        QVERIFY2(desktop.exitCode == 0, desktop.errors.constData());
        QCOMPARE(markersIn(work.filePath(QStringLiteral("desktop"))), QStringList());
        QVERIFY(QImage(shot).width() > 0);
        // Said in the log, never to the user.
        QVERIFY2(desktop.errors.contains("[QtLoading]"), desktop.errors.constData());
    }

    // A style sheet file on the command line: the plain program reads it, the desktop program
    // never opens it.
    void desktopProgramReadsNoStyleSheetNamed()
    {
#ifdef Q_OS_WIN
        QSKIP("the opens of a file are counted through Linux's inotify");
#else
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString sheet = work.filePath(QStringLiteral("user.qss"));
        const QString svg = work.filePath(QStringLiteral("icon.svg"));
        for (const auto &[path, text] :
             {std::pair{sheet, QByteArray("* { background: #ff00ff; }")}, std::pair{svg, QByteArray(kSvg)}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) > 0);
        }
        OpenCount plainOpens(sheet);
        QVERIFY(plainOpens.watching());
        const Run plain =
            runToEnd(QStringLiteral(KR_QT_PLAIN_HOST),
                     {QStringLiteral("-stylesheet"), sheet, svg, work.filePath(QStringLiteral("plain.png"))}, {});
        QVERIFY2(plain.exitCode == 0, plain.errors.constData());
        QVERIFY(plainOpens.opens() > 0);

        OpenCount desktopOpens(sheet);
        const Run desktop = runToEnd(
            QStringLiteral(KR_MAIN_PROGRAM),
            {QStringLiteral("-stylesheet"), sheet, QStringLiteral("--shot"), work.filePath(QStringLiteral("d.png"))},
            {});
        QVERIFY2(desktop.exitCode == 0, desktop.errors.constData());
        QCOMPARE(desktopOpens.opens(), 0);
#endif
    }
};

QTEST_GUILESS_MAIN(TestQtLoading)
#include "tst_qtloading.moc"
