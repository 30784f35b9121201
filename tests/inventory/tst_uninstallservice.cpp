// Installed programs: the size text, the filters and value conversions of the three
// Uninstall roots, and the uninstaller start, which must hand the exact command line to
// the system's process creation (no shell), pin system programs to the system folder, start
// the machine's entries with the machine's environment in the system folder and the user's own
// entries without administrator rights.
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "base/singleton.h"
#include "inventory/uninstalllaunch.h"
#include "inventory/uninstallservice.h"
#include "platform/commandlineprogram.h"
#include "platform/regkey.h"
#include "platform/systemfolders.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;
namespace standin = krtest::standin;
using platform::RegKey;

namespace {

const QString kUninstall = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString kUninstallWow = QStringLiteral("Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall");

UninstallService &service()
{
    return Singleton<UninstallService>::instance();
}

// A value of a test entry: text unless it is a number (DWORD) or raw bytes with a type.
struct Raw {
    DWORD type;
    QByteArray bytes;
};
using Values = QList<QPair<QString, QVariant>>;

void putEntry(HKEY hive, const QString &root, const QString &key, const Values &values)
{
    RegKey entry;
    QCOMPARE(entry.create(hive, root + QLatin1Char('\\') + key, KEY_ALL_ACCESS, RegKey::View::Registry64),
             LONG(ERROR_SUCCESS));
    for (const auto &value : values) {
        LONG status = ERROR_INVALID_FUNCTION;
        if (value.second.typeId() == QMetaType::UInt)
            status = entry.writeDword(value.first, value.second.toUInt());
        else if (value.second.typeId() == qMetaTypeId<Raw>())
            status = entry.writeBinary(value.first, value.second.value<Raw>().bytes, value.second.value<Raw>().type);
        else
            status = entry.writeString(value.first, value.second.toString());
        QCOMPARE(status, LONG(ERROR_SUCCESS));
    }
}

void clearRoot(HKEY hive, const QString &root)
{
    RegKey key;
    if (key.open(hive, root, KEY_ALL_ACCESS, RegKey::View::Registry64) == ERROR_SUCCESS)
        key.deleteTree(QString());
}

QStringList namesOf(const QList<UninstallEntry> &entries)
{
    QStringList names;
    for (const UninstallEntry &entry : entries)
        names.append(entry.displayName);
    return names;
}

const UninstallEntry *find(const QList<UninstallEntry> &entries, const QString &keyName, UninstallSource source)
{
    for (const UninstallEntry &entry : entries)
        if (entry.keyName == keyName && entry.source == source)
            return &entry;
    return nullptr;
}

UninstallEntry entryWith(const QString &uninstallString, UninstallSource source = UninstallSource::LocalMachine)
{
    UninstallEntry entry;
    entry.source = source;
    entry.keyName = QStringLiteral("Test");
    entry.displayName = QStringLiteral("测试程序");
    entry.uninstallString = uninstallString;
    return entry;
}

} // namespace

Q_DECLARE_METATYPE(Raw)

class TestUninstallService : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        clearRoot(HKEY_LOCAL_MACHINE, kUninstall);
        clearRoot(HKEY_LOCAL_MACHINE, kUninstallWow);
        clearRoot(HKEY_CURRENT_USER, kUninstall);
        standin::clearCalls();
        standin::clearFaults();
    }

    void cleanupTestCase() { init(); }

    void sizeDisplay_data()
    {
        QTest::addColumn<qint64>("kb");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown") << qint64(0) << "—";
        QTest::newRow("negative") << qint64(-5) << "—";
        QTest::newRow("1 KB") << qint64(1) << "0.0 MB";
        QTest::newRow("50 MB") << qint64(51200) << "50.0 MB";
        QTest::newRow("just under 100 MB") << qint64(102348) << "99.9 MB";
        QTest::newRow("100 MB") << qint64(102400) << "100 MB";
        QTest::newRow("1023 MB") << qint64(1047552) << "1023 MB";
        QTest::newRow("1024 MB") << qint64(1048576) << "1.00 GB";
        QTest::newRow("5.2 GB") << qint64(5452595) << "5.20 GB";
    }

    void sizeDisplay()
    {
        QFETCH(qint64, kb);
        QFETCH(QString, text);
        UninstallEntry entry;
        entry.estimatedSizeKB = kb;
        QCOMPARE(entry.sizeDisplay(), text);
    }

    void listingAppliesEveryFilter()
    {
        const Values plain = {{QStringLiteral("UninstallString"), QStringLiteral("\"C:\\x\\u.exe\"")}};
        auto with = [&plain](std::initializer_list<QPair<QString, QVariant>> extra) {
            Values values = plain;
            for (const auto &value : extra)
                values.append(value);
            return values;
        };
        putEntry(HKEY_LOCAL_MACHINE, kUninstall, QStringLiteral("Kept"),
                 with({{QStringLiteral("DisplayName"), QStringLiteral("  留下的程序  ")}}));
        putEntry(HKEY_LOCAL_MACHINE, kUninstall, QStringLiteral("Blank"),
                 with({{QStringLiteral("DisplayName"), QStringLiteral("   ")}}));
        putEntry(HKEY_LOCAL_MACHINE, kUninstall, QStringLiteral("Nameless"), plain);
        putEntry(HKEY_LOCAL_MACHINE, kUninstall, QStringLiteral("Component"),
                 with({{QStringLiteral("DisplayName"), QStringLiteral("Component")},
                       {QStringLiteral("SystemComponent"), 1u}}));
        putEntry(HKEY_LOCAL_MACHINE, kUninstall, QStringLiteral("ComponentText0"),
                 with({{QStringLiteral("DisplayName"), QStringLiteral("Component as text 0")},
                       {QStringLiteral("SystemComponent"), QStringLiteral("0")}}));
        putEntry(HKEY_LOCAL_MACHINE, kUninstall, QStringLiteral("Child"),
                 with({{QStringLiteral("DisplayName"), QStringLiteral("Child")},
                       {QStringLiteral("ParentKeyName"), QStringLiteral("Kept")}}));
        for (const char *type : {"Hotfix", "Security Update", "Update Rollup"})
            putEntry(HKEY_LOCAL_MACHINE, kUninstall, QString::fromLatin1(type),
                     with({{QStringLiteral("DisplayName"), QString::fromLatin1(type)},
                           {QStringLiteral("ReleaseType"), QString::fromLatin1(type)}}));
        putEntry(HKEY_LOCAL_MACHINE, kUninstall, QStringLiteral("LowerCaseUpdate"),
                 with({{QStringLiteral("DisplayName"), QStringLiteral("lower-case release type")},
                       {QStringLiteral("ReleaseType"), QStringLiteral("security update")}}));
        putEntry(HKEY_LOCAL_MACHINE, kUninstallWow, QStringLiteral("Kept"),
                 with({{QStringLiteral("DisplayName"), QStringLiteral("留下的程序")}}));
        putEntry(HKEY_CURRENT_USER, kUninstall, QStringLiteral("Mine"),
                 with({{QStringLiteral("DisplayName"), QStringLiteral("我的程序")}}));
        putEntry(HKEY_CURRENT_USER, kUninstall, QStringLiteral("MineChild"),
                 with({{QStringLiteral("DisplayName"), QStringLiteral("我的程序的一部分")},
                       {QStringLiteral("ParentKeyName"), QStringLiteral("Mine")}}));

        const QList<UninstallEntry> entries = service().listAll();
        QCOMPARE(service().lastError(), QString());
        // Roots in order, each in the registry's order; a program in two roots is listed twice.
        QCOMPARE(namesOf(entries), (QStringList{QStringLiteral("Component as text 0"), QStringLiteral("留下的程序"),
                                                QStringLiteral("lower-case release type"), QStringLiteral("留下的程序"),
                                                QStringLiteral("我的程序")}));
        QCOMPARE(entries.at(1).source, UninstallSource::LocalMachine);
        QCOMPARE(entries.at(3).source, UninstallSource::LocalMachineWow64);
        QCOMPARE(entries.at(4).source, UninstallSource::CurrentUser);
        QCOMPARE(entries.at(1).keyName, QStringLiteral("Kept"));
    }

    void valuesAreConvertedLeniently()
    {
        putEntry(
            HKEY_LOCAL_MACHINE, kUninstall, QStringLiteral("{0D1C2B3A-4F5E-6D7C-8B9A-0F1E2D3C4B5A}"),
            {{QStringLiteral("DisplayName"), QStringLiteral("Converted")},
             {QStringLiteral("DisplayVersion"), QStringLiteral(" 1.2.3 ")},
             {QStringLiteral("Publisher"), 42u},
             {QStringLiteral("InstallLocation"),
              QVariant::fromValue(Raw{REG_EXPAND_SZ, RegKey::toWideBytes(QStringLiteral("%ProgramFiles%\\C"))})},
             {QStringLiteral("UninstallString"),
              QVariant::fromValue(Raw{REG_EXPAND_SZ, RegKey::toWideBytes(QStringLiteral("MsiExec.exe /X{0D1C}"))})},
             {QStringLiteral("EstimatedSize"), QStringLiteral(" 2048 ")}});
        putEntry(HKEY_LOCAL_MACHINE, kUninstall, QStringLiteral("Odd"),
                 {{QStringLiteral("DisplayName"), QStringLiteral("Odd types")},
                  {QStringLiteral("EstimatedSize"), QVariant::fromValue(Raw{REG_BINARY, QByteArray("\x10\x00", 2)})},
                  {QStringLiteral("SystemComponent"), QVariant::fromValue(Raw{REG_BINARY, QByteArray("\x01", 1)})}});
        putEntry(HKEY_LOCAL_MACHINE, kUninstall, QStringLiteral("Big"),
                 {{QStringLiteral("DisplayName"), QStringLiteral("Big")},
                  {QStringLiteral("EstimatedSize"),
                   QVariant::fromValue(Raw{REG_QWORD, QByteArray("\x00\x00\x00\x00\x01\x00\x00\x00", 8)})}});

        const QList<UninstallEntry> entries = service().listAll();
        QCOMPARE(entries.size(), 3);
        const UninstallEntry *converted =
            find(entries, QStringLiteral("{0D1C2B3A-4F5E-6D7C-8B9A-0F1E2D3C4B5A}"), UninstallSource::LocalMachine);
        QVERIFY(converted);
        QCOMPARE(converted->displayVersion, QStringLiteral(" 1.2.3 "));
        QCOMPARE(converted->publisher, QStringLiteral("42"));
        QCOMPARE(converted->installLocation, QStringLiteral("%ProgramFiles%\\C")); // shown as stored
        QCOMPARE(converted->uninstallString, QStringLiteral("MsiExec.exe /X{0D1C}"));
        QCOMPARE(converted->estimatedSizeKB, qint64(2048));
        const UninstallEntry *odd = find(entries, QStringLiteral("Odd"), UninstallSource::LocalMachine);
        QCOMPARE(odd->estimatedSizeKB, qint64(0));
        QVERIFY(odd->uninstallString.isEmpty());
        QCOMPARE(find(entries, QStringLiteral("Big"), UninstallSource::LocalMachine)->estimatedSizeKB,
                 qint64(4294967296LL));
    }

    void nothingInstalledIsAnEmptyListWithoutError()
    {
        RegKey key;
        if (key.open(HKEY_CURRENT_USER, QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion"),
                     KEY_ALL_ACCESS) == ERROR_SUCCESS)
            key.deleteTree(QStringLiteral("Uninstall"));
        QVERIFY(service().listAll().isEmpty());
        QCOMPARE(service().lastError(), QString());
    }

    void blankUninstallStringStartsNothing_data()
    {
        QTest::addColumn<QString>("uninstallString");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << "   ";
        QTest::newRow("tab and newline") << "\t\n";
    }

    void blankUninstallStringStartsNothing()
    {
        QFETCH(QString, uninstallString);
        const OpResult result = service().executeUninstall(entryWith(uninstallString));
        QVERIFY(!result.ok);
        QCOMPARE(result.message,
                 QStringLiteral(
                     "该软件未在注册表提供 UninstallString,无法启动卸载程序 (可能是系统应用或 MSIX/Store 应用)。"));
        QVERIFY(standin::calls(QStringLiteral("CreateProcessW")).isEmpty());
    }

    void uninstallerGetsTheExactCommandLine_data()
    {
        QTest::addColumn<QString>("program");         // installed on the simulated drive
        QTest::addColumn<QString>("uninstallString"); // as the registry holds it
        QTest::addColumn<QString>("commandLine");     // as handed to CreateProcessW ("<sys>" = system folder)
        QTest::addColumn<QStringList>("args");        // as the uninstaller receives them

        QTest::newRow("quoted path with arguments")
            << "C:\\Program Files\\Zentro\\ZentroSync\\uninstall.exe"
            << "\"C:\\Program Files\\Zentro\\ZentroSync\\uninstall.exe\" /uninstall"
            << "\"C:\\Program Files\\Zentro\\ZentroSync\\uninstall.exe\" /uninstall" << QStringList{"/uninstall"};
        QTest::newRow("installer service by bare name")
            << "C:\\Windows\\System32\\msiexec.exe"
            << "MsiExec.exe /X{1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9}"
            << "\"<sys>msiexec.exe\" /X{1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9}"
            << QStringList{"/X{1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9}"};
        QTest::newRow("bare name without extension") << "C:\\Windows\\System32\\msiexec.exe"
                                                     << "msiexec /x {AB}"
                                                     << "\"<sys>msiexec.exe\" /x {AB}" << QStringList{"/x", "{AB}"};
        QTest::newRow("shell characters stay arguments")
            << "C:\\Program Files (x86)\\Tally & Co\\Ledger\\unins000.exe"
            << "\"C:\\Program Files (x86)\\Tally & Co\\Ledger\\unins000.exe\" /LOG=\"C:\\x & y.txt\" & calc.exe | more "
               "^& %TEMP%"
            << "\"C:\\Program Files (x86)\\Tally & Co\\Ledger\\unins000.exe\" /LOG=\"C:\\x & y.txt\" & calc.exe | more "
               "^& %TEMP%"
            << QStringList{"/LOG=C:\\x & y.txt", "&", "calc.exe", "|", "more", "^&", "%TEMP%"};
        // Found as the system finds it, then started by its quoted path.
        QTest::newRow("unquoted path with spaces")
            << "C:\\Program Files\\Nimbus Studio\\uninstall.exe"
            << "C:\\Program Files\\Nimbus Studio\\uninstall.exe --mode=interactive"
            << "\"C:\\Program Files\\Nimbus Studio\\uninstall.exe\" --mode=interactive"
            << QStringList{"--mode=interactive"};
        // Machine entries name the system's folders through variables; they are filled in from
        // the system itself, not from the (plantable) environment.
        QTest::newRow("machine entry naming the Windows folder")
            << "C:\\Windows\\System32\\msiexec.exe"
            << "%windir%\\System32\\msiexec.exe /x {AB}"
            << "\"<win>\\System32\\msiexec.exe\" /x {AB}" << QStringList{"/x", "{AB}"};
        QTest::newRow("leading blanks") << "C:\\Program Files\\Zentro\\ZentroSync\\uninstall.exe"
                                        << "   \"C:\\Program Files\\Zentro\\ZentroSync\\uninstall.exe\""
                                        << "\"C:\\Program Files\\Zentro\\ZentroSync\\uninstall.exe\"" << QStringList{};
    }

    void uninstallerGetsTheExactCommandLine()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, program);
        QFETCH(QString, uninstallString);
        QFETCH(QString, commandLine);
        QFETCH(QStringList, args);
        QVERIFY(!standin::installProgram(program).isEmpty());
        commandLine.replace(QLatin1String("<sys>"),
                            QDir::toNativeSeparators(platform::systemFolder() + QLatin1Char('/')));
        commandLine.replace(QLatin1String("<win>"), QDir::toNativeSeparators(platform::windowsFolder()));
        // This process's environment as the user's own registry variables or an unelevated parent
        // may set it, and a working folder of the user's.
        const QByteArray windir = qgetenv("windir");
        qputenv("windir", "C:\\Planted");
        qputenv("COR_ENABLE_PROFILING", "1");
        qputenv("COR_PROFILER_PATH", "C:\\Planted\\profiler.dll");
        QTemporaryDir usersFolder;
        QVERIFY(usersFolder.isValid());
        const QString folder = QDir::currentPath();
        QDir::setCurrent(usersFolder.path());
        const auto restore = qScopeGuard([&windir, &folder] {
            qputenv("windir", windir);
            qunsetenv("COR_ENABLE_PROFILING");
            qunsetenv("COR_PROFILER_PATH");
            QDir::setCurrent(folder);
        });

        UninstallEntry entry = entryWith(uninstallString);
        entry.displayName = QStringLiteral("Zentro Sync");
        const OpResult result = service().executeUninstall(entry);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.message,
                 QStringLiteral("已启动「Zentro Sync」的卸载程序,请按其向导完成卸载。完成后点「刷新」更新列表。"));

        const QList<QJsonObject> created = standin::calls(QStringLiteral("CreateProcessW"));
        QCOMPARE(created.size(), 1);
        QVERIFY(created.first().value(QStringLiteral("applicationName")).isNull());
        QCOMPARE(created.first().value(QStringLiteral("commandLine")).toString(), commandLine);
        // Exactly one program ran: the uninstaller, with its arguments; no shell, no calc.
        QTRY_COMPARE_WITH_TIMEOUT(standin::calls(QStringLiteral("program")).size(), 1, 10000);
        const QJsonObject ran = standin::calls(QStringLiteral("program")).first();
        QCOMPARE(ran.value(QStringLiteral("program")).toString(),
                 QFileInfo(program.section(QLatin1Char('\\'), -1)).fileName().toLower());
        QStringList received;
        for (const QJsonValue &value : ran.value(QStringLiteral("args")).toArray())
            received.append(value.toString());
        QCOMPARE(received, args);
        // Machine entries run with this program's rights, so with the machine's environment and
        // in the system folder.
        const QJsonObject environment = ran.value(QStringLiteral("env")).toObject();
        QVERIFY(environment.value(QStringLiteral("KELVORANTH_STANDIN_ELEVATED")).toString() != QLatin1String("0"));
        QCOMPARE(environment.value(QStringLiteral("windir")).toString(),
                 QDir::toNativeSeparators(platform::windowsFolder()));
        QVERIFY(!environment.contains(QStringLiteral("COR_ENABLE_PROFILING")));
        QVERIFY(!environment.contains(QStringLiteral("COR_PROFILER_PATH")));
        QCOMPARE(QFileInfo(ran.value(QStringLiteral("cwd")).toString()).canonicalFilePath(),
                 QFileInfo(platform::systemFolder()).canonicalFilePath());
    }

    void userEntriesStartUnelevatedWithTheirVariables()
    {
        KR_REQUIRE_STANDIN();
        const QString localAppData = qEnvironmentVariable("LOCALAPPDATA");
        QVERIFY(!localAppData.isEmpty());
        QVERIFY(
            !standin::installProgram(localAppData + QStringLiteral("/Programs/Nimbus Notes/Uninstall Nimbus Notes.exe"))
                 .isEmpty());
        const QString stored =
            QStringLiteral("\"%LOCALAPPDATA%\\Programs\\Nimbus Notes\\Uninstall Nimbus Notes.exe\" /currentuser");
        const OpResult result = service().executeUninstall(entryWith(stored, UninstallSource::CurrentUser));
        QVERIFY2(result.ok, qPrintable(result.message));
        const QList<QJsonObject> created = standin::calls(QStringLiteral("CreateProcessW"));
        QCOMPARE(created.size(), 1);
        QCOMPARE(created.first().value(QStringLiteral("commandLine")).toString(),
                 QStringLiteral("\"%1\\Programs\\Nimbus Notes\\Uninstall Nimbus Notes.exe\" /currentuser")
                     .arg(localAppData));
        QTRY_COMPARE_WITH_TIMEOUT(standin::calls(QStringLiteral("program")).size(), 1, 10000);
        const QJsonObject ran = standin::calls(QStringLiteral("program")).first();
        QCOMPARE(ran.value(QStringLiteral("args")).toArray(), QJsonArray{QStringLiteral("/currentuser")});
        QCOMPARE(
            ran.value(QStringLiteral("env")).toObject().value(QStringLiteral("KELVORANTH_STANDIN_ELEVATED")).toString(),
            QStringLiteral("0"));

        // A machine entry's variables are not filled from the user's environment.
        standin::clearCalls();
        const OpResult machine = service().executeUninstall(entryWith(stored, UninstallSource::LocalMachine));
        QVERIFY(!machine.ok);
        QCOMPARE(
            standin::calls(QStringLiteral("CreateProcessW")).first().value(QStringLiteral("commandLine")).toString(),
            stored);
    }

    void failedStartsStartNothing_data()
    {
        QTest::addColumn<QString>("uninstallString");
        QTest::addColumn<bool>("reachesTheSystem");
        QTest::addColumn<QString>("message"); // names what failed and the system's code
        QTest::newRow("program gone") << "\"C:\\Program Files (x86)\\Orbis VPN\\uninst.exe\"" << true
                                      << "启动卸载程序失败: 无法启动 \u2068C:\\Program Files (x86)\\Orbis "
                                         "VPN\\uninst.exe\u2069 (错误码 2)";
        QTest::newRow("bare name outside the system folder")
            << "uninst.exe /S" << false << "启动卸载程序失败: 系统文件夹中没有程序 \u2068uninst.exe\u2069 (错误码 2)";
        QTest::newRow("process creation fails")
            << "\"C:\\Program Files\\Zentro\\ZentroSync\\uninstall.exe\"" << true
            << "启动卸载程序失败: 无法启动 \u2068C:\\Program Files\\Zentro\\ZentroSync\\uninstall.exe\u2069 (错误码 5)";
    }

    void failedStartsStartNothing()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, uninstallString);
        QFETCH(bool, reachesTheSystem);
        QFETCH(QString, message);
        standin::installProgram(QStringLiteral("C:\\Program Files\\Zentro\\ZentroSync\\uninstall.exe"));
        // The folder of the program that is gone is still there.
        standin::installProgram(QStringLiteral("C:\\Program Files (x86)\\Orbis VPN\\readme.exe"));
        // A program of that name in the current folder must not be picked up.
        const QString planted = QDir::currentPath() + QStringLiteral("/uninst.exe");
        standin::installProgram(planted);
        const auto unplant = qScopeGuard([&planted] { QFile::remove(planted); });
        if (QTest::currentDataTag() == QLatin1String("process creation fails"))
            standin::failNext("CreateProcessW", ERROR_ACCESS_DENIED, 1);
        const OpResult result = service().executeUninstall(entryWith(uninstallString));
        QVERIFY(!result.ok);
        QCOMPARE(result.message, message);
        if (QTest::currentDataTag() != QLatin1String("process creation fails"))
            QCOMPARE(standin::calls(QStringLiteral("CreateProcessW")).size(), reachesTheSystem ? 1 : 0);
        // A program can only have started through a process creation that succeeded; none did,
        // so nothing can still be on its way.
        for (const QJsonObject &call : standin::calls(QStringLiteral("CreateProcessW")))
            QVERIFY(call.value(QStringLiteral("error")).toInt() != ERROR_SUCCESS);
        QVERIFY(standin::calls(QStringLiteral("program")).isEmpty());
    }

    // The plan on crafted file systems: which program a line starts, how it is quoted, with
    // whose rights, and when nothing may start.
    void launchPlan_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("files");    // what exists
        QTest::addColumn<QStringList>("writable"); // folders (and files) others can write
        QTest::addColumn<bool>("elevated");
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("refusal"); // how it begins; empty: none
        QTest::addColumn<bool>("asUser");     // started with the desktop user's rights instead of ours
        const QString earlier = QStringLiteral("拒绝启动卸载程序: 命令行中的程序路径没有加引号, 系统会先找到并启动");
        const QString open = QStringLiteral("拒绝启动卸载程序: 命令行中的程序路径没有加引号且含有空格, 而文件夹 ");
        const QString either = QStringLiteral("拒绝启动卸载程序: 命令行中的程序路径没有加引号, 既可读作 ");
        QTest::newRow("quoted") << "\"C:\\Tools\\My App\\u.exe\" /S"
                                << QStringList{"C:\\Tools\\My.exe", "C:\\Tools\\My App\\u.exe"} << QStringList() << true
                                << "\"C:\\Tools\\My App\\u.exe\" /S" << QString() << false;
        QTest::newRow("quoted, a folder above others can change")
            << "\"C:\\Tools\\My App\\u.exe\" /S" << QStringList{"C:\\Tools\\My.exe", "C:\\Tools\\My App\\u.exe"}
            << QStringList{"C:\\Tools"} << true << "\"C:\\Tools\\My App\\u.exe\" /S" << QString() << true;
        QTest::newRow("quoted, the program file others can change")
            << "\"C:\\Tools\\My App\\u.exe\" /S" << QStringList{"C:\\Tools\\My App\\u.exe"}
            << QStringList{"C:\\Tools\\My App\\u.exe"} << true << "\"C:\\Tools\\My App\\u.exe\" /S" << QString()
            << true;
        QTest::newRow("quoted, in a folder others can write")
            << "\"C:\\Tools\\My App\\u.exe\" /S" << QStringList{"C:\\Tools\\My App\\u.exe"}
            << QStringList{"C:\\Tools\\My App"} << true << "\"C:\\Tools\\My App\\u.exe\" /S" << QString() << true;
        QTest::newRow("... the user's own, which never has our rights")
            << "\"C:\\Tools\\My App\\u.exe\" /S" << QStringList{"C:\\Tools\\My App\\u.exe"}
            << QStringList{"C:\\Tools\\My App"} << false << "\"C:\\Tools\\My App\\u.exe\" /S" << QString() << false;
        QTest::newRow("unquoted, found, then quoted")
            << "C:\\Program Files\\App\\u.exe /S" << QStringList{"C:\\Program Files\\App\\u.exe"} << QStringList()
            << true << "\"C:\\Program Files\\App\\u.exe\" /S" << QString() << false;
        QTest::newRow("an earlier candidate exists")
            << "C:\\Tools\\My App\\u.exe /S" << QStringList{"C:\\Tools\\My.exe", "C:\\Tools\\My App\\u.exe"}
            << QStringList() << false << "\"C:\\Tools\\My.exe\" App\\u.exe /S" << earlier << false;
        QTest::newRow("an earlier candidate's folder is open")
            << "C:\\Tools\\My App\\u.exe /S" << QStringList{"C:\\Tools\\My App\\u.exe"} << QStringList{"C:\\Tools"}
            << true << "\"C:\\Tools\\My App\\u.exe\" /S" << open << false;
        QTest::newRow("... not for a start without our rights")
            << "C:\\Tools\\My App\\u.exe /S" << QStringList{"C:\\Tools\\My App\\u.exe"} << QStringList{"C:\\Tools"}
            << false << "\"C:\\Tools\\My App\\u.exe\" /S" << QString() << false;
        QTest::newRow("the drive's root is open")
            << "C:\\Program Files\\App\\u.exe" << QStringList{"C:\\Program Files\\App\\u.exe"} << QStringList{"C:\\"}
            << true << "\"C:\\Program Files\\App\\u.exe\"" << open << false;
        QTest::newRow("the program's own folder open, no blank before it")
            << "C:\\Tools\\u.exe /S" << QStringList{"C:\\Tools\\u.exe"} << QStringList{"C:\\Tools"} << true
            << "\"C:\\Tools\\u.exe\" /S" << QString() << true;
        QTest::newRow("a dot in a folder name is no program")
            << "C:\\Apps\\v1.2 beta\\u.exe /S" << QStringList{"C:\\Apps\\v1.2 beta\\u.exe"} << QStringList() << true
            << "\"C:\\Apps\\v1.2 beta\\u.exe\" /S" << QString() << false;
        QTest::newRow("without an extension")
            << "C:\\Apps\\uninst /S" << QStringList{"C:\\Apps\\uninst.exe"} << QStringList() << true
            << "\"C:\\Apps\\uninst.exe\" /S" << QString() << false;
        QTest::newRow("without an extension, an earlier candidate exists too")
            << "C:\\Tools\\My App\\uninst /S" << QStringList{"C:\\Tools\\My.exe", "C:\\Tools\\My App\\uninst.exe"}
            << QStringList() << true << "\"C:\\Tools\\My.exe\" App\\uninst /S" << either << false;
        QTest::newRow("... also for the user's own")
            << "C:\\Tools\\My App\\uninst /S" << QStringList{"C:\\Tools\\My.exe", "C:\\Tools\\My App\\uninst.exe"}
            << QStringList() << false << "\"C:\\Tools\\My.exe\" App\\uninst /S" << either << false;
        QTest::newRow("without an extension, only the later one exists")
            << "C:\\Tools\\My App\\uninst /S" << QStringList{"C:\\Tools\\My App\\uninst.exe"} << QStringList() << true
            << "\"C:\\Tools\\My App\\uninst.exe\" /S" << QString() << false;
        QTest::newRow("nothing exists: the first word, quoted")
            << "C:\\Gone App\\u.exe /S" << QStringList() << QStringList() << true << "\"C:\\Gone\" App\\u.exe /S"
            << QString() << false;
    }

    void launchPlan()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, files);
        QFETCH(QStringList, writable);
        QFETCH(bool, elevated);
        QFETCH(QString, refusal);
        const platform::CommandLineStart start =
            platform::commandLineStart(line, [&files](const QString &path) { return files.contains(path); });
        const auto writer = [&writable](const QString &step) {
            return writable.contains(step) ? QStringLiteral("BU 可以写入") : QString();
        };
        const UninstallLaunch plan = planUninstallLaunch(start, elevated, writer, [&writer](const QString &program) {
            return platform::firstChangeableStep(
                program, [&writer](const QString &step, platform::PathStep) { return writer(step); });
        });
        QTEST(plan.commandLine, "commandLine");
        if (refusal.isEmpty())
            QCOMPARE(plan.refusal, QString());
        else
            QVERIFY2(plan.refusal.startsWith(refusal), qPrintable(plan.refusal));
        QTEST(plan.asDesktopUser(), "asUser");
        if (plan.asDesktopUser()) {
            QCOMPARE(plan.changedBy, QStringLiteral("BU 可以写入"));
            QVERIFY(writable.contains(plan.changeableStep));
        }
    }

    // An unquoted line is cut at each blank and the first file that exists runs, with ".exe"
    // added to a name without an extension: a program planted before the one the line names
    // would start with the administrator's rights, and so would one planted later in a folder
    // that others can write. Neither starts; the program the line names is started by its
    // quoted path otherwise.
    void unquotedLinesStartOnlyTheNamedProgram_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("planted"); // another program on the simulated drive, or none
        QTest::addColumn<bool>("openFolder"); // C:\Tools writable by everyone
        QTest::addColumn<int>("source");      // UninstallSource
        QTest::addColumn<QString>("refusal"); // empty: started quoted
        const QString named = QStringLiteral("C:\\Tools\\My App\\uninst.exe /S");
        const QString bare = QStringLiteral("C:\\Tools\\My App\\uninst /S");
        const QString earlier = QStringLiteral("拒绝启动卸载程序: 命令行中的程序路径没有加引号, 系统会先找到并启动 "
                                               "\u2068C:\\Tools\\My.exe\u2069, 而不是 "
                                               "\u2068C:\\Tools\\My App\\uninst.exe\u2069");
        const QString either = QStringLiteral("拒绝启动卸载程序: 命令行中的程序路径没有加引号, 既可读作 "
                                              "\u2068C:\\Tools\\My.exe\u2069, 也可读作 "
                                              "\u2068C:\\Tools\\My App\\uninst.exe\u2069, 无法确定要启动哪一个");
        QTest::newRow("planted before the named program")
            << named << "C:\\Tools\\My.exe" << false << int(UninstallSource::LocalMachine) << earlier;
        QTest::newRow("planted, the user's own entry too")
            << named << "C:\\Tools\\My.exe" << false << int(UninstallSource::CurrentUser) << earlier;
        QTest::newRow("written without its extension, planted before it")
            << bare << "C:\\Tools\\My.exe" << false << int(UninstallSource::LocalMachine) << either;
        QTest::newRow("written without its extension, nothing planted")
            << bare << QString() << false << int(UninstallSource::LocalMachine) << QString();
        QTest::newRow("folder others can write")
            << named << QString() << true << int(UninstallSource::LocalMachineWow64)
            << "拒绝启动卸载程序: 命令行中的程序路径没有加引号且含有空格, "
               "而文件夹 \u2068C:\\Tools\u2069 不只管理员可写 "
               "(其他用户可以写入 (权限 0777)), 放进去的程序会以管理员身份启动";
        QTest::newRow("the user's own entry in such a folder")
            << named << QString() << true << int(UninstallSource::CurrentUser) << QString();
        QTest::newRow("nothing planted") << named << QString() << false << int(UninstallSource::LocalMachine)
                                         << QString();
    }

    void unquotedLinesStartOnlyTheNamedProgram()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, line);
        QFETCH(QString, planted);
        QFETCH(bool, openFolder);
        QFETCH(int, source);
        QFETCH(QString, refusal);
        QVERIFY(!standin::installProgram(QStringLiteral("C:\\Tools\\My App\\uninst.exe")).isEmpty());
        if (!planted.isEmpty())
            QVERIFY(!standin::installProgram(planted).isEmpty());
        const auto unplant = qScopeGuard([&planted] {
            if (!planted.isEmpty())
                QFile::remove(standin::hostPath(planted));
        });
        const QString tools = standin::hostPath(QStringLiteral("C:\\Tools"));
        const auto restore = qScopeGuard([&tools] {
            QFile::setPermissions(tools, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        if (openFolder)
            QVERIFY(QFile::setPermissions(tools, QFileDevice::Permissions(0x7777)));

        const UninstallEntry entry = entryWith(line, UninstallSource(source));
        const UninstallLaunch plan = service().launchPlan(entry);
        QCOMPARE(plan.refusal, refusal);
        const OpResult result = service().executeUninstall(entry, plan.program);
        if (!refusal.isEmpty()) {
            QVERIFY(!result.ok);
            QCOMPARE(result.message, refusal);
            QVERIFY(standin::calls(QStringLiteral("CreateProcessW")).isEmpty());
            QVERIFY(standin::calls(QStringLiteral("program")).isEmpty());
            return;
        }
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(plan.program, QStringLiteral("C:\\Tools\\My App\\uninst.exe"));
        QCOMPARE(
            standin::calls(QStringLiteral("CreateProcessW")).first().value(QStringLiteral("commandLine")).toString(),
            QStringLiteral("\"C:\\Tools\\My App\\uninst.exe\" /S"));
        QTRY_COMPARE_WITH_TIMEOUT(standin::calls(QStringLiteral("program")).size(), 1, 10000);
        QCOMPARE(standin::calls(QStringLiteral("program")).first().value(QStringLiteral("program")).toString(),
                 QStringLiteral("uninst.exe"));
    }

    // A machine-wide uninstaller whose folder others can write (so they could replace it) starts
    // with the desktop user's rights, as the system's own list of programs starts it; one in a
    // folder only the administrators can write starts with ours. The user's own always starts
    // with the user's. The question says which, and the start keeps to what it said.
    void uninstallerInAFolderOthersCanWriteStartsAsTheUser_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("openFolder"); // the program's own folder writable by everyone
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("askedAsUser"); // what the question said
        QTest::addColumn<bool>("asUser");
        const QString quoted = QStringLiteral("\"C:\\Tools\\My App\\uninst.exe\" /S");
        const QString single = QStringLiteral("C:\\Tools\\My App\\uninst.exe");
        const int machine = int(UninstallSource::LocalMachine);
        QTest::newRow("quoted, open folder") << quoted << true << machine << true << true;
        QTest::newRow("no blank, open folder")
            << single << true << int(UninstallSource::LocalMachineWow64) << true << true;
        QTest::newRow("quoted, the administrators' folder") << quoted << false << machine << false << false;
        QTest::newRow("opened after the question") << quoted << true << machine << false << true;
        QTest::newRow("closed after the question") << quoted << false << machine << true << true;
        QTest::newRow("the user's own") << quoted << false << int(UninstallSource::CurrentUser) << false << true;
    }

    void uninstallerInAFolderOthersCanWriteStartsAsTheUser()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, line);
        QFETCH(bool, openFolder);
        QFETCH(int, source);
        QFETCH(bool, askedAsUser);
        QFETCH(bool, asUser);
        QVERIFY(!standin::installProgram(QStringLiteral("C:\\Tools\\My App\\uninst.exe")).isEmpty());
        const QString folder = standin::hostPath(QStringLiteral("C:\\Tools\\My App"));
        const auto restore = qScopeGuard([&folder] {
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        if (openFolder)
            QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));

        const UninstallEntry entry = entryWith(line, UninstallSource(source));
        const UninstallLaunch plan = service().launchPlan(entry);
        QCOMPARE(plan.refusal, QString());
        QCOMPARE(plan.asDesktopUser(), openFolder && source != int(UninstallSource::CurrentUser));
        if (plan.asDesktopUser()) {
            QCOMPARE(plan.changeableStep, QStringLiteral("C:\\Tools\\My App"));
            QCOMPARE(plan.changedBy, QStringLiteral("其他用户可以在其中写入、删除或重命名 (权限 0777)"));
        }
        const OpResult result = service().executeUninstall(entry, plan.program, askedAsUser);
        QVERIFY2(result.ok, qPrintable(result.message));
        QTRY_COMPARE_WITH_TIMEOUT(standin::calls(QStringLiteral("program")).size(), 1, 10000);
        const QJsonObject ran = standin::calls(QStringLiteral("program")).first();
        QCOMPARE(ran.value(QStringLiteral("program")).toString(), QStringLiteral("uninst.exe"));
        // The stand-in's elevation switch, off in what the desktop user starts.
        QCOMPARE(ran.value(QStringLiteral("env"))
                         .toObject()
                         .value(QStringLiteral("KELVORANTH_STANDIN_ELEVATED"))
                         .toString() == QLatin1String("0"),
                 asUser);
    }

    // Started with our rights only when nobody else can change the uninstaller file or a folder
    // from the drive's root down to it; otherwise with the desktop user's, and an uninstaller
    // that requires the administrator's rights is then refused by the system (740) and the user
    // told why, in words. (An inherit-only entry on the folder has no mode bits to stand for it
    // here: its decision is checked on descriptors in tst_adminfolder.)
    void uninstallerPathDecidesItsRights_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("opened");         // made writable by group and others; empty: none
        QTest::addColumn<bool>("requiresAdmin");     // its manifest asks for the administrator's rights
        QTest::addColumn<QString>("changeableStep"); // empty: starts elevated
        QTest::addColumn<QString>("changedBy");
        const QString krApp = QStringLiteral("C:\\Program Files\\KrApp\\uninst.exe");
        const QString tools = QStringLiteral("C:\\Tools\\KrApp\\uninst.exe");
        QTest::newRow("file others can write in an administrators' folder")
            << krApp << krApp << false << krApp << "其他用户可以改写这个文件 (权限 0777)";
        QTest::newRow("a folder above others can change") << tools << "C:\\Tools" << false << "C:\\Tools"
                                                          << "其他用户可以在其中写入、删除或重命名 (权限 0777)";
        QTest::newRow("requires the administrator, folder others can change")
            << tools << "C:\\Tools\\KrApp" << true << "C:\\Tools\\KrApp"
            << "其他用户可以在其中写入、删除或重命名 (权限 0777)";
        QTest::newRow("administrators-only path, requires the administrator")
            << krApp << QString() << true << QString() << QString();
        QTest::newRow("administrators-only path") << tools << QString() << false << QString() << QString();
        // A DLL beside it is loaded with its rights.
        const QString dll = QStringLiteral("C:\\Program Files\\KrApp\\helper.dll");
        QTest::newRow("a file beside it others can write")
            << krApp << dll << false << dll << "其他用户可以改写这个文件 (权限 0777)";
    }

    void uninstallerPathDecidesItsRights()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, program);
        QFETCH(QString, opened);
        QFETCH(bool, requiresAdmin);
        QFETCH(QString, changeableStep);
        QFETCH(QString, changedBy);
        QVERIFY(!standin::installProgram(program).isEmpty());
        // Every uninstaller here has a DLL beside it.
        const QString beside = standin::installProgram(program.left(program.lastIndexOf(QLatin1Char('\\'))) +
                                                       QStringLiteral("\\helper.dll"));
        QVERIFY(!beside.isEmpty());
        QVERIFY(standin::setRequiresAdministrator(program, requiresAdmin));
        const auto cleanUp = qScopeGuard([&program, &opened, &beside] {
            QFile::remove(beside);
            if (!opened.isEmpty())
                QFile::setPermissions(standin::hostPath(opened),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QFile::remove(standin::hostPath(program));
            standin::setRequiresAdministrator(program, false);
        });
        if (!opened.isEmpty())
            QVERIFY(QFile::setPermissions(standin::hostPath(opened), QFileDevice::Permissions(0x7777)));

        const UninstallEntry entry = entryWith(QLatin1Char('"') + program + QStringLiteral("\" /S"));
        const UninstallLaunch plan = service().launchPlan(entry);
        QCOMPARE(plan.refusal, QString());
        QCOMPARE(plan.changeableStep, changeableStep);
        QCOMPARE(plan.changedBy, changedBy);
        const OpResult result = service().executeUninstall(entry, plan.program, plan.asDesktopUser());
        const QList<QJsonObject> created = standin::calls(QStringLiteral("CreateProcessW"));
        QCOMPARE(created.size(), 1);
        if (requiresAdmin && plan.asDesktopUser()) {
            // What happened, why not with our rights (who can change what), what to do.
            QVERIFY(!result.ok);
            QCOMPARE(result.message, elevationRequiredText(program, false, changeableStep, changedBy));
            QCOMPARE(
                result.message,
                QStringLiteral(
                    "卸载程序 \u2068%1\u2069 要求管理员权限, 以桌面用户的权限启动时 Windows 拒绝启动它 "
                    "(错误码 740)。\n\n本程序不会用自己的管理员权限启动它: \u2068%2\u2069 "
                    "不只管理员能改动 (%3), 能改动它的普通程序可以换掉要运行的程序或它加载的文件。\n\n可以在 Windows"
                    "「设置」的「应用」中卸载它: Windows 会显示这个程序并请您确认管理员权限; 或者请"
                    "管理员把 \u2068%2\u2069 的权限改为只有管理员能修改, 再回到这里卸载。")
                    .arg(program, changeableStep, changedBy));
            QCOMPARE(created.first().value(QStringLiteral("error")).toInt(), 740); // ERROR_ELEVATION_REQUIRED
            QVERIFY(standin::calls(QStringLiteral("program")).isEmpty());
            return;
        }
        QVERIFY2(result.ok, qPrintable(result.message));
        QTRY_COMPARE_WITH_TIMEOUT(standin::calls(QStringLiteral("program")).size(), 1, 10000);
        const QJsonObject ran = standin::calls(QStringLiteral("program")).first();
        QCOMPARE(ran.value(QStringLiteral("program")).toString(), QStringLiteral("uninst.exe"));
        QCOMPARE(ran.value(QStringLiteral("env"))
                         .toObject()
                         .value(QStringLiteral("KELVORANTH_STANDIN_ELEVATED"))
                         .toString() == QLatin1String("0"),
                 !changeableStep.isEmpty());
    }

    // The user's own entry meets the same refusal, and is told that its registry entry is the
    // user's to change.
    void usersOwnUninstallerRequiringTheAdministratorIsExplained()
    {
        KR_REQUIRE_STANDIN();
        const QString program = QStringLiteral("C:\\Tools\\KrApp\\uninst.exe");
        QVERIFY(!standin::installProgram(program).isEmpty());
        QVERIFY(standin::setRequiresAdministrator(program, true));
        const auto cleanUp = qScopeGuard([&program] { standin::setRequiresAdministrator(program, false); });
        const OpResult result = service().executeUninstall(
            entryWith(QLatin1Char('"') + program + QLatin1Char('"'), UninstallSource::CurrentUser));
        QVERIFY(!result.ok);
        QVERIFY2(result.message.contains(QStringLiteral("启动它: 这个卸载项登记在当前用户自己的注册表中")),
                 qPrintable(result.message));
        QVERIFY(standin::calls(QStringLiteral("program")).isEmpty());
    }

    // The start with the desktop user's token takes at most 1 023 characters: a longer line is
    // refused in words before the system could cut it, and nothing starts.
    void overlongLineForTheUsersTokenStartsNothing()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(!standin::installProgram(QStringLiteral("C:\\Tools\\My App\\uninst.exe")).isEmpty());
        const QString line = QStringLiteral("\"C:\\Tools\\My App\\uninst.exe\" /S ") + QString(1000, QLatin1Char('x'));
        const OpResult result = service().executeUninstall(entryWith(line, UninstallSource::CurrentUser));
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("启动卸载程序失败: 命令行有 %1 个字符, 超过以桌面用户的权限启动时"
                                                "系统允许的 1023 个字符")
                                     .arg(line.size()));
        QVERIFY(standin::calls(QStringLiteral("CreateProcessW")).isEmpty());
        // With this program's own rights the system takes far longer lines.
        const OpResult machine = service().executeUninstall(entryWith(line, UninstallSource::LocalMachine));
        QVERIFY2(machine.ok, qPrintable(machine.message));
        QTRY_COMPARE_WITH_TIMEOUT(standin::calls(QStringLiteral("program")).size(), 1, 10000);
    }

    // A program planted after the question is not started in place of the one the user allowed.
    void programChangedSinceTheQuestionStartsNothing()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(!standin::installProgram(QStringLiteral("C:\\Tools\\My App\\uninst.exe")).isEmpty());
        const UninstallEntry entry = entryWith(QStringLiteral("C:\\Tools\\My App\\uninst.exe /S"));
        const OpResult result = service().executeUninstall(entry, QStringLiteral("C:\\Tools\\Other\\uninst.exe"));
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("卸载程序已变化: 确认时是 \u2068C:\\Tools\\Other\\uninst.exe\u2069, "
                                                "现在是 \u2068C:\\Tools\\My App\\uninst.exe\u2069, 未启动"));
        QVERIFY(standin::calls(QStringLiteral("CreateProcessW")).isEmpty());
    }

    void sampleMachineEntries()
    {
        KR_REQUIRE_STANDIN();
        QFile seed(krtest::sourcePath(QStringLiteral("standin/seed/registry/30-uninstall.reg")));
        QVERIFY(seed.open(QIODevice::ReadOnly));
        QString error;
        QVERIFY2(standin::importReg(QString::fromUtf8(seed.readAll()), &error), qPrintable(error));
        const QList<UninstallEntry> entries = service().listAll();
        // Key names sort as the registry sorts them: product codes in braces come last.
        QCOMPARE(
            namesOf(entries),
            (QStringList{QStringLiteral("Nimbus Studio 2024"), QStringLiteral("Patch Agent (sample)"),
                         QStringLiteral("Store Calculator Plus (sample)"),
                         QStringLiteral("Terminal Helper Tools (sample)"), QStringLiteral("Lumen Print Driver Suite"),
                         QStringLiteral("Microsoft Visual C++ 2015-2022 Redistributable (x64) - 14.40.33810"),
                         QStringLiteral("Zentro Sync"), QStringLiteral("Orbis VPN 2.1"),
                         QStringLiteral("Tally & Co Ledger 9"), QStringLiteral("Lumen Print Driver Suite"),
                         QStringLiteral("Nimbus Notes 5.4.0"), QStringLiteral("Pixelwise Screenshot")}));
        QCOMPARE(find(entries, QStringLiteral("NimbusStudio"), UninstallSource::LocalMachine)->sizeDisplay(),
                 QStringLiteral("5.20 GB"));
        QCOMPARE(find(entries, QStringLiteral("PatchAgent"), UninstallSource::LocalMachine)->estimatedSizeKB,
                 qint64(4096));
    }
};

QTEST_GUILESS_MAIN(TestUninstallService)
#include "tst_uninstallservice.moc"
