// The stand-in's user of the simulated machine: the known folders SHGetKnownFolderPath names
// for a token (the caller's, the Default User's, none it knows), the per-user folders the
// user's own hive moves, and the environment blocks CreateEnvironmentBlock makes for the machine
// and for the user.
#include <windows.h>

#include <shlobj.h>
#include <userenv.h>

#include <QDir>
#include <QMap>
#include <QTest>

#include <algorithm>
#include <cwchar>

#include "kr_standin.h"

namespace {

HRESULT folderOf(const KNOWNFOLDERID &id, HANDLE token, QString *path)
{
    PWSTR raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, token, &raw);
    *path = raw ? QDir::fromNativeSeparators(QString::fromWCharArray(raw)) : QString();
    if (raw)
        CoTaskMemFree(raw);
    return result;
}

QString user()
{
    return qEnvironmentVariableIsEmpty("USER") ? QStringLiteral("User") : qEnvironmentVariable("USER");
}

const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

void setShellFolder(const wchar_t *name, const QString &value)
{
    HKEY key = nullptr;
    QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
             LONG(ERROR_SUCCESS));
    const std::wstring text = value.toStdWString();
    QCOMPARE(RegSetValueExW(key, name, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
             LONG(ERROR_SUCCESS));
    RegCloseKey(key);
}

void setMachineVariable(const wchar_t *name, DWORD type, const QString &value)
{
    HKEY key = nullptr;
    QCOMPARE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                             nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
             LONG(ERROR_SUCCESS));
    const std::wstring text = value.toStdWString();
    QCOMPARE(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE *>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
             LONG(ERROR_SUCCESS));
    RegCloseKey(key);
}

QStringList namesOf(const QStringList &entries)
{
    QStringList names;
    for (const QString &entry : entries)
        names.append(entry.section(QLatin1Char('='), 0, 0));
    return names;
}

} // namespace

class TestStandinUserProfile : public QObject
{
    Q_OBJECT

private slots:
    void init() { RegDeleteTreeW(HKEY_CURRENT_USER, kShellFolders); }

    void foldersOfAToken_data()
    {
        QTest::addColumn<quintptr>("token");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("known");
        QTest::newRow("the caller's") << quintptr(0) << user() << true;
        QTest::newRow("the Default User's") << quintptr(-1) << QStringLiteral("Default") << true;
        QTest::newRow("a handle that is no token") << quintptr(0x1234) << QString() << false;
    }
    void foldersOfAToken()
    {
        QFETCH(quintptr, token);
        QFETCH(QString, profile);
        QFETCH(bool, known);
        const QString c = krstandin::driveC();
        QString path;
        const HRESULT result = folderOf(FOLDERID_LocalAppData, reinterpret_cast<HANDLE>(token), &path);
        if (!known) {
            QCOMPARE(result, HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
            QCOMPARE(path, QString());
            return;
        }
        QCOMPARE(result, S_OK);
        QCOMPARE(path, c + QStringLiteral("/Users/") + profile + QStringLiteral("/AppData/Local"));
        QCOMPARE(folderOf(FOLDERID_Profile, reinterpret_cast<HANDLE>(token), &path), S_OK);
        QCOMPARE(path, c + QStringLiteral("/Users/") + profile);
        // The machine's folders are the same for every user.
        QCOMPARE(folderOf(FOLDERID_ProgramData, reinterpret_cast<HANDLE>(token), &path), S_OK);
        QCOMPARE(path, c + QStringLiteral("/ProgramData"));
    }

    // The user's hive moves the application-data folders, with %USERPROFILE% read as the
    // user's profile whatever this process's environment says; the profile itself stays.
    void theUsersHiveMovesItsFolders()
    {
        const QString profile = krstandin::driveC() + QStringLiteral("/Users/") + user();
        setShellFolder(L"Local AppData", QStringLiteral("%USERPROFILE%\\Elsewhere\\Local"));
        setShellFolder(L"AppData", QStringLiteral("D:\\Roaming"));
        const QByteArray saved = qgetenv("USERPROFILE");
        qputenv("USERPROFILE", "/not/the/profile");
        QString local;
        QString roaming;
        QString home;
        QCOMPARE(folderOf(FOLDERID_LocalAppData, nullptr, &local), S_OK);
        QCOMPARE(folderOf(FOLDERID_RoamingAppData, nullptr, &roaming), S_OK);
        QCOMPARE(folderOf(FOLDERID_Profile, nullptr, &home), S_OK);
        qputenv("USERPROFILE", saved);
        QCOMPARE(local, profile + QStringLiteral("/Elsewhere/Local"));
        QCOMPARE(roaming, QStringLiteral("D:/Roaming"));
        QCOMPARE(home, profile);
        // The Default User's folders are not the user's to move.
        QCOMPARE(folderOf(FOLDERID_LocalAppData, reinterpret_cast<HANDLE>(quintptr(-1)), &local), S_OK);
        QCOMPARE(local, krstandin::driveC() + QStringLiteral("/Users/Default/AppData/Local"));
    }

    // The blocks CreateEnvironmentBlock makes: the machine's variables (its folders, and its
    // environment key, the expandable values expanded against what is there before them), the
    // user's folders with the user's token, this process's variables only when inherited; sorted
    // by name without case. What ties a process to the simulated machine is in every block.
    void environmentBlocks_data()
    {
        QTest::addColumn<bool>("forUser");
        QTest::addColumn<bool>("inherit");
        QTest::newRow("the machine's") << false << false;
        QTest::newRow("the machine's, this process's too") << false << true;
        QTest::newRow("the user's") << true << false;
        QTest::newRow("the user's, this process's too") << true << true;
    }
    void environmentBlocks()
    {
        QFETCH(bool, forUser);
        QFETCH(bool, inherit);
        setMachineVariable(L"KR_PLAIN", REG_SZ, QStringLiteral("plain %SystemRoot%"));
        setMachineVariable(L"KR_EXPANDED", REG_EXPAND_SZ, QStringLiteral("%SystemRoot%\\kr;%kr_plain%;%KR_NOT_SET%"));
        qputenv("KR_ONLY_IN_THIS_PROCESS", "1");
        qputenv("COR_ENABLE_PROFILING", "1");
        // The runner's variables that choose code or folders on this host.
        const QByteArray libraryPath = qgetenv("LD_LIBRARY_PATH");
        qputenv("LD_LIBRARY_PATH", "/home/u/lib");
        qputenv("LD_PRELOAD", "/home/u/lib/probe.so");
        qputenv("XDG_DATA_DIRS", "/home/u/share");
        QVERIFY(qEnvironmentVariableIsSet("TMPDIR") && qEnvironmentVariableIsSet("PATH"));
        // The runner's switches that name programs or files, and the sanitizers' settings with
        // files and programs among their switches; read by this process only when it began.
        const QMap<QByteArray, QByteArray> runner{
            {"KELVORANTH_STANDIN_RECORDER", "/home/u/bin/recorder"},
            {"KELVORANTH_STANDIN_FAULTS", "NoSuchFunction:5:1"},
            {"KELVORANTH_STANDIN_SEED_DELAY_MS", "1500"},
            {"KELVORANTH_STANDIN_PROCESSOR_GROUPS", "64,32"},
            {"ASAN_OPTIONS", "log_path=/home/u/asan.log:detect_leaks=1:external_symbolizer_path=/home/u/sym"},
            {"LSAN_OPTIONS", "suppressions=/home/u/lsan.supp print_suppressions=0"},
            {"UBSAN_OPTIONS", "log_path=/home/u/ubsan.log"},
        };
        QMap<QByteArray, QByteArray> runnersOwn;
        for (auto it = runner.begin(); it != runner.end(); ++it) {
            runnersOwn.insert(it.key(), qgetenv(it.key().constData()));
            qputenv(it.key().constData(), it.value());
        }
        LPVOID block = nullptr;
        const bool made = CreateEnvironmentBlock(&block, forUser ? GetCurrentProcessToken() : nullptr, inherit);
        for (auto it = runnersOwn.begin(); it != runnersOwn.end(); ++it) {
            if (it.value().isNull())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
        qunsetenv("KR_ONLY_IN_THIS_PROCESS");
        qunsetenv("COR_ENABLE_PROFILING");
        qunsetenv("LD_PRELOAD");
        qunsetenv("XDG_DATA_DIRS");
        if (libraryPath.isNull())
            qunsetenv("LD_LIBRARY_PATH");
        else
            qputenv("LD_LIBRARY_PATH", libraryPath);
        QVERIFY(made);
        QStringList entries;
        for (const wchar_t *entry = static_cast<const wchar_t *>(block); *entry; entry += std::wcslen(entry) + 1)
            entries.append(QString::fromWCharArray(entry));
        QVERIFY(DestroyEnvironmentBlock(block));

        const QString windows = QDir::toNativeSeparators(krstandin::driveC() + QStringLiteral("/Windows"));
        QVERIFY(entries.contains(QStringLiteral("SystemRoot=") + windows));
        QVERIFY(entries.contains(QStringLiteral("KR_PLAIN=plain %SystemRoot%")));
        QVERIFY(entries.contains(QStringLiteral("KR_EXPANDED=%1\\kr;plain %SystemRoot%;%KR_NOT_SET%").arg(windows)));
        const QString profile = QDir::toNativeSeparators(krstandin::driveC() + QStringLiteral("/Users/") + user());
        if (forUser) {
            QVERIFY(entries.contains(QStringLiteral("USERPROFILE=") + profile));
            QVERIFY(entries.contains(QStringLiteral("TEMP=") + profile +
                                     QDir::toNativeSeparators(QStringLiteral("/AppData/Local/Temp"))));
        } else if (!inherit) {
            QVERIFY(!namesOf(entries).contains(QStringLiteral("USERPROFILE")));
            QVERIFY(!namesOf(entries).contains(QStringLiteral("APPDATA")));
        }
        QCOMPARE(entries.contains(QStringLiteral("KR_ONLY_IN_THIS_PROCESS=1")), bool(inherit));
        QCOMPARE(entries.contains(QStringLiteral("COR_ENABLE_PROFILING=1")), bool(inherit));
        const QStringList names = namesOf(entries);
        for (const char *runners : {"LD_LIBRARY_PATH", "LD_PRELOAD", "XDG_DATA_DIRS", "PATH"})
            QVERIFY2(names.contains(QLatin1String(runners)) == inherit, runners);
        // The temporary folder is the user's: a block of the machine's has the machine's own.
        QCOMPARE(names.contains(QStringLiteral("TMPDIR")), forUser || inherit);
        for (const char *session : {"USER", "HOME", "XDG_RUNTIME_DIR"})
            QVERIFY2(names.contains(QLatin1String(session)) == qEnvironmentVariableIsSet(session), session);
        QVERIFY(entries.contains(QStringLiteral("KELVORANTH_STANDIN_ROOT=") +
                                 qEnvironmentVariable("KELVORANTH_STANDIN_ROOT")));
        if (inherit) {
            for (auto it = runner.begin(); it != runner.end(); ++it)
                QVERIFY2(entries.contains(QString::fromUtf8(it.key() + '=' + it.value())), it.key().constData());
        } else {
            // The machine's processor groups stay; what the runner names, records or injects goes,
            // and of the sanitizers' settings only their plain switches stay.
            QVERIFY(entries.contains(QStringLiteral("KELVORANTH_STANDIN_PROCESSOR_GROUPS=64,32")));
            for (const char *runners : {"KELVORANTH_STANDIN_RECORDER", "KELVORANTH_STANDIN_FAULTS",
                                        "KELVORANTH_STANDIN_SEED_DELAY_MS", "UBSAN_OPTIONS"})
                QVERIFY2(!names.contains(QLatin1String(runners)), runners);
            QVERIFY(entries.contains(QStringLiteral("ASAN_OPTIONS=detect_leaks=1")));
            QVERIFY(entries.contains(QStringLiteral("LSAN_OPTIONS=print_suppressions=0")));
        }
        QStringList sorted = entries;
        std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
            return QString::compare(a.section(QLatin1Char('='), 0, 0), b.section(QLatin1Char('='), 0, 0),
                                    Qt::CaseInsensitive) < 0;
        });
        QCOMPARE(entries, sorted);
    }

    void environmentBlockOfAnUnknownToken()
    {
        LPVOID block = nullptr;
        QVERIFY(!CreateEnvironmentBlock(&block, reinterpret_cast<HANDLE>(quintptr(0x1234)), FALSE));
        QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        QVERIFY(!block);
    }

    // On Windows C:\ProgramData is 14 characters and C:\Windows\System32 19; tests build
    // paths from them and meet MAX_PATH and the deep-path limits as a Windows machine does
    // only when the simulated folders are about as short, wherever the checkout lies.
    void theSimulatedFoldersAreAsShortAsWindows_data()
    {
        QTest::addColumn<quintptr>("id");
        QTest::newRow("ProgramData") << quintptr(&FOLDERID_ProgramData);
        QTest::newRow("System32") << quintptr(&FOLDERID_System);
        QTest::newRow("Program Files") << quintptr(&FOLDERID_ProgramFiles);
    }

    void theSimulatedFoldersAreAsShortAsWindows()
    {
        QFETCH(quintptr, id);
        QString path;
        QCOMPARE(folderOf(*reinterpret_cast<const KNOWNFOLDERID *>(id), nullptr, &path), S_OK);
        QVERIFY2(path.size() <= 48, qPrintable(QStringLiteral("%1 characters: %2").arg(path.size()).arg(path)));
    }
};

QTEST_GUILESS_MAIN(TestStandinUserProfile)
#include "tst_standin_userprofile.moc"
