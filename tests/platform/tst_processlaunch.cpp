// Programs started with this program's rights, by a command line or as one of the system's
// tools, get the machine's environment and the system folder as their working folder: none of
// this process's variables (which the user's own registry variables and an unelevated parent
// choose) and not its working folder. When the system cannot make the machine's environment,
// nothing is started.
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <initializer_list>
#include <utility>

#include "platform/processlaunch.h"
#include "platform/regkey.h"
#include "platform/systemfolders.h"
#include "platform/systemprogram.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

const QString kMachineEnvironment = QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");

// This process's variables as an unelevated parent or the user's own registry may set them,
// and a working folder of the user's; all put back when the guard ends.
class PlantedEnvironment
{
public:
    explicit PlantedEnvironment(const QString &folder) : m_folder(QDir::currentPath())
    {
        const QByteArray planted = QFile::encodeName(QDir::toNativeSeparators(folder));
        for (const auto &[name, value] : std::initializer_list<std::pair<const char *, QByteArray>>{
                 {"PATH", planted + ';' + qgetenv("PATH")},
                 {"COR_ENABLE_PROFILING", "1"},
                 {"COR_PROFILER", "{01234567-89ab-cdef-0123-456789abcdef}"},
                 {"COR_PROFILER_PATH", planted + "\\profiler.dll"},
                 {"PSModulePath", planted},
                 {"KR_ONLY_IN_THIS_PROCESS", "1"}}) {
            m_saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            qputenv(name, value);
        }
        QDir::setCurrent(folder);
    }
    ~PlantedEnvironment()
    {
        for (const Saved &saved : m_saved) {
            if (saved.set)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
        QDir::setCurrent(m_folder);
    }
    static QStringList names()
    {
        return {QStringLiteral("COR_ENABLE_PROFILING"), QStringLiteral("COR_PROFILER"),
                QStringLiteral("COR_PROFILER_PATH"), QStringLiteral("PSModulePath"),
                QStringLiteral("KR_ONLY_IN_THIS_PROCESS")};
    }

private:
    struct Saved {
        const char *name;
        bool set;
        QByteArray value;
    };
    QList<Saved> m_saved;
    QString m_folder;
};

QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

class TestProcessLaunch : public QObject
{
    Q_OBJECT

private slots:
    void init() { standin::reset(); }

    void startsWithOurRightsGetTheMachinesEnvironment_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("command line") << QStringLiteral("C:\\Program Files\\Zentro\\uninstall.exe");
        QTest::newRow("system tool") << QStringLiteral("C:\\Windows\\System32\\ipconfig.exe");
    }
    void startsWithOurRightsGetTheMachinesEnvironment()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, program);
        QVERIFY(!standin::installProgram(program).isEmpty());
        // The simulated machine's own variables (never a real machine's: the test needs the
        // stand-in).
        platform::RegKey key;
        QCOMPARE(key.create(HKEY_LOCAL_MACHINE, kMachineEnvironment, KEY_ALL_ACCESS), LONG(ERROR_SUCCESS));
        QCOMPARE(key.writeExpandString(QStringLiteral("Path"), QStringLiteral("%SystemRoot%\\system32;%SystemRoot%")),
                 LONG(ERROR_SUCCESS));
        QCOMPARE(key.writeString(QStringLiteral("KR_MACHINE_VARIABLE"), QStringLiteral("machine")),
                 LONG(ERROR_SUCCESS));
        QTemporaryDir usersFolder;
        QVERIFY(usersFolder.isValid());
        {
            const PlantedEnvironment planted(usersFolder.path());
            if (program.endsWith(QLatin1String("ipconfig.exe"))) {
                QVERIFY(platform::runSystemProgram(QStringLiteral("ipconfig.exe"), {QStringLiteral("/all")}, 30000)
                            .succeeded());
            } else {
                quint32 error = 0;
                QVERIFY(platform::startCommandLine(QLatin1Char('"') + program + QStringLiteral("\" /S"), &error));
                QCOMPARE(error, quint32(ERROR_SUCCESS));
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(standin::calls(QStringLiteral("program")).size(), 1, 10000);
        const QJsonObject ran = standin::calls(QStringLiteral("program")).first();
        const QJsonObject environment = ran.value(QStringLiteral("env")).toObject();
        for (const QString &name : PlantedEnvironment::names())
            QVERIFY2(!environment.contains(name), qPrintable(name));
        const QString windows = QDir::toNativeSeparators(platform::windowsFolder());
        QCOMPARE(environment.value(QStringLiteral("Path")).toString(), QStringLiteral("%1\\system32;%1").arg(windows));
        QVERIFY(!environment.contains(QStringLiteral("PATH")));
        QCOMPARE(environment.value(QStringLiteral("KR_MACHINE_VARIABLE")).toString(), QStringLiteral("machine"));
        QCOMPARE(environment.value(QStringLiteral("SystemRoot")).toString(), windows);
        // Run with this program's rights, in the folder only administrators change.
        QVERIFY(environment.value(QStringLiteral("KELVORANTH_STANDIN_ELEVATED")).toString() != QLatin1String("0"));
        QCOMPARE(canonical(ran.value(QStringLiteral("cwd")).toString()), canonical(platform::systemFolder()));
    }

    void noMachineEnvironmentStartsNothing()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(!standin::installProgram(QStringLiteral("C:\\Program Files\\Zentro\\uninstall.exe")).isEmpty());
        QVERIFY(!standin::installProgram(QStringLiteral("C:\\Windows\\System32\\ipconfig.exe")).isEmpty());
        standin::failNext("CreateEnvironmentBlock", ERROR_NOT_ENOUGH_MEMORY, 2);
        quint32 error = 0;
        QVERIFY(!platform::startCommandLine(QStringLiteral("\"C:\\Program Files\\Zentro\\uninstall.exe\""), &error));
        QCOMPARE(error, quint32(ERROR_NOT_ENOUGH_MEMORY));
        QCOMPARE(platform::runSystemProgram(QStringLiteral("ipconfig.exe"), {}, 30000).outcome,
                 platform::SystemProgramRun::Outcome::NotStarted);
        QVERIFY(standin::calls(QStringLiteral("CreateProcessW")).isEmpty());
        QVERIFY(standin::calls(QStringLiteral("program")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestProcessLaunch)
#include "tst_processlaunch.moc"
