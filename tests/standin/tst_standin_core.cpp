// The stand-in's process-wide pieces: last error per thread, fault injection, handles and
// events, and the recorder program that stands in for Windows programs.
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "kr_standin.h"
#include "testenv.h"

class TestStandinCore : public QObject
{
    Q_OBJECT

private slots:
    void lastErrorIsPerThread()
    {
        SetLastError(ERROR_ACCESS_DENIED);
        DWORD seenInOther = 1;
        QThread *other = QThread::create([&] {
            seenInOther = GetLastError();
            SetLastError(ERROR_FILE_NOT_FOUND);
        });
        other->start();
        QVERIFY(other->wait(5000));
        delete other;
        QCOMPARE(seenInOther, DWORD(0));
        QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    }

    void faultFiresExactlyNTimes_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("once") << 1;
        QTest::newRow("three times") << 3;
    }

    void faultFiresExactlyNTimes()
    {
        QFETCH(int, count);
        krstandin::failNext("CreateEventW", ERROR_ACCESS_DENIED, count);
        for (int i = 0; i < count; ++i) {
            SetLastError(0);
            QCOMPARE(CreateEventW(nullptr, TRUE, FALSE, nullptr), HANDLE(nullptr));
            QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        }
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        QVERIFY(event != nullptr);
        CloseHandle(event);

        // Registry calls report the injected code as their result.
        krstandin::failNext("RegOpenKeyExW", ERROR_ACCESS_DENIED, count);
        HKEY key = nullptr;
        for (int i = 0; i < count; ++i)
            QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, L"", 0, KEY_READ, &key), LSTATUS(ERROR_ACCESS_DENIED));
        QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, L"", 0, KEY_READ, &key), LSTATUS(ERROR_SUCCESS));
        RegCloseKey(key);
    }

    void faultAfterCallsThatSucceed()
    {
        krstandin::failNext("CreateEventW", ERROR_ACCESS_DENIED, 1, 2);
        QList<bool> made;
        for (int i = 0; i < 4; ++i) {
            HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            made.append(event != nullptr);
            if (event)
                CloseHandle(event);
        }
        QCOMPARE(made, (QList<bool>{true, true, false, true}));
    }

    // A fault armed for one thread: the calls of other threads meanwhile neither take it nor
    // count among the calls that still succeed before it.
    void faultOfOneThread()
    {
        krstandin::failNextOnThisThread("CreateEventW", ERROR_ACCESS_DENIED, 1, 1);
        const auto make = [] {
            HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (event)
                CloseHandle(event);
            return event != nullptr;
        };
        QList<bool> other;
        std::thread([&] {
            for (int i = 0; i < 3; ++i)
                other.append(make());
        }).join();
        QCOMPARE(other, (QList<bool>{true, true, true}));
        QList<bool> own;
        for (int i = 0; i < 3; ++i)
            own.append(make());
        QCOMPARE(own, (QList<bool>{true, false, true}));
    }

    // The narrower fault point of a folder's deletion through its handle: a file's deletion (the
    // same function) takes no fault armed for it.
    void folderDeletionFailsOnItsOwn()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("emptied"));
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/a.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const auto deleteThroughHandle = [](const QString &path) -> DWORD {
            const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
            HANDLE entry = CreateFileW(name.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (entry == INVALID_HANDLE_VALUE)
                return GetLastError();
            FILE_DISPOSITION_INFO disposition{};
            disposition.DeleteFile = TRUE;
            const BOOL deleted =
                SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition);
            const DWORD error = deleted ? DWORD(ERROR_SUCCESS) : GetLastError();
            CloseHandle(entry);
            return error;
        };
        krstandin::failNextOnThisThread("SetFileInformationByHandle/DeleteFolder", ERROR_DIR_NOT_EMPTY);
        QCOMPARE(deleteThroughHandle(file.fileName()), DWORD(ERROR_SUCCESS));
        QCOMPARE(deleteThroughHandle(folder), DWORD(ERROR_DIR_NOT_EMPTY));
        QVERIFY(QFileInfo::exists(folder));
        QCOMPARE(deleteThroughHandle(folder), DWORD(ERROR_SUCCESS));
        QVERIFY(!QFileInfo::exists(folder));
    }

    void faultsFromTheEnvironmentReachAChild()
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KELVORANTH_STANDIN_FAULTS"), QStringLiteral("RegCreateKeyExW:5:1"));
        tool.setProcessEnvironment(env);
        const QStringList args{
            QStringLiteral("reg"), QStringLiteral("set"),   QStringLiteral("HKCU\\Software\\KrFault"),
            QStringLiteral("v"),   QStringLiteral("dword"), QStringLiteral("1")};
        tool.start(QStringLiteral(KR_STANDIN_TOOL), args);
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY(tool.readAllStandardError().contains("error 5"));
    }

    void eventsAndHandles()
    {
        HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE automatic = CreateEventW(nullptr, FALSE, TRUE, nullptr);
        QCOMPARE(WaitForSingleObject(manual, 10), DWORD(WAIT_TIMEOUT));
        QCOMPARE(WaitForSingleObject(automatic, 0), DWORD(WAIT_OBJECT_0));
        QCOMPARE(WaitForSingleObject(automatic, 10), DWORD(WAIT_TIMEOUT)); // auto-reset consumed it
        QThread *setter = QThread::create([manual] {
            QThread::msleep(20);
            SetEvent(manual);
        });
        setter->start();
        const HANDLE both[] = {automatic, manual};
        QCOMPARE(WaitForMultipleObjects(2, both, FALSE, 2000), DWORD(WAIT_OBJECT_0 + 1));
        QVERIFY(setter->wait(2000));
        delete setter;
        QCOMPARE(WaitForSingleObject(manual, 0), DWORD(WAIT_OBJECT_0)); // manual stays set
        QVERIFY(CloseHandle(manual));
        QVERIFY(CloseHandle(automatic));
        SetLastError(0);
        QVERIFY(!CloseHandle(manual));
        QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        QCOMPARE(WaitForSingleObject(manual, 0), DWORD(WAIT_FAILED));
    }

    // As on Windows, where Qt opens every file without delete sharing: a file still open in
    // this process is neither moved nor replaced, and is once it is closed.
    void fileHeldOpenIsNotMoved_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("holdTarget");
        QTest::newRow("ReplaceFileW, replacement open") << true << false;
        QTest::newRow("ReplaceFileW, replaced file open") << true << true;
        QTest::newRow("MoveFileExW, source open") << false << false;
        QTest::newRow("MoveFileExW, destination open") << false << true;
    }

    void fileHeldOpenIsNotMoved()
    {
        QFETCH(bool, replace);
        QFETCH(bool, holdTarget);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target.txt"));
        const QString source = dir.filePath(QStringLiteral("source.txt"));
        for (const QString &path : {target, source}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(path.toUtf8());
        }
        const std::wstring to = target.toStdWString();
        const std::wstring from = source.toStdWString();
        const auto move = [&] {
            return replace ? ReplaceFileW(to.c_str(), from.c_str(), nullptr, 0, nullptr, nullptr)
                           : MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
        };
        auto held = std::make_unique<QFile>(holdTarget ? target : source);
        QVERIFY(held->open(QIODevice::ReadOnly));
        QVERIFY(!move());
        QCOMPARE(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        QVERIFY(QFileInfo::exists(source));
        held.reset();
        QVERIFY(move());
        QVERIFY(!QFileInfo::exists(source));
        QFile moved(target);
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QCOMPARE(moved.readAll(), source.toUtf8());
    }

    // Another program holding a file without FILE_SHARE_DELETE: the delete access that moving
    // and deleting need is refused, for the file and for a folder holding it ("CreateFileW
    // function"), until the hold ends.
    void fileHeldWithoutDeleteSharing()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("app"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/data")));
        const QString path = folder + QStringLiteral("/data/held.log");
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        const std::wstring file = path.toStdWString();
        const std::wstring moved = dir.filePath(QStringLiteral("moved")).toStdWString();
        const std::wstring folderName = folder.toStdWString();
        krstandin::holdWithoutDeleteSharing(path, true);
        const auto tryAll = [&] {
            QList<DWORD> errors;
            const HANDLE handle =
                CreateFileW(file.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            errors.append(handle == INVALID_HANDLE_VALUE ? GetLastError() : DWORD(ERROR_SUCCESS));
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
            errors.append(MoveFileExW(folderName.c_str(), moved.c_str(), 0) ? DWORD(ERROR_SUCCESS) : GetLastError());
            errors.append(DeleteFileW(file.c_str()) ? DWORD(ERROR_SUCCESS) : GetLastError());
            return errors;
        };
        const DWORD violation = ERROR_SHARING_VIOLATION;
        QCOMPARE(tryAll(), (QList<DWORD>{violation, violation, violation}));
        // Reading the attributes takes no part in sharing.
        const HANDLE reader = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        QVERIFY(reader != INVALID_HANDLE_VALUE);
        CloseHandle(reader);
        krstandin::holdWithoutDeleteSharing(path, false);
        QCOMPARE(tryAll(), (QList<DWORD>{ERROR_SUCCESS, ERROR_SUCCESS, DWORD(ERROR_FILE_NOT_FOUND)}));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("moved/data/held.log"))));
    }

    // A hold ends when it is let go of by the name it was taken by, even once that name is gone,
    // and when the simulated machine starts afresh: it leaves nothing behind that holds whatever
    // file has the held one's identity next (another name of it here; a new file that takes its
    // freed inode alike).
    void aHoldEndsWithoutLeavingItsFileHeld_data()
    {
        QTest::addColumn<QString>("end"); // how the hold ends
        QTest::newRow("let go after its name was deleted") << QStringLiteral("deleted");
        QTest::newRow("let go after its name was renamed") << QStringLiteral("renamed");
        QTest::newRow("the machine reset") << QStringLiteral("reset");
    }
    void aHoldEndsWithoutLeavingItsFileHeld()
    {
        QFETCH(QString, end);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("held.log"));
        const QString other = dir.filePath(QStringLiteral("other.log"));
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()) == 0);
        const std::wstring otherName = QDir::toNativeSeparators(other).toStdWString();
        const auto openForDeletion = [&otherName] {
            const HANDLE handle =
                CreateFileW(otherName.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            const DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : DWORD(ERROR_SUCCESS);
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
            return error;
        };
        krstandin::holdWithoutDeleteSharing(path, true);
        const auto release = qScopeGuard([] { krstandin::releaseHoldsWithoutDeleteSharing(); });
        QCOMPARE(openForDeletion(), DWORD(ERROR_SHARING_VIOLATION));
        if (end == QLatin1String("reset")) {
            krstandin::reset();
        } else {
            if (end == QLatin1String("deleted"))
                QVERIFY(QFile::remove(path));
            else
                QVERIFY(QFile::rename(path, dir.filePath(QStringLiteral("renamed.log"))));
            krstandin::holdWithoutDeleteSharing(path, false);
        }
        QCOMPARE(openForDeletion(), DWORD(ERROR_SUCCESS));
    }

    // A folder this process opens without FILE_SHARE_DELETE, with a right to its contents, is
    // neither renamed nor removed until the handle is closed; one opened for its attributes
    // alone, or sharing deletion, keeps nobody out.
    void folderHeldByThisProcess_data()
    {
        QTest::addColumn<DWORD>("access");
        QTest::addColumn<DWORD>("share");
        QTest::addColumn<bool>("holds");
        QTest::newRow("list, no delete sharing") << DWORD(FILE_LIST_DIRECTORY) << DWORD(FILE_SHARE_READ) << true;
        QTest::newRow("attributes alone") << DWORD(FILE_READ_ATTRIBUTES) << DWORD(FILE_SHARE_READ) << false;
        QTest::newRow("sharing deletion")
            << DWORD(FILE_LIST_DIRECTORY) << DWORD(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) << false;
    }
    void folderHeldByThisProcess()
    {
        QFETCH(DWORD, access);
        QFETCH(DWORD, share);
        QFETCH(bool, holds);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/inner")));
        const std::wstring name = folder.toStdWString();
        const std::wstring inner = (folder + QStringLiteral("/inner")).toStdWString();
        const std::wstring moved = dir.filePath(QStringLiteral("moved")).toStdWString();
        const HANDLE handle =
            CreateFileW(inner.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        QVERIFY(handle != INVALID_HANDLE_VALUE);
        const DWORD expected = holds ? DWORD(ERROR_SHARING_VIOLATION) : DWORD(ERROR_SUCCESS);
        // The folder above it: it holds a held folder.
        QCOMPARE(MoveFileExW(name.c_str(), moved.c_str(), 0) ? DWORD(ERROR_SUCCESS) : GetLastError(), expected);
        if (!holds)
            QVERIFY(MoveFileExW(moved.c_str(), name.c_str(), 0));
        QCOMPARE(RemoveDirectoryW(inner.c_str()) ? DWORD(ERROR_SUCCESS) : GetLastError(), expected);
        CloseHandle(handle);
        if (holds) {
            QVERIFY(MoveFileExW(name.c_str(), moved.c_str(), 0));
            QVERIFY(QFileInfo(dir.filePath(QStringLiteral("moved/inner"))).isDir());
        }
    }

    // CreateDirectoryW makes one folder, and never one where a link under the name leads.
    void createDirectory()
    {
        QTemporaryDir dir;
        const std::wstring made = dir.filePath(QStringLiteral("made")).toStdWString();
        QVERIFY(CreateDirectoryW(made.c_str(), nullptr));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("made"))).isDir());
        QVERIFY(!CreateDirectoryW(made.c_str(), nullptr));
        QCOMPARE(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
        const std::wstring deep = dir.filePath(QStringLiteral("none/deeper")).toStdWString();
        QVERIFY(!CreateDirectoryW(deep.c_str(), nullptr));
        QCOMPARE(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("target")), dir.filePath(QStringLiteral("link"))));
        const std::wstring link = dir.filePath(QStringLiteral("link")).toStdWString();
        QVERIFY(!CreateDirectoryW(link.c_str(), nullptr));
        QCOMPARE(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("target"))));
    }

    // The call hook sees each call of this process with a fault point, by name, before the
    // fault; not the calls it makes itself.
    void callHook()
    {
        QStringList seen;
        krstandin::setCallHook([&](const char *function) {
            seen.append(QString::fromLatin1(function));
            GetFileAttributesW(L"/");
        });
        krstandin::failNext("GetFileAttributesW", ERROR_ACCESS_DENIED);
        QCOMPARE(GetFileAttributesW(L"/"), INVALID_FILE_ATTRIBUTES);
        QVERIFY(CreateDirectoryW(L"", nullptr) == FALSE);
        krstandin::setCallHook({});
        GetFileAttributesW(L"/");
        QCOMPARE(seen, (QStringList{QStringLiteral("GetFileAttributesW"), QStringLiteral("CreateDirectoryW")}));
    }

    // Append access alone writes at the end, wherever the file was; the file information names
    // the file (the same through each of its names) and counts its names.
    void appendAccessAndFileInformation()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        const QString other = dir.filePath(QStringLiteral("other-name.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("first\n");
        }
        const std::wstring native = path.toStdWString();
        const HANDLE appender = CreateFileW(native.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(appender != INVALID_HANDLE_VALUE);
        DWORD written = 0;
        QVERIFY(WriteFile(appender, "second\n", 7, &written, nullptr));
        QCOMPARE(written, DWORD(7));
        BY_HANDLE_FILE_INFORMATION info{};
        QVERIFY(GetFileInformationByHandle(appender, &info));
        QCOMPARE(info.nNumberOfLinks, DWORD(1));
        QCOMPARE(info.nFileSizeLow, DWORD(13));
        QVERIFY(!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY));

        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
        QVERIFY(GetFileInformationByHandle(appender, &info));
        QCOMPARE(info.nNumberOfLinks, DWORD(2));
        const std::wstring otherNative = other.toStdWString();
        const HANDLE second = CreateFileW(otherNative.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(second != INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION same{};
        QVERIFY(GetFileInformationByHandle(second, &same));
        QCOMPARE(same.dwVolumeSerialNumber, info.dwVolumeSerialNumber);
        QCOMPARE(same.nFileIndexHigh, info.nFileIndexHigh);
        QCOMPARE(same.nFileIndexLow, info.nFileIndexLow);
        CloseHandle(second);
        CloseHandle(appender);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("first\nsecond\n"));
    }

    void formatMessageKnowsCommonCodes()
    {
        WCHAR buffer[256];
        const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                            ERROR_ACCESS_DENIED, 0, buffer, 256, nullptr);
        QVERIFY(length > 0);
        QCOMPARE(QString::fromWCharArray(buffer, static_cast<int>(length)).trimmed(),
                 QStringLiteral("Access is denied."));
        QCOMPARE(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xDEAD, 0, buffer, 256, nullptr), DWORD(0));
        LPWSTR allocated = nullptr;
        QVERIFY(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                               ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<LPWSTR>(&allocated), 0, nullptr) > 0);
        QVERIFY(QString::fromWCharArray(allocated).startsWith(QStringLiteral("The system cannot find the file")));
        LocalFree(allocated);
    }

    void simulatedDriveAndEnvironment()
    {
        const QString windows = qEnvironmentVariable("SystemRoot");
        QVERIFY(windows.startsWith(krstandin::root()));
        QVERIFY(QFileInfo(windows + QStringLiteral("/System32")).isDir());
        QCOMPARE(krstandin::hostPath(QStringLiteral("C:\\Windows\\System32\\cmd.exe")),
                 windows + QStringLiteral("/System32/cmd.exe"));
        QVERIFY(QFileInfo(qEnvironmentVariable("LOCALAPPDATA")).isDir());
        // Tests start from an empty machine.
        QVERIFY(!QFileInfo::exists(krstandin::root() + QStringLiteral("/seeded")));
    }

    // Two programs meet a fresh stand-in root at once (the desktop program and the sidecar it
    // serves): the second, started while the first is still seeding the sample machine, waits
    // for the whole machine rather than seeing half of it.
    void seedIsWholeForEveryProcess()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString root = folder.filePath(QStringLiteral("fresh-root"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("KELVORANTH_STANDIN_NOSEED"));
        for (const char *name : {"SystemRoot", "windir", "SystemDrive", "ProgramData", "ALLUSERSPROFILE",
                                 "ProgramFiles", "ProgramFiles(x86)", "USERPROFILE", "LOCALAPPDATA", "APPDATA"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("KELVORANTH_STANDIN_ROOT"), root);

        QProcess first;
        QProcessEnvironment slow = environment;
        slow.insert(QStringLiteral("KELVORANTH_STANDIN_SEED_DELAY_MS"), QStringLiteral("1500"));
        first.setProcessEnvironment(slow);
        first.start(krtest::helperProgram(), {QStringLiteral("standin-seed-probe")});
        QVERIFY(first.waitForStarted(10000));
        // The first one is seeding: its registry is there, its drive not yet.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(root + QStringLiteral("/registry")).isEmpty(), 10000);
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/seeded")));

        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(krtest::helperProgram(), {QStringLiteral("standin-seed-probe")});
        QVERIFY(second.waitForFinished(30000));
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("whole"));
        QCOMPARE(first.readAllStandardOutput().trimmed(), QByteArray("whole"));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/seeding")));
        // The network tools page flushes the DNS cache and sets DNS servers out of the box.
        for (const char *program : {"ipconfig.exe", "netsh.exe"})
            QVERIFY2(
                QFileInfo(root + QStringLiteral("/drive_c/Windows/System32/") + QLatin1String(program)).isExecutable(),
                program);
    }

    void recorderRecordsAndAnswers()
    {
        const QString program = krstandin::installProgram(QStringLiteral("C:\\Windows\\System32\\kr-sample-tool.exe"));
        QVERIFY(!program.isEmpty());
        krstandin::ProgramAnswer answer;
        answer.exitCode = 3;
        answer.standardOutput = "SUCCESS: done\n";
        answer.standardError = "warning\n";
        krstandin::setProgramAnswer(QStringLiteral("kr-sample-tool.exe"), answer);
        krstandin::clearCalls();

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KR_MARKER"), QStringLiteral("42"));
        process.setProcessEnvironment(env);
        process.start(program, {QStringLiteral("/Create"), QStringLiteral("/TN"), QStringLiteral("Kelvo Ranth"),
                                QStringLiteral("a&b|c")});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 3);
        QCOMPARE(process.readAllStandardOutput(), QByteArray("SUCCESS: done\n"));
        QCOMPARE(process.readAllStandardError(), QByteArray("warning\n"));

        const QList<QJsonObject> calls = krstandin::calls(QStringLiteral("program"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().value(QStringLiteral("program")).toString(), QStringLiteral("kr-sample-tool.exe"));
        QCOMPARE(calls.first().value(QStringLiteral("args")).toArray().toVariantList(),
                 (QVariantList{QStringLiteral("/Create"), QStringLiteral("/TN"), QStringLiteral("Kelvo Ranth"),
                               QStringLiteral("a&b|c")}));
        QCOMPARE(calls.first().value(QStringLiteral("env")).toObject().value(QStringLiteral("KR_MARKER")).toString(),
                 QStringLiteral("42"));
    }

    // A program of the simulated machine is a file of its own: writing over it there (as a
    // test plants a program) changes that program, never the build's recorder.
    void aProgramIsACopyOfTheRecorder()
    {
        QFile recorder(QStringLiteral(KR_STANDIN_RECORDER));
        QVERIFY(recorder.open(QIODevice::ReadOnly));
        const QByteArray original = recorder.readAll();
        recorder.close();
        const QString program = krstandin::installProgram(QStringLiteral("C:\\Windows\\System32\\kr-planted.exe"));
        QVERIFY(!program.isEmpty());
        QVERIFY(!QFileInfo(program).isSymLink());
        QVERIFY(QFileInfo(program).isExecutable());
        QFile planted(program);
        QVERIFY(planted.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(planted.write("planted program") > 0);
        planted.close();
        QVERIFY(recorder.open(QIODevice::ReadOnly));
        QVERIFY(recorder.readAll() == original);
    }

    void recorderDelay()
    {
        const QString program = krstandin::installProgram(QStringLiteral("C:\\Windows\\System32\\kr-slow-tool.exe"));
        krstandin::ProgramAnswer answer;
        answer.delayMs = 300;
        krstandin::setProgramAnswer(QStringLiteral("kr-slow-tool.exe"), answer);
        QProcess process;
        process.start(program, {QStringLiteral("/flushdns")});
        QVERIFY(process.waitForStarted(5000));
        QVERIFY(!process.waitForFinished(100));
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStandinCore)
#include "tst_standin_core.moc"
