// Startup inventory over the stand-in registry, task folder and service manager.
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include "inventory/startupservice.h"
#include "platform/regkey.h"
#include "platform/systemfolders.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

// Paths are relative to a hive, so the same constant serves HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER. This key holds the commands; whether an entry is switched off is stored apart
// from it, under kApproved.
const QString kRun = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
// State values carry the same name as the Run value they belong to, in the same hive. An entry
// without one counts as enabled.
const QString kApproved =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");
const QString kRun32 = QStringLiteral("Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run");
// The 32-bit state key does not sit under WOW6432Node like kRun32: it is a sibling of the native
// Run state key, told apart only by its last component.
const QString kApproved32 =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32");

// Asks platform::systemFolder() on each call instead of reading SystemRoot, which lets a case
// change that variable and still write to and clear the real folder.
QString tasksFolder()
{
    return platform::systemFolder() + QStringLiteral("/Tasks");
}

// Takes a path relative to the task folder, subfolders included, and creates missing parents first
// because QFile does not. QVERIFY returns from this helper alone: after a failed open the calling
// case keeps running and fails at its own checks.
void writeTask(const QString &relative, const QString &body)
{
    const QString path = tasksFolder() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(body.toUtf8());
}

// The three parts go in as raw XML, so callers must pass well-formed fragments; an empty QString
// gives an empty element. The multi-argument arg() substitutes in one pass, so a %1 inside a
// fragment would not be replaced by a later one.
QString task(const QString &triggers, const QString &settings, const QString &actions)
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<Task version=\"1.2\" "
                          "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
                          "<Triggers>%1</Triggers><Settings>%2</Settings><Actions>%3</Actions></Task>\n")
        .arg(triggers, settings, actions);
}

// A folder tree of programs, on the simulated drive where there is one.
QString programRoot()
{
    // cleanPath() folds the parent step away: with SystemRoot at C:\Windows the result is C:/Apps.
    // It uses forward slashes, so expected command lines need toNativeSeparators(). The data
    // function and the test body each call this and must see the same SystemRoot.
    return QDir::cleanPath(QDir::fromNativeSeparators(qEnvironmentVariable("SystemRoot")) + QStringLiteral("/../Apps"));
}

// Returns the first match or nullptr. The pointer refers into the caller's list and is good only
// until that list is changed, reassigned or destroyed. Names need not be unique across sources, so
// a duplicate has to be found by its source as well.
const StartupItem *findItem(const QList<StartupItem> &items, const QString &name)
{
    for (const StartupItem &item : items)
        if (item.name == name)
            return &item;
    return nullptr;
}

} // namespace

// Cases share one StartupService singleton and the machine's registry and task folder. Qt Test
// runs init() before each test function and each data row, so a case builds its own Run entries
// and tasks from an empty start and must not count on those of an earlier one.
class TestStartupService : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other slots; a failure or skip raised here keeps the test
    // functions from running at all.
    void initTestCase()
    {
        // The cases change this user's settings, files or system state.
        KR_REQUIRE_THROWAWAY_MACHINE();
    }

    void init()
    {
        // Elevation is switched off by machineStateNeedsElevation(), and the machine-wide keys
        // below are to be deleted with it on.
        standin::setElevated(true);
        platform::RegKey root;
        for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            // Given a subkey name, RegDeleteTreeW removes that key along with its values and
            // subkeys, including the Nested key one case creates. The result is ignored because a
            // key that is already absent is the wanted state.
            RegDeleteTreeW(hive, kRun.toStdWString().c_str());
            RegDeleteTreeW(hive, kApproved.toStdWString().c_str());
        }
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kRun32.toStdWString().c_str());
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kApproved32.toStdWString().c_str());
        // The Tasks folder itself goes too, not just its content: missingTaskFolder() depends on
        // that, and writeTask() creates it again when needed.
        QDir(tasksFolder()).removeRecursively();
    }

    // Rows for the one-argument executableOf(). The text is trimmed, then a quoted program ends at
    // its closing quote and an unquoted one at a blank.
    void executablePart_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("exe");
        QTest::newRow("quoted with arguments") << "\"C:\\Program Files\\A B\\app.exe\" --tray"
                                               << "C:\\Program Files\\A B\\app.exe";
        QTest::newRow("unquoted with arguments") << "C:\\Tools\\agent.exe /silent"
                                                 << "C:\\Tools\\agent.exe";
        // Without a closing quote just the opening one is dropped and the rest is kept whole,
        // blanks included, as there is no telling where arguments begin.
        QTest::newRow("lone opening quote") << "\"C:\\Program Files\\x.exe"
                                            << "C:\\Program Files\\x.exe";
        // An empty quoted part is not accepted as a program. The text is handled like a lone
        // opening quote: the first character goes and the second quote stays in the result.
        QTest::newRow("empty quotes first") << "\"\" rest"
                                            << "\" rest";
        QTest::newRow("no quote, no space") << "C:\\x.exe"
                                            << "C:\\x.exe";
        QTest::newRow("surrounding blanks") << "  C:\\x.exe  "
                                            << "C:\\x.exe";
        QTest::newRow("environment kept") << "%windir%\\system32\\a.exe -k"
                                          << "%windir%\\system32\\a.exe";
        QTest::newRow("empty") << "   "
                               << "";
    }

    void executablePart()
    {
        QFETCH(QString, command);
        QFETCH(QString, exe);
        QCOMPARE(StartupService::executableOf(command), exe);
    }

    void runEntriesAndTheirState()
    {
        KR_REQUIRE_STANDIN();
        // Backslashes are escaped twice, once for C++ and once for the .reg syntax: four in the
        // source become two in the text and one in the value. EmptyData, Number and Nested\Hidden
        // must not be listed: an empty command, a value that is not a string, and a value in a
        // subkey.
        QVERIFY(standin::importReg(QStringLiteral(
            "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
            "\"Machine\"=\"\\\"C:\\\\Program Files\\\\M\\\\m.exe\\\" -a\"\n"
            "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
            "\"NoState\"=\"C:\\\\a.exe\"\n"
            "\"Six\"=\"C:\\\\six.exe\"\n"
            "\"Seven\"=\"C:\\\\seven.exe\"\n"
            "\"Three\"=\"C:\\\\three.exe\"\n"
            "\"EmptyState\"=\"C:\\\\e.exe\"\n"
            "\"EmptyData\"=\"\"\n"
            "\"Number\"=dword:00000001\n"
            "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Nested]\n"
            "\"Hidden\"=\"C:\\\\nested.exe\"\n"
            "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run]\n"
            "\"Six\"=hex:06,00,00,00,00,00,00,00,00,00,00,00\n"
            "\"Seven\"=hex:07,00,00,00,00,00,00,00,00,00,00,00\n"
            "\"Three\"=hex:03,00,00,00,11,22,33,44,55,66,77,88\n"
            "\"EmptyState\"=hex:\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run]\n"
            "\"Machine\"=hex:03,00,00,00,00,00,00,00,00,00,00,00\n")));
        StartupService &service = Singleton<StartupService>::instance();
        const QList<StartupItem> items = service.listAll();
        QStringList names;
        for (const StartupItem &item : items)
            names.append(item.name);
        // Machine entries come before the user's. A mismatch ends the case here, which is why the
        // findItem() results below can be dereferenced without a null check.
        QCOMPARE(names, (QStringList{QStringLiteral("Machine"), QStringLiteral("NoState"), QStringLiteral("Six"),
                                     QStringLiteral("Seven"), QStringLiteral("Three"), QStringLiteral("EmptyState")}));
        // init() has removed the task folder, so this also shows that listAll() does not report
        // the folder as missing, while listing the ScheduledTask category does.
        QVERIFY(service.lastError().isEmpty());
        const StartupItem *machine = findItem(items, QStringLiteral("Machine"));
        QCOMPARE(machine->source, StartupSource::LocalMachine);
        QCOMPARE(machine->sourceLabel(), QStringLiteral("系统"));
        QCOMPARE(machine->exePath, QStringLiteral("C:\\Program Files\\M\\m.exe"));
        QVERIFY(!machine->enabled);
        QCOMPARE(findItem(items, QStringLiteral("NoState"))->sourceLabel(), QStringLiteral("用户"));
        QVERIFY(findItem(items, QStringLiteral("NoState"))->enabled);
        // The lowest bit of the first state byte decides: 06 is even and means enabled, 07 and 03
        // are odd and mean disabled. The bytes after it, filled in for Three, have no say.
        QVERIFY(findItem(items, QStringLiteral("Six"))->enabled);
        QVERIFY(!findItem(items, QStringLiteral("Seven"))->enabled);
        QVERIFY(!findItem(items, QStringLiteral("Three"))->enabled);
        // A state value of zero length has no first byte to test and counts as enabled, like an
        // absent one.
        QVERIFY(findItem(items, QStringLiteral("EmptyState"))->enabled);
        QCOMPARE(service.listCategory(StartupCategory::RunKey).size(), items.size());
    }

    // Windows also starts the machine-wide entries of 32-bit programs, kept in the 32-bit
    // registry view with their state under StartupApproved\Run32.
    void entriesOf32BitPrograms()
    {
        platform::RegKey run;
        QCOMPARE(run.create(HKEY_LOCAL_MACHINE, kRun32), LONG(ERROR_SUCCESS));
        QCOMPARE(run.writeString(QStringLiteral("Legacy"), QStringLiteral("\"C:\\Legacy\\l.exe\" -t")),
                 LONG(ERROR_SUCCESS));
        // The same name is put in both views with different programs, so an entry can be
        // identified only by source and name together.
        QCOMPARE(run.writeString(QStringLiteral("Both"), QStringLiteral("C:\\Legacy\\b32.exe")), LONG(ERROR_SUCCESS));
        platform::RegKey native;
        QCOMPARE(native.create(HKEY_LOCAL_MACHINE, kRun), LONG(ERROR_SUCCESS));
        QCOMPARE(native.writeString(QStringLiteral("Both"), QStringLiteral("C:\\Native\\b64.exe")),
                 LONG(ERROR_SUCCESS));
        platform::RegKey state;
        QCOMPARE(state.create(HKEY_LOCAL_MACHINE, kApproved32), LONG(ERROR_SUCCESS));
        QCOMPARE(state.writeBinary(QStringLiteral("Legacy"), QByteArray::fromHex("030000000000000000000000")),
                 LONG(ERROR_SUCCESS));

        StartupService &service = Singleton<StartupService>::instance();
        QList<StartupItem> items = service.listAll();
        // Key by key, the native one first. Within a key the order is the registry's, which
        // RegEnumValueW documents as arbitrary (Windows mostly keeps the order of writing, Wine
        // sorts by name), so the entries are compared sorted.
        QStringList sources;
        // Two lists are kept because two things are checked: sources stays in listing order to
        // prove the order of the keys, listed gets sorted to compare content.
        QStringList listed;
        for (const StartupItem &item : items) {
            sources.append(QString::number(int(item.source)));
            listed.append(QStringLiteral("%1:%2:%3").arg(int(item.source)).arg(item.name, item.exePath));
        }
        // 0 is LocalMachine and 2 is LocalMachine32. One native entry is followed by two 32-bit
        // ones.
        QCOMPARE(sources, (QStringList{QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("2")}));
        listed.sort();
        QCOMPARE(listed, (QStringList{QStringLiteral("0:Both:C:\\Native\\b64.exe"),
                                      QStringLiteral("2:Both:C:\\Legacy\\b32.exe"),
                                      QStringLiteral("2:Legacy:C:\\Legacy\\l.exe")}));
        const StartupItem *legacy = findItem(items, QStringLiteral("Legacy"));
        QCOMPARE(legacy->sourceLabel(), QStringLiteral("系统 32"));
        QVERIFY(!legacy->enabled);

        // Switching a 32-bit entry writes its own state and leaves the native entry's alone.
        const SetEnabledResult result =
            service.setEnabled(StartupSource::LocalMachine32, QStringLiteral("Both"), false);
        QVERIFY2(result.ok, qPrintable(result.message));
        QByteArray raw;
        // Read through the handle opened before the switch, which sees the value the service has
        // written since.
        QCOMPARE(state.readBinary(QStringLiteral("Both"), &raw), LONG(ERROR_SUCCESS));
        // Only the state part is compared; the remaining bytes of a disabled entry hold the time
        // of switching and differ from run to run.
        QCOMPARE(raw.left(4), QByteArray::fromHex("03000000"));
        platform::RegKey nativeState;
        // Either outcome is fine: the native state key was never created, or it exists without a
        // value for this entry.
        QVERIFY(nativeState.open(HKEY_LOCAL_MACHINE, kApproved) != ERROR_SUCCESS ||
                !nativeState.hasValue(QStringLiteral("Both")));
        // Reassigning the list leaves the legacy pointer dangling, so it must not be used past
        // this point.
        items = service.listAll();
        for (const StartupItem &item : items) {
            // Both entries of this name are visited: the native one must still be enabled and the
            // 32-bit one must now be disabled.
            if (item.name == QLatin1String("Both"))
                QCOMPARE(item.enabled, item.source == StartupSource::LocalMachine);
        }
    }

    // The program of an unquoted command line is looked for as CreateProcess looks for it, and
    // expandable values are expanded first (a stand-in folder tree under the simulated drive).
    void programOfACommandLine_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("expand");
        QTest::addColumn<QString>("exe");
        const QString root = QDir::toNativeSeparators(programRoot());
        // The path is tried at successive blanks: root\Program has no matching file, so the search
        // goes on to root\Program Files\X\a.exe, which exists, and -s is left as an argument.
        QTest::newRow("unquoted path with blanks")
            << root + "\\Program Files\\X\\a.exe -s" << false << root + "\\Program Files\\X\\a.exe";
        // Cutting at the first blank gives root\Shadow\Program, and with .exe added that file
        // exists. The search stops there and never gets to the longer path.
        QTest::newRow("shorter candidate that exists wins")
            << root + "\\Shadow\\Program Files\\Y\\b c.exe" << false << root + "\\Shadow\\Program.exe";
        QTest::newRow(".exe added to a candidate without extension")
            << root + "\\Program Files\\X\\a -s" << false << root + "\\Program Files\\X\\a.exe";
        // Two blanks in a row must survive as they are; splitting the text and joining it with
        // single blanks would name a folder that does not exist.
        QTest::newRow("blank inside a folder name")
            << root + "\\Two  Blanks\\t.exe --x" << false << root + "\\Two  Blanks\\t.exe";
        QTest::newRow("nothing exists: text before the first blank")
            << root + "\\Missing Folder\\m.exe -q" << false << root + "\\Missing";
        QTest::newRow("quoted path taken whole")
            << "\"" + root + "\\Program Files\\X\\a.exe\" -s" << false << root + "\\Program Files\\X\\a.exe";
        // The variable is set in the test body, after these rows are built, so the reference is
        // resolved when executableOf() runs.
        QTest::newRow("expandable value")
            << "%KR_TEST_APPS%\\Program Files\\X\\a.exe /k" << true << root + "\\Program Files\\X\\a.exe";
        QTest::newRow("plain value keeps its references")
            << "%KR_TEST_APPS%\\a.exe /k" << false << "%KR_TEST_APPS%\\a.exe";
        // An unknown reference is left in the text even with expansion on, and the cut at the
        // first blank still applies.
        QTest::newRow("unset variable stays") << "%KR_TEST_UNSET%\\a.exe /k" << true << "%KR_TEST_UNSET%\\a.exe";
    }

    void programOfACommandLine()
    {
        QFETCH(QString, command);
        QFETCH(bool, expand);
        QFETCH(QString, exe);
        // Empty files are enough, since the search asks whether a program exists and does not run
        // it. They are put in place again for each row.
        for (const char *file : {"Shadow/Program.exe", "Program Files/X/a.exe", "Two  Blanks/t.exe"}) {
            const QString path = programRoot() + QLatin1Char('/') + QLatin1String(file);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile program(path);
            QVERIFY(program.open(QIODevice::WriteOnly));
        }
        // The folder of the longer path exists but b c.exe is not created in it.
        QDir().mkpath(programRoot() + QStringLiteral("/Shadow/Program Files/Y"));
        qputenv("KR_TEST_APPS", QDir::toNativeSeparators(programRoot()).toLocal8Bit());
        QCOMPARE(StartupService::executableOf(command, expand), exe);
    }

    void switchingWritesTheBinaryState()
    {
        // An empty name is refused before the cases that write. In the registry an empty value
        // name would mean the key's default value.
        StartupService &service = Singleton<StartupService>::instance();
        const SetEnabledResult empty = service.setEnabled(StartupSource::CurrentUser, QString(), false);
        QVERIFY(!empty.ok);
        QCOMPARE(empty.message, QStringLiteral("启动项名称不能为空"));

        // No Run entry called App exists after init(): setEnabled() writes the state without
        // asking for one.
        SetEnabledResult result = service.setEnabled(StartupSource::CurrentUser, QStringLiteral("App"), false);
        QVERIFY(result.ok);
        QCOMPARE(result.message, QStringLiteral("已禁用启动项「App」"));
        platform::RegKey key;
        QCOMPARE(key.open(HKEY_CURRENT_USER, kApproved), LONG(ERROR_SUCCESS));
        DWORD type = 0;
        QByteArray raw;
        QCOMPARE(key.readRaw(QStringLiteral("App"), &type, &raw), LONG(ERROR_SUCCESS));
        QCOMPARE(type, DWORD(REG_BINARY));
        // Four bytes of state followed by an eight-byte FILETIME.
        QCOMPARE(raw.size(), 12);
        QCOMPARE(raw.left(4), QByteArray::fromHex("03000000"));
        quint64 stamp = 0;
        // Puts the little-endian stamp together, byte 4 lowest. The cast to uint8_t matters where
        // char is signed: 0xF0 would otherwise widen to 0xFFFFFFFFFFFFFFF0 and spoil the higher
        // bytes.
        for (int i = 0; i < 8; ++i)
            stamp |= quint64(static_cast<uint8_t>(raw.at(4 + i))) << (8 * i);
        // FILETIME counts 100 ns steps from 1601, and 11644473600 is the number of seconds from
        // there to 1970. Unix time 0 thus becomes 116444736000000000.
        const quint64 now = (quint64(QDateTime::currentMSecsSinceEpoch()) / 1000 + 11644473600ULL) * 10000000ULL;
        // Allows 60 s back and 1 s ahead. The second ahead is needed because now is cut to whole
        // seconds: a stamp taken at 5.90 s is compared with a now of 5 s.
        QVERIFY(stamp > now - 600000000ULL && stamp <= now + 10000000ULL);

        result = service.setEnabled(StartupSource::CurrentUser, QStringLiteral("Fresh"), true);
        QVERIFY(result.ok);
        QCOMPARE(result.message, QStringLiteral("已启用启动项「Fresh」"));
        QCOMPARE(key.readRaw(QStringLiteral("Fresh"), &type, &raw), LONG(ERROR_SUCCESS));
        QCOMPARE(type, DWORD(REG_BINARY));
        // Enabling writes 02 and leaves the time at zero, since the stamp records when an entry
        // was disabled.
        QCOMPARE(raw, QByteArray::fromHex("020000000000000000000000"));
    }

    void machineStateNeedsElevation()
    {
        KR_REQUIRE_STANDIN();
        standin::setElevated(false);
        const SetEnabledResult result =
            Singleton<StartupService>::instance().setEnabled(StartupSource::LocalMachine, QStringLiteral("M"), false);
        // Restored before the checks, because a failing one returns from the case at once. Status
        // 5 in the message is ERROR_ACCESS_DENIED.
        standin::setElevated(true);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("写注册表失败 (status=5) — 写 HKLM\\StartupApproved "
                                                "需要管理员权限,请以管理员身份运行 KelvoRanth 后重试。"));
    }

    void scheduledTasks()
    {
        // Blanks around both texts are deliberate: the command has to come out trimmed and joined
        // to its arguments by a single blank. The %1 is filled separately for each task.
        const QString exec =
            QStringLiteral("<Exec><Command> C:\\t\\%1.exe </Command><Arguments> -x </Arguments></Exec>");
        writeTask(QStringLiteral("Logon"), task(QStringLiteral("<LogonTrigger><Enabled>false</Enabled></LogonTrigger>"),
                                                QString(), exec.arg(QStringLiteral("logon"))));
        // Covers three things at once: a task in a subfolder, a file name with an extension that
        // stays part of the name, and an Enabled value in capitals. This Enabled belongs to
        // Settings and does switch the task off.
        writeTask(QStringLiteral("Vendor/Boot.job"),
                  task(QStringLiteral("<BootTrigger/>"), QStringLiteral("<Enabled>FALSE</Enabled>"),
                       exec.arg(QStringLiteral("boot"))));
        // Has neither a logon nor a boot trigger, so it is not a startup item and is missing from
        // the count of four below.
        writeTask(QStringLiteral("Timed"),
                  task(QStringLiteral("<TimeTrigger/>"), QString(), exec.arg(QStringLiteral("timed"))));
        writeTask(QStringLiteral("ComHandler"),
                  task(QStringLiteral("<LogonTrigger/>"), QString(), QStringLiteral("<ComHandler/>")));
        // The XML breaks off inside the closing Command tag. The logon trigger was read before
        // that point, so the task is still listed and lastError() stays empty.
        writeTask(QStringLiteral("Broken"),
                  QStringLiteral("<Task><Triggers><LogonTrigger/></Triggers><Actions><Exec><Command>b.exe</Command"));
        StartupService &service = Singleton<StartupService>::instance();
        const QList<StartupItem> items = service.listCategory(StartupCategory::ScheduledTask);
        QVERIFY(service.lastError().isEmpty());
        QCOMPARE(items.size(), 4);
        const StartupItem *logon = findItem(items, QStringLiteral("\\Logon"));
        QVERIFY(logon);
        QCOMPARE(logon->command, QStringLiteral("C:\\t\\logon.exe -x"));
        QCOMPARE(logon->exePath, QStringLiteral("C:\\t\\logon.exe"));
        QVERIFY(logon->enabled); // a trigger's own Enabled does not count
        QCOMPARE(logon->sourceLabel(), QStringLiteral("计划任务"));
        // Names are the path below the task folder with a leading backslash, so this one is looked
        // up as \Vendor\Boot.job on Windows.
        const StartupItem *boot = findItem(items, QDir::toNativeSeparators(QStringLiteral("\\Vendor/Boot.job")));
        QVERIFY(boot);
        QVERIFY(!boot->enabled);
        const StartupItem *com = findItem(items, QStringLiteral("\\ComHandler"));
        QVERIFY(com);
        QVERIFY(com->command.isEmpty());
        QVERIFY(findItem(items, QStringLiteral("\\Broken")));
        QVERIFY(!findItem(items, QStringLiteral("\\Timed")));
    }

    // SystemRoot comes from whoever started the program: a task folder it names is not read.
    void tasksComeFromTheSystemFolderNotTheEnvironment()
    {
        writeTask(QStringLiteral("Real"), task(QStringLiteral("<LogonTrigger/>"), QString(),
                                               QStringLiteral("<Exec><Command>C:\\t\\real.exe</Command></Exec>")));
        // The decoy has the full System32/Tasks layout, so its task would be listed if the folder
        // were derived from SystemRoot.
        const QString decoy = QDir::tempPath() + QStringLiteral("/decoy-windows");
        const QString planted = decoy + QStringLiteral("/System32/Tasks/Planted");
        QDir().mkpath(QFileInfo(planted).absolutePath());
        QFile file(planted);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(task(QStringLiteral("<LogonTrigger/>"), QString(),
                        QStringLiteral("<Exec><Command>C:\\t\\planted.exe</Command></Exec>"))
                       .toUtf8());
        // Closing flushes the content to disk before the listing; otherwise Planted could be
        // absent merely because its file was still empty.
        file.close();
        const QByteArray saved = qgetenv("SystemRoot");
        qputenv("SystemRoot", QDir::toNativeSeparators(decoy).toLocal8Bit());
        const QList<StartupItem> items =
            Singleton<StartupService>::instance().listCategory(StartupCategory::ScheduledTask);
        // Put back before the checks, as a failing one would leave the decoy in place for later
        // cases, and programRoot() reads this variable.
        qputenv("SystemRoot", saved);
        QVERIFY(findItem(items, QStringLiteral("\\Real")));
        QVERIFY(!findItem(items, QStringLiteral("\\Planted")));
        QFile::remove(tasksFolder() + QStringLiteral("/Real"));
    }

    void missingTaskFolder()
    {
        // init() deleted the folder and this case writes no task, so it is really absent here.
        StartupService &service = Singleton<StartupService>::instance();
        QVERIFY(service.listCategory(StartupCategory::ScheduledTask).isEmpty());
        QCOMPARE(service.lastError(),
                 QStringLiteral("找不到任务目录: %1").arg(QDir::toNativeSeparators(tasksFolder())));
        // Any later listing leaves its own outcome.
        QVERIFY(service.listCategory(static_cast<StartupCategory>(99)).isEmpty());
        // 99 is no known category: it yields an empty list and no error, and clears the message
        // left by the call before.
        QVERIFY(service.lastError().isEmpty());
    }

    void shellExtensions()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(standin::importReg(QStringLiteral(
            "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved]\n"
            "\"{AAAA0000-0000-0000-0000-000000000001}\"=\"Archiver\"\n"
            "\"{AAAA0000-0000-0000-0000-000000000002}\"=\"\"\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{AAAA0000-0000-0000-0000-000000000001}\\InprocServer32]\n"
            "@=\"C:\\\\Program Files\\\\Arc\\\\shell.dll\"\n")));
        StartupService &service = Singleton<StartupService>::instance();
        const QList<StartupItem> items = service.listCategory(StartupCategory::ShellExtension);
        QCOMPARE(items.size(), 2);
        // The value name is the class id and its data the display name. The program comes from the
        // default value of InprocServer32 under that id in HKEY_CLASSES_ROOT.
        QCOMPARE(items.at(0).name, QStringLiteral("Archiver"));
        QCOMPARE(items.at(0).command, QDir::toNativeSeparators(QStringLiteral("C:\\Program Files\\Arc\\shell.dll")));
        // Unlike Run entries, exePath uses forward slashes here, C:/Program Files/Arc/shell.dll,
        // while command keeps the native ones.
        QCOMPARE(items.at(0).exePath, QDir::fromNativeSeparators(QStringLiteral("C:\\Program Files\\Arc\\shell.dll")));
        // With an empty display name and no registered library, the class id stands in for both
        // name and command and exePath stays empty.
        QCOMPARE(items.at(1).name, QStringLiteral("{AAAA0000-0000-0000-0000-000000000002}"));
        QCOMPARE(items.at(1).command, QStringLiteral("{AAAA0000-0000-0000-0000-000000000002}"));
        QVERIFY(items.at(1).exePath.isEmpty());
        QCOMPARE(items.at(1).sourceLabel(), QStringLiteral("Shell 扩展"));
    }

    void automaticServices()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(standin::importReg(
            QStringLiteral("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\KrAuto]\n"
                           "\"Type\"=dword:00000010\n\"Start\"=dword:00000002\n\"DisplayName\"=\"Kelvo Auto\"\n"
                           "\"ImagePath\"=\"\\\"C:\\\\Program Files\\\\K\\\\svc.exe\\\" -service\"\n"
                           "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\KrDelayed]\n"
                           "\"Type\"=dword:00000010\n\"Start\"=dword:00000002\n\"DelayedAutostart\"=dword:00000001\n"
                           "\"ImagePath\"=\"C:\\\\k\\\\delayed.exe\"\n"
                           "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\KrManual]\n"
                           "\"Type\"=dword:00000010\n\"Start\"=dword:00000003\n\"DisplayName\"=\"Kelvo Manual\"\n"
                           "\"ImagePath\"=\"C:\\\\k\\\\manual.exe\"\n")));
        StartupService &service = Singleton<StartupService>::instance();
        // Start 2 means automatic and 3 manual, so KrManual must be left out while KrDelayed,
        // automatic with a delay, is kept. Items are looked up by name, which leaves room for
        // other services in the list.
        const QList<StartupItem> items = service.listCategory(StartupCategory::Service);
        const StartupItem *automatic = findItem(items, QStringLiteral("Kelvo Auto"));
        QVERIFY(automatic);
        QCOMPARE(automatic->exePath, QStringLiteral("C:\\Program Files\\K\\svc.exe"));
        QCOMPARE(automatic->sourceLabel(), QStringLiteral("服务"));
        QVERIFY(findItem(items, QStringLiteral("KrDelayed"))); // no display name: the key name
        QVERIFY(!findItem(items, QStringLiteral("Kelvo Manual")));
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed. The .moc include has to
// follow because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestStartupService)
#include "tst_startupservice.moc"
