// The stand-in's CreateProcessW: command lines split by the Windows rules, programs found
// the way Windows finds them (and never in host folders), the call recorded exactly, the
// program run with its environment and folder, and handles that signal when it ends.
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTest>

#include <string>
#include <vector>

#include "kr_standin.h"

namespace {

struct Started {
    BOOL ok = FALSE;
    DWORD error = 0;
    PROCESS_INFORMATION info{};
};

Started create(const QString &commandLine, const QString &application = QString(), LPVOID environment = nullptr,
               DWORD flags = 0, const QString &directory = QString())
{
    std::wstring line = commandLine.toStdWString();
    std::vector<WCHAR> buffer(line.begin(), line.end());
    buffer.push_back(L'\0');
    const std::wstring app = application.toStdWString();
    const std::wstring dir = directory.toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    Started started;
    SetLastError(0);
    started.ok = CreateProcessW(application.isEmpty() ? nullptr : app.c_str(),
                                commandLine.isNull() ? nullptr : buffer.data(), nullptr, nullptr, FALSE, flags,
                                environment, directory.isEmpty() ? nullptr : dir.c_str(), &startup, &started.info);
    started.error = GetLastError();
    return started;
}

// Waits for the program (so its record cannot land in a later test) and closes its handles.
void closeAll(const Started &started)
{
    if (started.ok) {
        WaitForSingleObject(started.info.hProcess, 20000);
        CloseHandle(started.info.hThread);
        CloseHandle(started.info.hProcess);
    }
}

QStringList recordedArgs()
{
    QStringList args;
    const QList<QJsonObject> calls = krstandin::calls(QStringLiteral("CreateProcessW"));
    if (calls.isEmpty())
        return {QStringLiteral("<no call>")};
    for (const QJsonValue &value : calls.last().value(QStringLiteral("args")).toArray())
        args.append(value.toString());
    return args;
}

} // namespace

class TestStandinCreateProcess : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        krstandin::clearCalls();
        krstandin::clearFaults();
    }

    void argumentsFollowTheWindowsRules_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("quoted argument") << "none.exe \"a b\" c" << QStringList{"a b", "c"};
        QTest::newRow("odd backslashes escape a quote") << "none.exe a\\\\\\\"b" << QStringList{"a\\\"b"};
        QTest::newRow("even backslashes halve, quote groups") << "none.exe a\\\\\\\\\"b c\"" << QStringList{"a\\\\b c"};
        QTest::newRow("backslashes elsewhere are literal")
            << "none.exe C:\\dir\\ a\\b" << QStringList{"C:\\dir\\", "a\\b"};
        QTest::newRow("doubled quote inside quotes") << "none.exe \"a\"\"b\"" << QStringList{"a\"b"};
        QTest::newRow("empty quoted argument") << "none.exe \"\"" << QStringList{QString()};
        QTest::newRow("runs of blanks") << "none.exe \t a   b  " << QStringList{"a", "b"};
        QTest::newRow("quoted program name keeps its backslash") << "\"C:\\no dir\\\" a" << QStringList{"a"};
        QTest::newRow("shell characters are plain text")
            << "none.exe a&b | c ^ %PATH%" << QStringList{"a&b", "|", "c", "^", "%PATH%"};
    }

    void argumentsFollowTheWindowsRules()
    {
        QFETCH(QString, commandLine);
        QFETCH(QStringList, args);
        const Started started = create(commandLine);
        QVERIFY(!started.ok);
        QCOMPARE(recordedArgs(), args);
        QCOMPARE(
            krstandin::calls(QStringLiteral("CreateProcessW")).last().value(QStringLiteral("commandLine")).toString(),
            commandLine);
    }

    void programsAreFoundAsWindowsFindsThem()
    {
        krstandin::installProgram(QStringLiteral("C:\\Program Files\\Tool Box\\tool.exe"));
        krstandin::installProgram(QStringLiteral("C:\\Windows\\System32\\sysprog.exe"));
        krstandin::installProgram(QDir::currentPath() + QStringLiteral("/hostprog.exe"));

        auto programOf = [](const Started &started) {
            closeAll(started);
            return krstandin::calls(QStringLiteral("CreateProcessW"))
                .last()
                .value(QStringLiteral("program"))
                .toString();
        };
        // Unquoted: each blank-ended prefix in turn; ".exe" is added; case does not matter.
        const Started unquoted = create(QStringLiteral("C:\\program files\\tool box\\TOOL -x"));
        QVERIFY(unquoted.ok);
        QCOMPARE(programOf(unquoted), QStringLiteral("C:\\program files\\tool box\\TOOL"));
        // A bare name is looked for in the system folders only, never in host folders.
        Started bare = create(QStringLiteral("SysProg /a"));
        QVERIFY(bare.ok);
        closeAll(bare);
        const Started host = create(QStringLiteral("hostprog.exe"));
        QVERIFY(!host.ok);
        QCOMPARE(host.error, DWORD(ERROR_FILE_NOT_FOUND));

        Started missingFolder = create(QStringLiteral("\"C:\\Nowhere\\x.exe\""));
        QCOMPARE(missingFolder.error, DWORD(ERROR_PATH_NOT_FOUND));
        Started missingFile = create(QStringLiteral("\"C:\\Program Files\\Tool Box\\other.exe\""));
        QCOMPARE(missingFile.error, DWORD(ERROR_FILE_NOT_FOUND));

        // An application name is taken as it is: nothing appended, nothing searched.
        Started named = create(QStringLiteral("tool -y"), QStringLiteral("C:\\Program Files\\Tool Box\\tool.exe"));
        QVERIFY(named.ok);
        closeAll(named);
        QCOMPARE(create(QStringLiteral("x"), QStringLiteral("C:\\Program Files\\Tool Box\\tool")).error,
                 DWORD(ERROR_FILE_NOT_FOUND));

        // A file that is no program, and a folder that is not there.
        QFile text(krstandin::hostPath(QStringLiteral("C:\\Program Files\\Tool Box\\readme.exe")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a program");
        text.close();
        QCOMPARE(create(QStringLiteral("\"C:\\Program Files\\Tool Box\\readme.exe\"")).error,
                 DWORD(ERROR_BAD_EXE_FORMAT));
        QCOMPARE(create(QStringLiteral("\"C:\\Program Files\\Tool Box\\tool.exe\""), QString(), nullptr, 0,
                        QStringLiteral("C:\\NoSuchFolder"))
                     .error,
                 DWORD(ERROR_DIRECTORY));
    }

    void programRunsWithItsEnvironmentAndFolderAndSignalsItsEnd()
    {
        krstandin::installProgram(QStringLiteral("C:\\Program Files\\Tool Box\\tool.exe"));
        krstandin::ProgramAnswer answer;
        answer.delayMs = 300;
        krstandin::setProgramAnswer(QStringLiteral("tool.exe"), answer);
        // The block is all the program gets; the stand-in's own root goes along so the
        // program records its call where this test looks.
        std::wstring block = L"KR_MARK=yes";
        block.push_back(L'\0');
        block += (QStringLiteral("KELVORANTH_STANDIN_ROOT=") + krstandin::root()).toStdWString();
        block.push_back(L'\0');
        block += L"=C:=C:\\";
        block.push_back(L'\0');
        block.push_back(L'\0');
        const Started started =
            create(QStringLiteral("\"C:\\Program Files\\Tool Box\\tool.exe\" one \"two three\""), QString(),
                   block.data(), CREATE_UNICODE_ENVIRONMENT, QStringLiteral("C:\\Program Files"));
        QVERIFY(started.ok);
        QVERIFY(started.info.dwProcessId != 0);
        QCOMPARE(WaitForSingleObject(started.info.hProcess, 0), DWORD(WAIT_TIMEOUT));
        QCOMPARE(WaitForSingleObject(started.info.hProcess, 20000), DWORD(WAIT_OBJECT_0));
        QCOMPARE(WaitForSingleObject(started.info.hThread, 0), DWORD(WAIT_OBJECT_0));
        closeAll(started);

        const QJsonObject ran = krstandin::calls(QStringLiteral("program")).value(0);
        QCOMPARE(ran.value(QStringLiteral("program")).toString(), QStringLiteral("tool.exe"));
        QCOMPARE(ran.value(QStringLiteral("args")).toArray(),
                 (QJsonArray{QStringLiteral("one"), QStringLiteral("two three")}));
        QCOMPARE(QDir(ran.value(QStringLiteral("cwd")).toString()).canonicalPath(),
                 QDir(krstandin::hostPath(QStringLiteral("C:\\Program Files"))).canonicalPath());
        const QJsonObject env = ran.value(QStringLiteral("env")).toObject();
        QCOMPARE(env.value(QStringLiteral("KR_MARK")).toString(), QStringLiteral("yes"));
        QVERIFY(!env.contains(QStringLiteral("HOME"))); // only the block given
    }

    // A program whose manifest requires the administrator's rights starts only from an elevated
    // process, or with an environment whose switch says the new process is elevated; otherwise
    // the call fails with ERROR_ELEVATION_REQUIRED and nothing runs.
    void programRequiringTheAdministrator_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("callerElevated");
        QTest::addColumn<QString>("switchGiven"); // KELVORANTH_STANDIN_ELEVATED in a given block; null: ours
        QTest::addColumn<DWORD>("error");
        QTest::newRow("elevated caller") << true << true << QString() << DWORD(ERROR_SUCCESS);
        QTest::newRow("unelevated caller") << true << false << QString() << DWORD(ERROR_ELEVATION_REQUIRED);
        QTest::newRow("elevated caller, unelevated block")
            << true << true << QStringLiteral("0") << DWORD(ERROR_ELEVATION_REQUIRED);
        QTest::newRow("unelevated caller, elevated block")
            << true << false << QStringLiteral("1") << DWORD(ERROR_SUCCESS);
        QTest::newRow("not marked, unelevated") << false << false << QStringLiteral("0") << DWORD(ERROR_SUCCESS);
    }

    void programRequiringTheAdministrator()
    {
        QFETCH(bool, marked);
        QFETCH(bool, callerElevated);
        QFETCH(QString, switchGiven);
        QFETCH(DWORD, error);
        const QString program = QStringLiteral("C:\\Program Files\\KrApp\\uninst.exe");
        QVERIFY(!krstandin::installProgram(program).isEmpty());
        QVERIFY(krstandin::setRequiresAdministrator(program, marked));
        QCOMPARE(krstandin::requiresAdministrator(krstandin::hostPath(program)), marked);
        krstandin::setElevated(callerElevated);
        const auto restore = qScopeGuard([&program] {
            krstandin::setElevated(true);
            krstandin::setRequiresAdministrator(program, false);
        });
        std::wstring block;
        if (!switchGiven.isNull()) {
            for (const QString &entry : {QStringLiteral("KELVORANTH_STANDIN_ROOT=") + krstandin::root(),
                                         QStringLiteral("KELVORANTH_STANDIN_ELEVATED=") + switchGiven}) {
                block += entry.toStdWString();
                block.push_back(L'\0');
            }
            block.push_back(L'\0');
        }
        const Started started = create(QLatin1Char('"') + program + QLatin1Char('"'), QString(),
                                       switchGiven.isNull() ? nullptr : block.data(), CREATE_UNICODE_ENVIRONMENT);
        closeAll(started);
        QCOMPARE(started.ok, error == ERROR_SUCCESS ? TRUE : FALSE);
        if (!started.ok)
            QCOMPARE(started.error, error);
        QCOMPARE(krstandin::calls(QStringLiteral("CreateProcessW")).value(0).value(QStringLiteral("error")).toInt(),
                 int(error));
        QCOMPARE(krstandin::calls(QStringLiteral("program")).size(), started.ok ? 1 : 0);
    }

    void faultsAndBadArguments()
    {
        krstandin::failNext("CreateProcessW", ERROR_ACCESS_DENIED, 1);
        QCOMPARE(create(QStringLiteral("x")).error, DWORD(ERROR_ACCESS_DENIED));
        QVERIFY(krstandin::calls(QStringLiteral("CreateProcessW")).isEmpty());
        QCOMPARE(create(QString()).error, DWORD(ERROR_INVALID_PARAMETER));
    }
};

QTEST_GUILESS_MAIN(TestStandinCreateProcess)
#include "tst_standin_createprocess.moc"
