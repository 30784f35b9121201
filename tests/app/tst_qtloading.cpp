// What Qt loads into the programs that run elevated: nothing that their command line, their
// environment or a qt.conf beside them names. Only the arguments and variables that choose among
// what is installed stay, Qt's plugin folders are the installed ones, and the programs started
// with a library or plugin folder of the user's named do not load what is in it, which a plain Qt
// program does.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <utility>

#ifndef Q_OS_WIN
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include "platform/qtloading.h"
#include "testenv.h"
#include "xdisplay.h"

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
    // The sidecar serves its standard input until it ends; the others never read it.
    process.closeWriteChannel();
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
    // Each command line as Qt would read it: what stays and what is left out (and logged).
    void argumentsNotOnTheListAreLeftOut_data()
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
        QTest::newRow("theme options") << QStringList{"--platformtheme", "gtk3:x=1"}
                                       << QStringList{"--platformtheme", "gtk3"} << QStringList{"gtk3:x=1"};
        // A library Qt loads by its bare name, along the system's library search path.
        QTest::newRow("testability library")
            << QStringList{"-testability", "--minimized"} << QStringList{"--minimized"} << QStringList{"-testability"};
        QTest::newRow("its two-dash form")
            << QStringList{"--testability"} << QStringList{} << QStringList{"--testability"};
        // Options that choose nothing installed go too, with the value Qt would take.
        QTest::newRow("window icon, title and geometry")
            << QStringList{"-icon", "i.png", "-qwindowtitle", "t", "-qwindowgeometry", "9x9", "-title", "u"}
            << QStringList{}
            << QStringList{"-icon", "i.png", "-qwindowtitle", "t", "-qwindowgeometry", "9x9", "-title", "u"};
        QTest::newRow("display and session")
            << QStringList{"-display", ":1", "-session", "s", "-name", "n"} << QStringList{}
            << QStringList{"-display", ":1", "-session", "s", "-name", "n"};
        QTest::newRow("debugger connection with its value apart")
            << QStringList{"-qmljsdebugger", "port:1234"} << QStringList{}
            << QStringList{"-qmljsdebugger", "port:1234"};
        QTest::newRow("options no list names") << QStringList{"-sync", "--future-option", "-"} << QStringList{}
                                               << QStringList{"-sync", "--future-option", "-"};
        // Choices among what is installed, and the program's own options, stay.
        QTest::newRow("choices among installed plugins")
            << QStringList{"-style", "fusion", "-platformtheme", "gtk3", "-reverse", "--panel", "monitor"}
            << QStringList{"-style", "fusion", "-platformtheme", "gtk3", "-reverse", "--panel", "monitor"}
            << QStringList{};
        QTest::newRow("look and grabs") << QStringList{"-style=fusion", "--style=windows", "-widgetcount", "-nograb",
                                                       "-dograb"}
                                        << QStringList{"-style=fusion", "--style=windows", "-widgetcount", "-nograb",
                                                       "-dograb"}
                                        << QStringList{};
        QTest::newRow("the program's own options")
            << QStringList{"--minimized", "--shot", "a.png", "--shot-size", "1120x760", "--panel", "monitor"}
            << QStringList{"--minimized", "--shot", "a.png", "--shot-size", "1120x760", "--panel", "monitor"}
            << QStringList{};
        QTest::newRow("the program's modes") << QStringList{"--mcp-http", "8080", "--mcp-stdio"}
                                             << QStringList{"--mcp-http", "8080", "--mcp-stdio"} << QStringList{};
        // Qt reads an argument that begins with '-' as its own option wherever it stands, the
        // value of one of the program's options too.
        QTest::newRow("picture path that is an option to Qt")
            << QStringList{"--shot", "-testability", "a.png"} << QStringList{"--shot", "a.png"}
            << QStringList{"-testability"};
        QTest::newRow("picture path that is a kept option to Qt")
            << QStringList{"--shot", "-platform", "offscreen"} << QStringList{"--shot", "-platform", "offscreen"}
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
        QTest::newRow("kept option without its value")
            << QStringList{"--minimized", "-platform"} << QStringList{"--minimized", "-platform"} << QStringList{};
    }
    void argumentsNotOnTheListAreLeftOut()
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

    void variablesLeftOut_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("dropped");
        const QByteArray droppedEverywhere[] = {
            "QT_PLUGIN_PATH",
            "QT_QPA_PLATFORM_PLUGIN_PATH",
            "QT_QPA_GENERIC_PLUGINS",
            "QT_QPA_FONTDIR",
            "QT_OPENGL_DLL",
            "QT_LOAD_TESTABILITY",
            "QT_WIDGETS_RHI",
            "QT_WIDGETS_RHI_BACKEND",
            "QT_VULKAN_LIB",
            "QT_OPENGL",
            "QT_XCB_GL_INTEGRATION",
            "QT_QUICK_BACKEND",
            "QT_QPA_EGLFS_INTEGRATION",
            "QT_XKB_CONFIG_ROOT",
            "QT_LOGGING_CONF",
            "QT_MESSAGE_PATTERN",
            "QT_FATAL_WARNINGS",
            "QT_A_FUTURE_VARIABLE",
            "QSG_RHI_BACKEND",
            "QML_IMPORT_PATH",
            "QML2_IMPORT_PATH",
            "QV4_FORCE_INTERPRETER",
            "OPENSSL_CONF",
            "OPENSSL_MODULES",
            "OPENSSL_ENGINES",
            // Windows reads names without case.
            "qt_plugin_path",
            "Qt_Load_Testability",
        };
        for (const QByteArray &name : droppedEverywhere)
            QTest::newRow(name.constData()) << name << true;
        const QByteArray kept[] = {
            "QT_QPA_PLATFORM",
            "QT_QPA_PLATFORMTHEME",
            "QT_STYLE_OVERRIDE",
            "QT_IM_MODULE",
            "QT_ACCESSIBILITY",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
            "QT_SCALE_FACTOR",
            "QT_SCREEN_SCALE_FACTORS",
            "QT_ENABLE_HIGHDPI_SCALING",
            "QT_SCALE_FACTOR_ROUNDING_POLICY",
            "QT_AUTO_SCREEN_SCALE_FACTOR",
            "QT_FONT_DPI",
            "QT_LOGGING_RULES",
            "QT_FORCE_STDERR_LOGGING",
            "QT_ASSUME_STDERR_HAS_CONSOLE",
            "QT_DEBUG_PLUGINS",
            "qt_qpa_platform",
            // No family of Qt's.
            "PATH",
            "HOME",
            "QTEST_FUNCTION_TIMEOUT",
            "KR_QT_PROBE_MARKERS",
            "DISPLAY",
            "LANG",
        };
        for (const QByteArray &name : kept)
            QTest::newRow(name.constData()) << name << false;
        // The libraries the gtk3 theme brings in on Linux load modules their variables name.
        const QByteArray ofGtk[] = {
            "GTK_MODULES",       "GTK3_MODULES",           "GTK_PATH",          "GTK_IM_MODULE_FILE",
            "GTK_EXE_PREFIX",    "GDK_PIXBUF_MODULE_FILE", "GIO_EXTRA_MODULES", "GIO_MODULE_DIR",
            "GSETTINGS_BACKEND", "FONTCONFIG_FILE",        "FONTCONFIG_PATH",   "GCONV_PATH",
        };
#ifdef Q_OS_WIN
        const bool droppedHere = false;
#else
        const bool droppedHere = true;
#endif
        for (const QByteArray &name : ofGtk)
            QTest::newRow(name.constData()) << name << droppedHere;
    }
    void variablesLeftOut()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, dropped);
        QCOMPARE(platform::isDroppedVariable(name), dropped);
    }

    // The qt.conf Qt reads first, as Qt reads it: every path as given, the plugins in the pinned
    // folder, a comma, a quote or a backslash in a folder's name kept.
    void pinnedQtConfKeepsThePaths()
    {
        const QString odd = QStringLiteral("C:/Qt, 6/a\"b\\c");
        const QByteArray text =
            platform::pinnedQtConf({{"Prefix", QStringLiteral("/usr")}, {"Translations", odd}, {"Examples", QString()}},
                                   QStringLiteral("/opt/kr, x/bin"));
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString path = work.filePath(QStringLiteral("qt.conf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        file.close();
        QSettings conf(path, QSettings::IniFormat);
        conf.beginGroup(QStringLiteral("Paths"));
        QCOMPARE(conf.childKeys(), (QStringList{"Plugins", "Prefix", "Translations"}));
        QCOMPARE(conf.value(QStringLiteral("Prefix")), QVariant(QStringLiteral("/usr")));
        QCOMPARE(conf.value(QStringLiteral("Translations")), QVariant(odd));
        QCOMPARE(conf.value(QStringLiteral("Plugins")), QVariant(QStringLiteral("/opt/kr, x/bin")));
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
    // loads it (so the way works), the desktop program does not, and still takes its picture, and
    // the sidecar does not either and says in its log what it left out.
    void programsLoadNothingNamed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Variables>("variables");
        QTest::addColumn<QStringList>("loaded"); // by the plain program
        QTest::addColumn<QString>("logged");     // by the programs
        QTest::addColumn<bool>("draws");         // the desktop program, having left it out
        const QString probes = QStringLiteral(KR_QT_PROBE_DIR);
        const QString platforms = QStringLiteral(KR_QT_PROBE_PLATFORMS_DIR);
        QTest::newRow("QT_PLUGIN_PATH") << QStringList{} << Variables{{"QT_PLUGIN_PATH", probes}}
                                        << QStringList{"iconengines", "imageformats"} << "QT_PLUGIN_PATH" << true;
        // A platform plugin folder adds platforms to the installed ones: the probe's is named
        // first, and the installed one after it draws.
        const QString probeFirst = QStringLiteral("krprobe;offscreen");
        QTest::newRow("QT_QPA_PLATFORM_PLUGIN_PATH")
            << QStringList{} << Variables{{"QT_QPA_PLATFORM_PLUGIN_PATH", platforms}, {"QT_QPA_PLATFORM", probeFirst}}
            << QStringList{"platforms"} << "QT_QPA_PLATFORM_PLUGIN_PATH" << true;
        QTest::newRow("-platformpluginpath")
            << QStringList{"-platformpluginpath", platforms, "-platform", probeFirst} << Variables{}
            << QStringList{"platforms"} << "-platformpluginpath" << true;
        // Qt loads "qttestability" by its bare name, from a folder on the library search path the
        // user's own environment may hold.
        const QString testability = QStringLiteral(KR_QT_PROBE_TESTABILITY_DIR);
#ifdef Q_OS_WIN
        const Variables searchPath{
            { "PATH",
              QDir::toNativeSeparators(testability) + QLatin1Char(';') + qEnvironmentVariable("PATH") }};
#else
        const Variables searchPath{{"LD_LIBRARY_PATH", testability}};
#endif
        Variables loadTestability = searchPath;
        loadTestability.insert(QStringLiteral("QT_LOAD_TESTABILITY"), QStringLiteral("1"));
        QTest::newRow("QT_LOAD_TESTABILITY")
            << QStringList{} << loadTestability << QStringList{"testability"} << "QT_LOAD_TESTABILITY" << true;
        QTest::newRow("-testability") << QStringList{"-testability"} << searchPath << QStringList{"testability"}
                                      << "-testability" << true;
#ifndef Q_OS_WIN
        // Widgets drawn through Vulkan, with the Vulkan loader a library the variable names, on a
        // display (the offscreen platform draws no window through Vulkan). The Qt of the Windows
        // build has no Vulkan.
        const Variables vulkan{{"QT_WIDGETS_RHI", "1"},
                               {"QT_WIDGETS_RHI_BACKEND", "vulkan"},
                               {"QT_VULKAN_LIB", QStringLiteral(KR_QT_PROBE_VULKAN_LIB)},
                               { "QT_QPA_PLATFORM",
                                 "xcb" }};
        QTest::newRow("QT_WIDGETS_RHI with QT_VULKAN_LIB")
            << QStringList{} << vulkan << QStringList{"vulkan"} << "QT_VULKAN_LIB" << true;
        // The gtk3 platform theme, a choice among the installed ones, starts GTK, which loads the
        // modules GTK_MODULES names. Without a display GTK then ends the program, whatever it loaded.
        QTest::newRow("GTK_MODULES") << QStringList{}
                                     << Variables{{"QT_QPA_PLATFORMTHEME", "gtk3"},
                                                  { "GTK_MODULES",
                                                    QStringLiteral(KR_QT_PROBE_GTK_MODULE) }}
                                     << QStringList{"gtkmodule"} << "GTK_MODULES" << false;
#endif
    }
    void programsLoadNothingNamed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Variables, variables);
        QFETCH(QStringList, loaded);
        QFETCH(QString, logged);
        QFETCH(bool, draws);
#ifndef Q_OS_WIN
        std::unique_ptr<krtest::XDisplay> display;
        if (variables.value(QStringLiteral("QT_QPA_PLATFORM")) == QLatin1String("xcb")) {
            display = std::make_unique<krtest::XDisplay>(krtest::XDisplay::Options{false, false});
            if (!display->start())
                QSKIP(qPrintable(display->unavailable()));
            variables.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display->display()));
        }
#endif
        if (variables.contains(QStringLiteral("GTK_MODULES")) &&
            QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platformthemes"))
                .entryList({QStringLiteral("*gtk3*")})
                .isEmpty())
            QSKIP("the gtk3 platform theme is not installed");
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString svg = work.filePath(QStringLiteral("icon.svg"));
        QFile file(svg);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kSvg) > 0);
        file.close();
        for (const char *folder : {"plain", "desktop", "sidecar"})
            QVERIFY(QDir(work.path()).mkdir(QLatin1String(folder)));
        const auto markedIn = [&](const char *folder) {
            Variables marked = variables;
            marked.insert(QStringLiteral("KR_QT_PROBE_MARKERS"), work.filePath(QLatin1String(folder)));
            return marked;
        };

        // Only what it loads counts: with a Vulkan loader that is none, it may not get far.
        const Run plain =
            runToEnd(QStringLiteral(KR_QT_PLAIN_HOST),
                     arguments + QStringList{svg, work.filePath(QStringLiteral("plain.png"))}, markedIn("plain"));
        QVERIFY2(markersIn(work.filePath(QStringLiteral("plain"))) == loaded, plain.errors.constData());

        const QString shot = work.filePath(QStringLiteral("desktop.png"));
        const Run desktop = runToEnd(QStringLiteral(KR_MAIN_PROGRAM),
                                     arguments + QStringList{QStringLiteral("--shot"), shot}, markedIn("desktop"));
        QVERIFY2(!draws || desktop.exitCode == 0, desktop.errors.constData());
        QCOMPARE(markersIn(work.filePath(QStringLiteral("desktop"))), QStringList());
        QVERIFY(!draws || QImage(shot).width() > 0);
        // Said in the log, never to the user.
        QVERIFY2(desktop.errors.contains("[QtLoading]") && desktop.errors.contains(logged.toUtf8()),
                 desktop.errors.constData());

        const Run sidecar = runToEnd(QStringLiteral(KR_SIDECAR_PROGRAM), arguments, markedIn("sidecar"));
        QVERIFY2(sidecar.exitCode == 0, sidecar.errors.constData());
        QCOMPARE(markersIn(work.filePath(QStringLiteral("sidecar"))), QStringList());
        QVERIFY2(sidecar.errors.contains("[QtLoading]") && sidecar.errors.contains(logged.toUtf8()),
                 sidecar.errors.constData());
    }

    // Qt reads its logging variables at the first message: that a warning ends the program, the
    // form of each line, a rules file to read. Each is gone before the programs say anything, so
    // the desktop program still takes its picture and the sidecar still serves, no line takes the
    // form asked for and the file is never opened; the log says what was left out.
    void loggingVariablesGoneBeforeTheFirstMessage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value"); // "<file>": a rules file's path
        QTest::newRow("QT_FATAL_WARNINGS") << "QT_FATAL_WARNINGS"
                                           << "1";
        QTest::newRow("QT_FATAL_CRITICALS") << "QT_FATAL_CRITICALS"
                                            << "1";
        QTest::newRow("QT_MESSAGE_PATTERN") << "QT_MESSAGE_PATTERN"
                                            << "KRPATTERN %{type} %{message}";
        QTest::newRow("QT_LOGGING_CONF") << "QT_LOGGING_CONF"
                                         << "<file>";
    }
    void loggingVariablesGoneBeforeTheFirstMessage()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        if (value == QLatin1String("<file>")) {
            value = work.filePath(QStringLiteral("rules.ini"));
            QFile rules(value);
            QVERIFY(rules.open(QIODevice::WriteOnly) && rules.write("[Rules]\n*.debug=true\n") > 0);
        }
#ifndef Q_OS_WIN
        OpenCount opens(value);
        QVERIFY(value != work.filePath(QStringLiteral("rules.ini")) || opens.watching());
#endif
        const Variables variables{{name, value}};
        const QString shot = work.filePath(QStringLiteral("desktop.png"));
        const Run desktop = runToEnd(QStringLiteral(KR_MAIN_PROGRAM), {QStringLiteral("--shot"), shot}, variables);
        const Run sidecar = runToEnd(QStringLiteral(KR_SIDECAR_PROGRAM), {}, variables);
        for (const Run &run : {desktop, sidecar}) {
            QVERIFY2(run.exitCode == 0, run.errors.constData());
            // Tag and name only: under Wine the log's code page may have no Chinese.
            QVERIFY2(run.errors.contains("[QtLoading] ") && run.errors.contains(name.toUtf8()), run.errors.constData());
            QVERIFY2(!run.errors.contains("KRPATTERN"), run.errors.constData());
        }
        QVERIFY(QImage(shot).width() > 0);
#ifndef Q_OS_WIN
        if (name == QLatin1String("QT_LOGGING_CONF"))
            QCOMPARE(opens.opens(), 0);
#endif
    }

    // A qt.conf beside the program naming a plugin folder: the plain program, copied beside it,
    // loads the plugins in that folder; the desktop program, copied there too, does not.
    void qtConfBesideTheProgramAddsNoPluginFolder()
    {
#ifdef Q_OS_WIN
        QSKIP("a copy of the program finds the Qt libraries only beside the program they were deployed with");
#else
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QDir folder(work.path());
        QVERIFY(folder.mkdir(QStringLiteral("bin")) && folder.mkdir(QStringLiteral("plain")) &&
                folder.mkdir(QStringLiteral("desktop")));
        const QString plainCopy = work.filePath(QStringLiteral("bin/kr-qtplainhost"));
        const QString desktopCopy = work.filePath(QStringLiteral("bin/kelvo-ranth"));
        QVERIFY(QFile::copy(QStringLiteral(KR_QT_PLAIN_HOST), plainCopy));
        QVERIFY(QFile::copy(QStringLiteral(KR_MAIN_PROGRAM), desktopCopy));
        // The folder the qt.conf names holds the probes and the installed platform plugins, the
        // probe's named first: without a platform that draws the plain program would not start.
        const QString plugins = work.filePath(QStringLiteral("plugins"));
        QVERIFY(QDir().mkpath(plugins + QStringLiteral("/platforms")));
        for (const char *kind : {"iconengines", "imageformats"})
            QVERIFY(QFile::link(QStringLiteral(KR_QT_PROBE_DIR "/") + QLatin1String(kind),
                                plugins + QLatin1Char('/') + QLatin1String(kind)));
        const QString installedPlatforms = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
        for (const QString &platformFolder : {installedPlatforms, QStringLiteral(KR_QT_PROBE_PLATFORMS_DIR)}) {
            for (const QString &name : QDir(platformFolder).entryList(QDir::Files))
                QVERIFY(QFile::link(platformFolder + QLatin1Char('/') + name,
                                    plugins + QStringLiteral("/platforms/") + name));
        }
        QFile conf(work.filePath(QStringLiteral("bin/qt.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly) && conf.write("[Paths]\nPlugins=" + plugins.toUtf8() + '\n') > 0);
        conf.close();
        const Variables probeFirst{{"QT_QPA_PLATFORM", "krprobe;offscreen"}};
        const QString svg = work.filePath(QStringLiteral("icon.svg"));
        QFile file(svg);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kSvg) > 0);
        file.close();

        Variables plainVariables = probeFirst;
        plainVariables.insert(QStringLiteral("KR_QT_PROBE_MARKERS"), work.filePath(QStringLiteral("plain")));
        const Run plain = runToEnd(plainCopy, {svg, work.filePath(QStringLiteral("plain.png"))}, plainVariables);
        QVERIFY2(plain.exitCode == 0, plain.errors.constData());
        QCOMPARE(markersIn(work.filePath(QStringLiteral("plain"))),
                 (QStringList{"iconengines", "imageformats", "platforms"}));

        // Neither the plugins loaded while the application object is made (the platform) nor
        // those loaded later (images, icons) come from the folder.
        Variables desktopVariables = probeFirst;
        desktopVariables.insert(QStringLiteral("KR_QT_PROBE_MARKERS"), work.filePath(QStringLiteral("desktop")));
        const QString shot = work.filePath(QStringLiteral("desktop.png"));
        const Run desktop = runToEnd(desktopCopy, {QStringLiteral("--shot"), shot}, desktopVariables);
        QVERIFY2(desktop.exitCode == 0, desktop.errors.constData());
        QCOMPARE(markersIn(work.filePath(QStringLiteral("desktop"))), QStringList());
        QVERIFY(QImage(shot).width() > 0);
#endif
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
