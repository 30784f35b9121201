// The stand-in's Restart Manager over real processes holding real files, and moves delayed
// until reboot with `kr-standin reboot` carrying them out.
#include <windows.h>

#include <restartmanager.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

#include "kr_standin.h"
#include "testenv.h"

namespace {

// A child of kr-testhelper that keeps `path` open until it is ended.
std::unique_ptr<QProcess> startHolder(const QString &path)
{
    auto process = std::make_unique<QProcess>();
    process->start(krtest::helperProgram(), {QStringLiteral("hold-file"), path});
    if (!process->waitForStarted(5000) || !process->waitForReadyRead(5000))
        return nullptr;
    return process;
}

quint64 fileTimeValue(const FILETIME &time)
{
    return (static_cast<quint64>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

quint64 creationTimeOf(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return 0;
    FILETIME created{}, exited{}, kernel{}, user{};
    const BOOL ok = GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    return ok ? fileTimeValue(created) : 0;
}

struct Session {
    DWORD handle = 0;
    DWORD startResult = 0;
    Session()
    {
        WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
        startResult = RmStartSession(&handle, 0, key);
    }
    ~Session()
    {
        if (startResult == ERROR_SUCCESS)
            RmEndSession(handle);
    }
    DWORD registerFile(const QString &path)
    {
        const std::wstring name = path.toStdWString();
        LPCWSTR names[] = {name.c_str()};
        return RmRegisterResources(handle, 1, names, 0, nullptr, 0, nullptr);
    }
};

QStringList pendingOperations()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return {};
    DWORD type = 0;
    DWORD size = 0;
    std::vector<WCHAR> units;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        units.resize(size / sizeof(WCHAR));
        RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<LPBYTE>(units.data()),
                         &size);
    }
    RegCloseKey(key);
    if (type != REG_MULTI_SZ)
        return {};
    QStringList strings = QString::fromWCharArray(units.data(), static_cast<int>(units.size())).split(QChar(u'\0'));
    // The list ends with an extra NUL: drop what that adds after the last pair.
    while (strings.size() % 2 != 0 ||
           (strings.size() >= 2 && strings.last().isEmpty() && strings.at(strings.size() - 2).isEmpty()))
        strings.removeLast();
    return strings;
}

} // namespace

class TestStandinRestartManager : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        krstandin::setElevated(true);
        krstandin::clearFaults();
    }

    void listsTheHolderWithTheBufferProtocol()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("held.txt"));
        auto holder = startHolder(path);
        QVERIFY(holder);
        Session session;
        QCOMPARE(session.startResult, DWORD(ERROR_SUCCESS));
        QCOMPARE(session.registerFile(path), DWORD(ERROR_SUCCESS));

        UINT needed = 0;
        UINT count = 0;
        DWORD reasons = 1;
        QCOMPARE(RmGetList(session.handle, &needed, &count, nullptr, &reasons), DWORD(ERROR_MORE_DATA));
        QCOMPARE(needed, 1u);

        std::vector<RM_PROCESS_INFO> entries(needed);
        count = needed;
        QCOMPARE(RmGetList(session.handle, &needed, &count, entries.data(), &reasons), DWORD(ERROR_SUCCESS));
        QCOMPARE(count, 1u);
        QCOMPARE(reasons, DWORD(RmRebootReasonNone));
        QCOMPARE(entries[0].Process.dwProcessId, static_cast<DWORD>(holder->processId()));
        QCOMPARE(QString::fromWCharArray(entries[0].strAppName), QStringLiteral("kr-testhelper"));
        QCOMPARE(fileTimeValue(entries[0].Process.ProcessStartTime),
                 creationTimeOf(static_cast<DWORD>(holder->processId())));
        QCOMPARE(entries[0].strServiceShortName[0], L'\0');
    }

    // The caller itself is listed when it holds a registered file, as the system lists it
    // (RmRebootReasonDetectedSelf); a shutdown never ends it.
    void listsTheCallerItself()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mine.txt"));
        QFile own(path);
        QVERIFY(own.open(QIODevice::WriteOnly));
        Session session;
        QCOMPARE(session.registerFile(path), DWORD(ERROR_SUCCESS));
        UINT needed = 0;
        UINT count = 4;
        DWORD reasons = 0;
        RM_PROCESS_INFO entries[4];
        QCOMPARE(RmGetList(session.handle, &needed, &count, entries, &reasons), DWORD(ERROR_SUCCESS));
        QCOMPARE(count, 1u);
        QCOMPARE(entries[0].Process.dwProcessId, GetCurrentProcessId());
        QCOMPARE(fileTimeValue(entries[0].Process.ProcessStartTime), creationTimeOf(GetCurrentProcessId()));
        QCOMPARE(reasons, DWORD(RmRebootReasonDetectedSelf));
        QCOMPARE(RmShutdown(session.handle, RmForceShutdown, nullptr), DWORD(ERROR_SUCCESS));
        QVERIFY(own.isOpen());
    }

    void unknownSessionsAndFilesNobodyHolds()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("free.txt"));
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        Session session;
        QCOMPARE(session.registerFile(path), DWORD(ERROR_SUCCESS));
        UINT needed = 7;
        UINT count = 4;
        DWORD reasons = 0;
        RM_PROCESS_INFO entries[4];
        QCOMPARE(RmGetList(session.handle, &needed, &count, entries, &reasons), DWORD(ERROR_SUCCESS));
        QCOMPARE(count, 0u);
        QCOMPARE(needed, 0u);

        QCOMPARE(RmGetList(session.handle + 1000, &needed, &count, entries, &reasons), DWORD(ERROR_INVALID_HANDLE));
        QCOMPARE(RmShutdown(session.handle + 1000, RmForceShutdown, nullptr), DWORD(ERROR_INVALID_HANDLE));
        QCOMPARE(RmEndSession(session.handle + 1000), DWORD(ERROR_INVALID_HANDLE));
    }

    void shutdownEndsHoldersAndRestartStartsThemAgain()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("held.txt"));
        auto holder = startHolder(path);
        QVERIFY(holder);
        Session session;
        QCOMPARE(session.registerFile(path), DWORD(ERROR_SUCCESS));
        QCOMPARE(RmShutdown(session.handle, RmForceShutdown, nullptr), DWORD(ERROR_SUCCESS));
        QVERIFY(holder->waitForFinished(5000));
        // A terminate request ends the helper (it does not ignore SIGTERM).
        QCOMPARE(holder->exitStatus(), QProcess::CrashExit);

        krstandin::clearCalls();
        QCOMPARE(RmRestart(session.handle, 0, nullptr), DWORD(ERROR_SUCCESS));
        const QList<QJsonObject> restarts = krstandin::calls(QStringLiteral("RmRestart"));
        QCOMPARE(restarts.size(), 1);
        const QJsonArray started = restarts.first().value(QStringLiteral("started")).toArray();
        QCOMPARE(started.size(), 1);
        const pid_t restarted = static_cast<pid_t>(started.first().toInteger());
        QVERIFY(restarted > 0);
        // The restarted helper opens the file again; wait (bounded) until it holds it.
        UINT needed = 0;
        UINT count = 0;
        DWORD reasons = 0;
        RM_PROCESS_INFO entries[4];
        QTRY_VERIFY_WITH_TIMEOUT(
            (count = 4, RmGetList(session.handle, &needed, &count, entries, &reasons) == 0 && count == 1), 5000);
        QCOMPARE(entries[0].Process.dwProcessId, static_cast<DWORD>(restarted));
        ::kill(restarted, SIGKILL);
    }

    void restartBeforeShutdownFails()
    {
        Session session;
        QCOMPARE(RmRestart(session.handle, 0, nullptr), DWORD(ERROR_FAIL_RESTART));
    }

    void delayedDeletionNeedsElevation()
    {
        krstandin::setElevated(false);
        QVERIFY(!MoveFileExW(L"C:\\Temp\\x.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
        QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        QVERIFY(pendingOperations().isEmpty());
    }

    void rebootCarriesOutPendingDeletions()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("doomed"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
        const QString file = folder + QStringLiteral("/sub/a.txt");
        QVERIFY(QFile(file).open(QIODevice::WriteOnly));
        const QString nonEmpty = dir.filePath(QStringLiteral("kept"));
        QVERIFY(QDir().mkpath(nonEmpty));
        QVERIFY(QFile(nonEmpty + QStringLiteral("/stays.txt")).open(QIODevice::WriteOnly));

        for (const QString &path : {file, folder + QStringLiteral("/sub"), folder, nonEmpty}) {
            const std::wstring name = path.toStdWString();
            QVERIFY(MoveFileExW(name.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
        }
        const QStringList pending = pendingOperations();
        QCOMPARE(pending.size(), 8);
        QCOMPARE(pending.at(0), QStringLiteral("\\??\\") + file);
        QCOMPARE(pending.at(1), QString());
        QCOMPARE(pending.at(6), QStringLiteral("\\??\\") + nonEmpty);

        QProcess tool;
        tool.start(QStringLiteral(KR_STANDIN_TOOL), {QStringLiteral("reboot")});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(folder));
        // As at a real boot, a folder that is not empty stays.
        QVERIFY(QFileInfo::exists(nonEmpty + QStringLiteral("/stays.txt")));
        QVERIFY(pendingOperations().isEmpty());
    }

    // Every form the system writes: a source as current builds write it ("*1\\??\\"), a replacing
    // move's destination marked "!"; the reboot carries each out.
    void rebootCarriesOutEveryForm()
    {
        krstandin::setDelayedMoveSourceForm(krstandin::DelayedMoveSourceForm::Numbered);
        const auto plain =
            qScopeGuard([] { krstandin::setDelayedMoveSourceForm(krstandin::DelayedMoveSourceForm::Plain); });
        QTemporaryDir dir;
        const QString doomed = dir.filePath(QStringLiteral("doomed.tmp"));
        const QString fresh = dir.filePath(QStringLiteral("fresh.dll"));
        const QString target = dir.filePath(QStringLiteral("app.dll"));
        for (const QString &path : {doomed, fresh, target}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(path == fresh ? "new" : "old");
        }
        const std::wstring doomedName = doomed.toStdWString();
        const std::wstring freshName = fresh.toStdWString();
        const std::wstring targetName = target.toStdWString();
        QVERIFY(MoveFileExW(doomedName.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
        QVERIFY(MoveFileExW(freshName.c_str(), targetName.c_str(),
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
        QCOMPARE(pendingOperations(),
                 (QStringList{QStringLiteral("*1\\??\\") + doomed, QString(), QStringLiteral("*1\\??\\") + fresh,
                              QStringLiteral("!\\??\\") + target}));

        QProcess tool;
        tool.start(QStringLiteral(KR_STANDIN_TOOL), {QStringLiteral("reboot")});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(tool.readAllStandardError(), QByteArray());
        QVERIFY(!QFileInfo::exists(doomed));
        QVERIFY(!QFileInfo::exists(fresh));
        QFile replaced(target);
        QVERIFY(replaced.open(QIODevice::ReadOnly));
        QCOMPARE(replaced.readAll(), QByteArray("new"));
        QVERIFY(pendingOperations().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStandinRestartManager)
#include "tst_standin_restartmanager.moc"
