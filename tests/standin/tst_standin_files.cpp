// Files as Windows treats them, on the stand-in: the length of a plain path a program that is not
// long-path aware may give, the normalisation of a plain path (trailing periods and spaces, device
// names), network shares, the "\\?\" form and the system's "\??\" form of a mark, holds by
// another process (without and with delete sharing, a running program's file), and deletion
// through a handle with and without the flags of later Windows versions, and reparse points as
// Windows tags them (links, a synced folder's placeholders, compressed and online-only files).
#include <windows.h>

#include <winnetwk.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "kr_standin.h"

namespace {

std::wstring wide(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// Where a handle opened by `path` says it is open ("GetFinalPathNameByHandleW function").
QString finalPathOf(const std::wstring &path)
{
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return QStringLiteral("<not opened>");
    wchar_t buffer[4096] = {};
    const DWORD length = GetFinalPathNameByHandleW(handle, buffer, 4096, FILE_NAME_NORMALIZED);
    CloseHandle(handle);
    return QString::fromWCharArray(buffer, int(length));
}

// "\\?\" and the host path, as a program gives the stand-in a long path.
std::wstring extended(const QString &path)
{
    return (QStringLiteral("\\\\?\\") + path).toStdWString();
}

bool writeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

DWORD errorOf(BOOL ok)
{
    return ok ? DWORD(ERROR_SUCCESS) : GetLastError();
}

// A path of exactly `length` characters below `folder`, its folders made.
QString pathOfLength(const QString &folder, qsizetype length)
{
    QString path = folder;
    while (path.size() + 101 < length)
        path += QLatin1Char('/') + QString(100, QLatin1Char('d'));
    QDir().mkpath(path);
    return path + QLatin1Char('/') + QString(length - path.size() - 1, QLatin1Char('f'));
}

// The strings of the Session Manager's list, as written.
QStringList pendingStrings()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return {};
    DWORD type = 0;
    DWORD size = 0;
    std::vector<wchar_t> units;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        units.resize(size / sizeof(wchar_t) + 1, L'\0');
        RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<LPBYTE>(units.data()),
                         &size);
    }
    RegCloseKey(key);
    return QString::fromWCharArray(units.data(), int(units.size())).split(QChar(u'\0'));
}

void clearPending()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_SET_VALUE,
                      &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, L"PendingFileRenameOperations");
        RegCloseKey(key);
    }
}

HANDLE openForDeletion(const QString &path, DWORD access = DELETE | FILE_READ_ATTRIBUTES)
{
    return CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

DWORD dispose(HANDLE handle, DWORD flags)
{
    if (flags == 0) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        return errorOf(SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition));
    }
    FILE_DISPOSITION_INFO_EX disposition{};
    disposition.Flags = flags;
    return errorOf(SetFileInformationByHandle(handle, FileDispositionInfoEx, &disposition, sizeof disposition));
}

// Another program holding a file (kr-standin hold) until it is let go.
class Holder
{
public:
    // `elevated`: the program runs with the administrator's token, in the elevated logon session,
    // as this test does; else with the user's filtered one, in the desktop user's.
    Holder(const QString &path, const QString &how, bool elevated = true)
    {
        QStringList arguments{QStringLiteral("hold"), path};
        if (!how.isEmpty())
            arguments.append(how);
        if (!elevated) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("KELVORANTH_STANDIN_ELEVATED"), QStringLiteral("0"));
            m_process.setProcessEnvironment(environment);
        }
        m_process.start(QStringLiteral(KR_STANDIN_TOOL), arguments);
        if (m_process.waitForStarted(30000)) {
            while (!m_process.canReadLine() && m_process.waitForReadyRead(30000)) {
            }
        }
        m_held = m_process.readLine().startsWith("holding ");
    }
    ~Holder()
    {
        letGo();
        m_process.kill();
        m_process.waitForFinished(30000);
    }
    bool isHeld() const { return m_held; }
    bool letGo()
    {
        if (m_process.state() == QProcess::NotRunning)
            return false;
        m_process.write("\n");
        m_process.closeWriteChannel();
        return m_process.waitForFinished(30000) && m_process.readAll().contains("released");
    }

private:
    QProcess m_process;
    bool m_held = false;
};

// The same, started by this process without Qt and never collected by it until the end: once
// killed, it lingers as a zombie, ended but still listed with its start.
class UnreapedHolder
{
public:
    UnreapedHolder(const QString &path, const QString &how)
    {
        int input[2] = {-1, -1};
        int output[2] = {-1, -1};
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            return;
        m_input = input[1];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        const QByteArray program = QFile::encodeName(QStringLiteral(KR_STANDIN_TOOL));
        const QByteArray name = QFile::encodeName(path);
        const QByteArray option = how.toLatin1();
        std::vector<char *> arguments{const_cast<char *>(program.constData()), const_cast<char *>("hold"),
                                      const_cast<char *>(name.constData())};
        if (!option.isEmpty())
            arguments.push_back(const_cast<char *>(option.constData()));
        arguments.push_back(nullptr);
        if (posix_spawn(&m_pid, program.constData(), &actions, nullptr, arguments.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        // Its own word that it holds the file, however long its start takes.
        char c = 0;
        while (m_pid > 0 && !m_said.endsWith('\n') && ::read(output[0], &c, 1) == 1)
            m_said.append(c);
        ::close(output[0]);
    }
    ~UnreapedHolder()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_input >= 0)
            ::close(m_input);
    }
    bool isHeld() const { return m_said.startsWith("holding "); }
    QString said() const { return QString::fromLocal8Bit(m_said); }
    bool kill() const { return m_pid > 0 && ::kill(m_pid, SIGKILL) == 0; }
    // Its state as the system lists it ("R", "S", "Z" for ended and not yet collected…).
    char state() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
        if (!stat.open(QIODevice::ReadOnly))
            return '?';
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : '?';
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    QByteArray m_said;
};

} // namespace

class TestStandinFiles : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        krstandin::setDispositionFlagsKnown();
        clearPending();
    }

    // A plain path of MAX_PATH characters or more is refused as Windows refuses it to a program
    // that is not long-path aware; the "\\?\" form is taken at any length.
    // "Reparse Point Tags": a link of the host's is a junction when it leads to a folder and a
    // symbolic link otherwise, both name surrogates; a synced folder, everything below it and a
    // compressed file carry tags that name no other entry, with FILE_ATTRIBUTE_REPARSE_POINT.
    void reparseTagsAreWindowsOwn_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<uint>("tag");
        QTest::addColumn<bool>("surrogate");
        QTest::newRow("a plain file") << "plain.txt" << 0u << false;
        QTest::newRow("a link to a file") << "file-link" << uint(IO_REPARSE_TAG_SYMLINK) << true;
        QTest::newRow("a link to a folder") << "folder-link" << uint(IO_REPARSE_TAG_MOUNT_POINT) << true;
        QTest::newRow("a dangling link") << "dangling" << uint(IO_REPARSE_TAG_SYMLINK) << true;
        QTest::newRow("a synced folder") << "OneDrive" << uint(IO_REPARSE_TAG_CLOUD_6) << false;
        QTest::newRow("a folder below it") << "OneDrive/Desktop" << uint(IO_REPARSE_TAG_CLOUD_6) << false;
        QTest::newRow("a file below it") << "OneDrive/Desktop/a.txt" << uint(IO_REPARSE_TAG_CLOUD_6) << false;
        QTest::newRow("a compressed file") << "packed.exe" << uint(IO_REPARSE_TAG_WOF) << false;
    }
    void reparseTagsAreWindowsOwn()
    {
        QFETCH(QString, entry);
        QFETCH(uint, tag);
        QFETCH(bool, surrogate);
        QTemporaryDir dir;
        const QDir top(dir.path());
        QVERIFY(top.mkpath(QStringLiteral("OneDrive/Desktop")));
        for (const char *name : {"plain.txt", "OneDrive/Desktop/a.txt", "packed.exe"}) {
            QFile file(top.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
        }
        QVERIFY(QFile::link(top.filePath(QStringLiteral("plain.txt")), top.filePath(QStringLiteral("file-link"))));
        QVERIFY(QFile::link(top.filePath(QStringLiteral("OneDrive")), top.filePath(QStringLiteral("folder-link"))));
        QVERIFY(QFile::link(top.filePath(QStringLiteral("none")), top.filePath(QStringLiteral("dangling"))));
        QVERIFY(krstandin::makeCloudFolder(top.filePath(QStringLiteral("OneDrive"))));
        QVERIFY(krstandin::setReparseTag(top.filePath(QStringLiteral("packed.exe")), IO_REPARSE_TAG_WOF));

        const std::wstring name = wide(top.filePath(entry));
        const DWORD attributes = GetFileAttributesW(name.c_str());
        QCOMPARE(bool(attributes & FILE_ATTRIBUTE_REPARSE_POINT), tag != 0);
        const HANDLE handle =
            CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        QVERIFY(handle != INVALID_HANDLE_VALUE);
        const auto close = qScopeGuard([handle] { CloseHandle(handle); });
        FILE_ATTRIBUTE_TAG_INFO information{};
        QVERIFY(GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &information, sizeof information));
        QCOMPARE(uint(information.ReparseTag), tag);
        QCOMPARE(information.FileAttributes, attributes);
        QCOMPARE(IsReparseTagNameSurrogate(information.ReparseTag), surrogate);
    }

    // A file of a synced folder whose data is not on this machine: its attributes say so, its
    // first read fetches it (a download, counted), and from then on it is on this machine.
    void anOnlineOnlyFileIsDownloadedByItsFirstRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("online.bin"));
        QFile made(path);
        QVERIFY(made.open(QIODevice::WriteOnly) && made.write("content") == 7);
        made.close();
        QVERIFY(krstandin::makeOnlineOnly(path));
        krstandin::clearCalls();
        const std::wstring name = wide(path);
        QCOMPARE(GetFileAttributesW(name.c_str()) &
                     (FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS | FILE_ATTRIBUTE_REPARSE_POINT),
                 DWORD(FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS | FILE_ATTRIBUTE_REPARSE_POINT));
        // Its attributes and size are no read.
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY(handle != INVALID_HANDLE_VALUE);
        LARGE_INTEGER size{};
        QVERIFY(GetFileSizeEx(handle, &size));
        QCOMPARE(size.QuadPart, 7);
        QCOMPARE(krstandin::downloads(), 0);
        char buffer[16] = {};
        DWORD got = 0;
        QVERIFY(ReadFile(handle, buffer, sizeof buffer, &got, nullptr));
        QCOMPARE(QByteArray(buffer, int(got)), QByteArray("content"));
        CloseHandle(handle);
        QCOMPARE(krstandin::downloads(), 1);
        QVERIFY(!(GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS));
        handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY(ReadFile(handle, buffer, sizeof buffer, &got, nullptr));
        CloseHandle(handle);
        QCOMPARE(krstandin::downloads(), 1);
    }

    void plainPathsStopAtMaxPath()
    {
        QTemporaryDir dir;
        const QString longFile = pathOfLength(dir.path(), MAX_PATH);
        const QString shortFile = pathOfLength(dir.path(), MAX_PATH - 1);
        QVERIFY(writeFile(longFile) && writeFile(shortFile));

        QVERIFY(GetFileAttributesW(wide(shortFile).c_str()) != INVALID_FILE_ATTRIBUTES);
        QCOMPARE(GetFileAttributesW(wide(longFile).c_str()), INVALID_FILE_ATTRIBUTES);
        QCOMPARE(GetLastError(), DWORD(ERROR_FILENAME_EXCED_RANGE));
        QVERIFY(GetFileAttributesW(extended(longFile).c_str()) != INVALID_FILE_ATTRIBUTES);

        QCOMPARE(openForDeletion(longFile), INVALID_HANDLE_VALUE);
        QCOMPARE(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
        const HANDLE handle =
            CreateFileW(extended(longFile).c_str(), DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY(handle != INVALID_HANDLE_VALUE);
        CloseHandle(handle);

        QCOMPARE(errorOf(MoveFileExW(wide(longFile).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)),
                 DWORD(ERROR_PATH_NOT_FOUND));
        QCOMPARE(errorOf(DeleteFileW(wide(longFile).c_str())), DWORD(ERROR_PATH_NOT_FOUND));
        QVERIFY(DeleteFileW(extended(longFile).c_str()));

        // A folder's plain path leaves room for an 8.3 name below it.
        const QString folder = pathOfLength(dir.path(), MAX_PATH - 12);
        QCOMPARE(errorOf(CreateDirectoryW(wide(folder).c_str(), nullptr)), DWORD(ERROR_PATH_NOT_FOUND));
        QVERIFY(CreateDirectoryW(extended(folder).c_str(), nullptr));
    }

    // MoveFileExW takes both forms and writes the system's own ("MoveFileExW function").
    void marksAreWrittenInTheSystemsForm()
    {
        QVERIFY(MoveFileExW(L"C:\\Temp\\a.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
        QVERIFY(MoveFileExW(L"\\\\?\\C:\\Temp\\b.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
        QVERIFY(MoveFileExW(L"\\\\server\\share\\c.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
        QVERIFY(MoveFileExW(L"\\\\?\\UNC\\server\\share\\d.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
        QCOMPARE(pendingStrings().mid(0, 8),
                 (QStringList{"\\??\\C:\\Temp\\a.txt", "", "\\??\\C:\\Temp\\b.txt", "",
                              "\\??\\UNC\\server\\share\\c.txt", "", "\\??\\UNC\\server\\share\\d.txt", ""}));
        QCOMPARE(krstandin::hostPath(QStringLiteral("\\\\?\\C:\\Temp\\b.txt")),
                 krstandin::hostPath(QStringLiteral("C:\\Temp\\b.txt")));
        QCOMPARE(krstandin::hostPath(QStringLiteral("\\\\?\\UNC\\server\\share\\d.txt")),
                 QStringLiteral("//server/share/d.txt"));
    }

    // A plain path is normalised as the system does before a file function sees it ("File path
    // formats on Windows systems"): a folder on the way loses one trailing period, the last name all
    // its trailing periods and spaces, and a reserved last name is a device ("Naming Files, Paths,
    // and Namespaces"). The "\\?\" form reaches the entry as spelled.
    void plainPathsAreNormalised_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reached"); // what the plain form names instead; empty: a device
        QTest::addColumn<QString>("mark");    // the plain form's mark when it names a device
        QTest::newRow("trailing period") << "a."
                                         << "a" << QString();
        QTest::newRow("trailing periods and spaces") << "a. ."
                                                     << "a" << QString();
        QTest::newRow("trailing space") << "b "
                                        << "b" << QString();
        QTest::newRow("folder on the way ending in a period") << "d./f"
                                                              << "d/f" << QString();
        QTest::newRow("device") << "nul" << QString() << "\\??\\nul";
        QTest::newRow("device with an extension") << "aux.c" << QString() << "\\??\\aux";
        QTest::newRow("device in capitals, trailing period and space") << "COM1. " << QString() << "\\??\\COM1";
    }
    void plainPathsAreNormalised()
    {
        QFETCH(QString, name);
        QFETCH(QString, reached);
        QFETCH(QString, mark);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("d"))));
        QVERIFY(CreateDirectoryW(extended(dir.filePath(QStringLiteral("d."))).c_str(), nullptr));
        for (const QString &file : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d/f")})
            QVERIFY(writeFile(dir.filePath(file)));
        const QString path = dir.filePath(name);
        const HANDLE created = CreateFileW(extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        QVERIFY(created != INVALID_HANDLE_VALUE);
        CloseHandle(created);
        QVERIFY(QFileInfo::exists(path));

        QVERIFY(MoveFileExW(wide(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
        QVERIFY(MoveFileExW(extended(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
        QCOMPARE(pendingStrings().mid(0, 4),
                 (QStringList{reached.isEmpty() ? mark : QStringLiteral("\\??\\") + dir.filePath(reached), "",
                              QStringLiteral("\\??\\") + path, ""}));

        if (reached.isEmpty()) {
            QCOMPARE(errorOf(DeleteFileW(wide(path).c_str())), DWORD(ERROR_INVALID_PARAMETER));
            QCOMPARE(GetFileAttributesW(wide(path).c_str()), DWORD(FILE_ATTRIBUTE_ARCHIVE));
        } else {
            QVERIFY(DeleteFileW(wide(path).c_str()));
            QVERIFY(!QFileInfo::exists(dir.filePath(reached)));
        }
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(DeleteFileW(extended(path).c_str()));
        QVERIFY(!QFileInfo::exists(path));
    }

    // A device's name opens the device, wherever the folder is, and never a file of that name: the
    // null device opens (and has no file information), any other is not there; in a folder that
    // is not there, nothing opens. No folder is made or removed under a device's name.
    void devicesOpenAsDevices()
    {
        QTemporaryDir dir;
        const QString nul = dir.filePath(QStringLiteral("nul"));
        const HANDLE device =
            CreateFileW(wide(nul).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        QVERIFY(device != INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION information{};
        QCOMPARE(errorOf(GetFileInformationByHandle(device, &information)), DWORD(ERROR_INVALID_PARAMETER));
        CloseHandle(device);
        QVERIFY(!QFileInfo::exists(nul));

        const auto openError = [](const QString &path) {
            const HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            const DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : DWORD(ERROR_SUCCESS);
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
            return error;
        };
        QCOMPARE(openError(dir.filePath(QStringLiteral("Aux.txt"))), DWORD(ERROR_FILE_NOT_FOUND));
        QCOMPARE(openError(dir.filePath(QStringLiteral("missing/nul"))), DWORD(ERROR_PATH_NOT_FOUND));
        QCOMPARE(GetFileAttributesW(wide(dir.filePath(QStringLiteral("missing/nul"))).c_str()),
                 INVALID_FILE_ATTRIBUTES);
        QCOMPARE(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

        QCOMPARE(errorOf(CreateDirectoryW(wide(dir.filePath(QStringLiteral("lpt1"))).c_str(), nullptr)),
                 DWORD(ERROR_ALREADY_EXISTS));
        QCOMPARE(errorOf(RemoveDirectoryW(wide(dir.filePath(QStringLiteral("con"))).c_str())), DWORD(ERROR_DIRECTORY));
        QVERIFY(CreateDirectoryW(extended(dir.filePath(QStringLiteral("lpt1"))).c_str(), nullptr));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("lpt1"))).isDir());
    }

    // A drive mapped to a network share and a subst drive, each standing for a host folder. What
    // lies on the mapped drive is on a remote volume, whose root is the drive's (or, by the host
    // path, the folder); a handle opened through it names the share, as Windows names it, never
    // the drive. A subst drive is fixed, and its handles name the folder it stands for. The
    // simulated C: drive and the host's root are fixed.
    void mappedAndSubstDrives()
    {
        QTemporaryDir dir;
        const QString share = dir.filePath(QStringLiteral("share"));
        const QString real = dir.filePath(QStringLiteral("real"));
        QVERIFY(QDir().mkpath(share + QStringLiteral("/docs")));
        QVERIFY(QDir().mkpath(real + QStringLiteral("/docs")));
        QVERIFY(QFile(share + QStringLiteral("/docs/report.txt")).open(QIODevice::WriteOnly));
        QVERIFY(QFile(real + QStringLiteral("/docs/report.txt")).open(QIODevice::WriteOnly));
        const auto volumeOf = [](const std::wstring &path) {
            std::vector<wchar_t> root(path.size() + MAX_PATH, L'\0');
            return GetVolumePathNameW(path.c_str(), root.data(), DWORD(root.size()))
                       ? QString::fromWCharArray(root.data())
                       : QString();
        };
        krstandin::mapNetworkDrive(QStringLiteral("M:"), QStringLiteral("\\\\server\\docs$"), share);
        krstandin::substDrive(QStringLiteral("S:"), real);
        const auto unmap = qScopeGuard([] {
            krstandin::mapNetworkDrive(QStringLiteral("M:"), QString(), QString());
            krstandin::substDrive(QStringLiteral("S:"), QString());
        });
        QCOMPARE(volumeOf(L"M:\\docs\\report.txt"), QStringLiteral("M:\\"));
        QCOMPARE(volumeOf(wide(share + QStringLiteral("/docs/report.txt"))), share + QLatin1Char('/'));
        QCOMPARE(volumeOf(extended(share + QStringLiteral("/docs"))), share + QLatin1Char('/'));
        QCOMPARE(GetDriveTypeW(L"M:\\"), UINT(DRIVE_REMOTE));
        QCOMPARE(GetDriveTypeW(wide(share + QLatin1Char('/')).c_str()), UINT(DRIVE_REMOTE));
        QCOMPARE(GetDriveTypeW(L"S:\\"), UINT(DRIVE_FIXED));
        QCOMPARE(GetDriveTypeW(L"\\\\server\\share\\"), UINT(DRIVE_REMOTE));
        QCOMPARE(GetDriveTypeW(L"C:\\"), UINT(DRIVE_FIXED));
        QCOMPARE(volumeOf(L"C:\\Windows\\System32"), QStringLiteral("C:\\"));
        QCOMPARE(volumeOf(L"\\\\server\\share\\docs\\x"), QStringLiteral("\\\\server\\share\\"));
        const QString onShare = QStringLiteral("\\\\?\\UNC\\server\\docs$\\docs\\report.txt");
        QCOMPARE(finalPathOf(L"M:\\docs\\report.txt"), onShare);
        QCOMPARE(finalPathOf(L"\\\\?\\M:\\docs\\report.txt"), onShare);
        QCOMPARE(finalPathOf(L"\\\\server\\DOCS$\\docs\\report.txt"), onShare);
        QCOMPARE(finalPathOf(onShare.toStdWString()), onShare);
        QCOMPARE(finalPathOf(L"S:\\docs\\report.txt"),
                 QStringLiteral("\\\\?\\") + real + QStringLiteral("/docs/report.txt"));

        krstandin::mapNetworkDrive(QStringLiteral("M:"), QString(), QString());
        krstandin::substDrive(QStringLiteral("S:"), QString());
        QCOMPARE(volumeOf(wide(share + QStringLiteral("/docs"))), QStringLiteral("/"));
        QCOMPARE(GetDriveTypeW(L"M:\\"), UINT(DRIVE_NO_ROOT_DIR));
        QCOMPARE(GetDriveTypeW(L"S:\\"), UINT(DRIVE_NO_ROOT_DIR));
        QCOMPARE(finalPathOf(L"M:\\docs\\report.txt"), QStringLiteral("<not opened>"));
        QCOMPARE(GetDriveTypeW(L"/"), UINT(DRIVE_FIXED));
    }

    // The session's own drives (DefineDosDeviceW): each definition hides the one before until it is
    // removed, the most recent first or the one a target names; another process of the session
    // meets them, after this process's own subst drive. Only drives other than C: standing for a
    // folder are kept.
    void sessionDrives()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first"));
        const QString second = dir.filePath(QStringLiteral("second"));
        for (const QString &folder : {first, second}) {
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/docs")));
            QVERIFY(QFile(folder + QStringLiteral("/docs/report.txt")).open(QIODevice::WriteOnly));
        }
        const std::wstring drive = L"T:";
        const auto undefine = qScopeGuard([&] {
            while (DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr)) {
            }
            krstandin::substDrive(QStringLiteral("T:"), QString());
        });
        const std::wstring report = L"T:\\docs\\report.txt";
        const auto namedAs = [](const QString &folder) {
            return QStringLiteral("\\\\?\\") + folder + QStringLiteral("/docs/report.txt");
        };
        QCOMPARE(finalPathOf(report), QStringLiteral("<not opened>"));
        QVERIFY(DefineDosDeviceW(0, drive.c_str(), wide(first).c_str()));
        QCOMPARE(finalPathOf(report), namedAs(first));
        QVERIFY(DefineDosDeviceW(0, drive.c_str(), wide(second).c_str()));
        QCOMPARE(finalPathOf(report), namedAs(second));
        QCOMPARE(GetDriveTypeW(L"T:\\"), UINT(DRIVE_FIXED));
        {
            // Another process of the session (elevated, as this one) reaches the file through the
            // drive.
            Holder other(QStringLiteral("T:\\docs\\report.txt"), QStringLiteral("--running"));
            QVERIFY(other.isHeld());
        }
        // This process's own drive comes first.
        krstandin::substDrive(QStringLiteral("T:"), first);
        QCOMPARE(finalPathOf(report), namedAs(first));
        krstandin::substDrive(QStringLiteral("T:"), QString());

        // The exact target removes its own definition, however old; none removes the newest.
        QVERIFY(
            DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive.c_str(), wide(first).c_str()));
        QCOMPARE(finalPathOf(report), namedAs(second));
        QVERIFY(DefineDosDeviceW(0, drive.c_str(), wide(first).c_str()));
        QVERIFY(DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr));
        QCOMPARE(finalPathOf(report), namedAs(second));
        QVERIFY(DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr));
        QCOMPARE(finalPathOf(report), QStringLiteral("<not opened>"));
        QCOMPARE(GetDriveTypeW(L"T:\\"), UINT(DRIVE_NO_ROOT_DIR));
        QCOMPARE(errorOf(DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr)), DWORD(ERROR_FILE_NOT_FOUND));

        QCOMPARE(errorOf(DefineDosDeviceW(0, L"C:", wide(first).c_str())), DWORD(ERROR_INVALID_PARAMETER));
        QCOMPARE(errorOf(DefineDosDeviceW(0, drive.c_str(), L"docs")), DWORD(ERROR_INVALID_PARAMETER));
        QCOMPARE(errorOf(DefineDosDeviceW(DDD_RAW_TARGET_PATH, drive.c_str(), L"\\Device\\X")),
                 DWORD(ERROR_INVALID_PARAMETER));
    }

    // The elevated program and the desktop user's programs are two logon sessions with drive
    // letters of their own ("Local and Global MS-DOS Device Names"): a drive defined or mapped in
    // one stands for nothing, or for what the other defines, in the other; QueryDosDeviceW and
    // WNetGetConnectionW answer for the caller's session, or for the one a thread acts in. A
    // share is reached by its name from both.
    void logonSessionsKeepTheirOwnDrives()
    {
        QTemporaryDir dir;
        const QString mine = dir.filePath(QStringLiteral("elevated"));
        const QString users = dir.filePath(QStringLiteral("user"));
        const QString shared = dir.filePath(QStringLiteral("shared"));
        for (const QString &folder : {mine, users, shared})
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/docs")));
        QVERIFY(QFile(mine + QStringLiteral("/docs/mine.txt")).open(QIODevice::WriteOnly));
        QVERIFY(QFile(users + QStringLiteral("/docs/users.txt")).open(QIODevice::WriteOnly));
        QVERIFY(QFile(shared + QStringLiteral("/docs/report.txt")).open(QIODevice::WriteOnly));
        const auto inUserSession = [](const std::function<void()> &work) {
            krstandin::runInLogonSession(krstandin::LogonSession::DesktopUser, work);
        };
        const auto undefine = qScopeGuard([&] {
            krstandin::defineSessionDrive(krstandin::LogonSession::Elevated, QStringLiteral("T:"), QString());
            krstandin::defineSessionDrive(krstandin::LogonSession::DesktopUser, QStringLiteral("T:"), QString());
            krstandin::defineSessionDrive(krstandin::LogonSession::DesktopUser, QStringLiteral("Z:"), QString());
            krstandin::shareFolder(QStringLiteral("\\\\server\\docs"), QString());
        });
        QVERIFY(krstandin::isElevated());
        QVERIFY(DefineDosDeviceW(0, L"T:", wide(mine).c_str()));
        inUserSession([&] { QVERIFY(DefineDosDeviceW(0, L"T:", wide(users).c_str())); });
        QCOMPARE(finalPathOf(L"T:\\docs\\mine.txt"),
                 QStringLiteral("\\\\?\\") + mine + QStringLiteral("/docs/mine.txt"));
        QCOMPARE(finalPathOf(L"T:\\docs\\users.txt"), QStringLiteral("<not opened>"));
        inUserSession([&] {
            QCOMPARE(finalPathOf(L"T:\\docs\\users.txt"),
                     QStringLiteral("\\\\?\\") + users + QStringLiteral("/docs/users.txt"));
            QCOMPARE(finalPathOf(L"T:\\docs\\mine.txt"), QStringLiteral("<not opened>"));
        });
        const auto dosDevice = [](const wchar_t *name) {
            wchar_t target[4096] = {};
            const DWORD written = QueryDosDeviceW(name, target, 4096);
            return written == 0 ? QStringLiteral("<error %1>").arg(GetLastError()) : QString::fromWCharArray(target);
        };
        QCOMPARE(dosDevice(L"T:"), QStringLiteral("\\??\\") + QDir::toNativeSeparators(mine));
        inUserSession([&] { QCOMPARE(dosDevice(L"T:"), QStringLiteral("\\??\\") + QDir::toNativeSeparators(users)); });
        {
            // A program started unelevated is in the user's session, one started elevated in this.
            Holder unelevated(QStringLiteral("T:\\docs\\users.txt"), QString(), false);
            QVERIFY(unelevated.isHeld());
            Holder elevated(QStringLiteral("T:\\docs\\users.txt"), QString());
            QVERIFY(!elevated.isHeld());
        }

        // A drive mapped in the user's session only: a network drive there, nothing here; the
        // share itself is reached from both.
        krstandin::shareFolder(QStringLiteral("\\\\server\\docs"), shared);
        QVERIFY(krstandin::defineSessionDrive(krstandin::LogonSession::DesktopUser, QStringLiteral("Z:"),
                                              QStringLiteral("\\\\server\\docs")));
        const auto connection = [](const wchar_t *name) {
            wchar_t remote[512] = {};
            DWORD length = 512;
            const DWORD error = WNetGetConnectionW(name, remote, &length);
            return error == NO_ERROR ? QString::fromWCharArray(remote) : QStringLiteral("<error %1>").arg(error);
        };
        const QString onShare = QStringLiteral("\\\\?\\UNC\\server\\docs\\docs\\report.txt");
        inUserSession([&] {
            QCOMPARE(GetDriveTypeW(L"Z:\\"), UINT(DRIVE_REMOTE));
            QCOMPARE(connection(L"Z:"), QStringLiteral("\\\\server\\docs"));
            QVERIFY(dosDevice(L"Z:").startsWith(QStringLiteral("\\Device\\LanmanRedirector\\;Z:")));
            QVERIFY(dosDevice(L"Z:").endsWith(QStringLiteral("\\server\\docs")));
            QCOMPARE(finalPathOf(L"Z:\\docs\\report.txt"), onShare);
            QCOMPARE(connection(L"T:"), QStringLiteral("<error %1>").arg(ERROR_NOT_CONNECTED));
        });
        QCOMPARE(GetDriveTypeW(L"Z:\\"), UINT(DRIVE_NO_ROOT_DIR));
        QCOMPARE(connection(L"Z:"), QStringLiteral("<error %1>").arg(ERROR_NOT_CONNECTED));
        QCOMPARE(dosDevice(L"Z:"), QStringLiteral("<error %1>").arg(ERROR_FILE_NOT_FOUND));
        QCOMPARE(finalPathOf(L"Z:\\docs\\report.txt"), QStringLiteral("<not opened>"));
        QCOMPARE(finalPathOf(L"\\\\server\\docs\\docs\\report.txt"), onShare);
        QCOMPARE(GetDriveTypeW(L"\\\\server\\docs\\"), UINT(DRIVE_REMOTE));
        QCOMPARE(dosDevice(L"C:"), QStringLiteral("\\Device\\HarddiskVolume3"));
    }

    // Another process holds the file: without delete sharing nothing opens it for deletion; with
    // it the file is renamed, and deleted, its name staying until the holder lets go unless the
    // deletion asks for POSIX semantics; a running program's file is renamed but not deleted.
    void holdsOfAnotherProcess_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<DWORD>("flags"); // 0: FileDispositionInfo
        QTest::addColumn<DWORD>("open");
        QTest::addColumn<DWORD>("deletion");
        QTest::addColumn<bool>("nameStays"); // after the deletion, until the holder lets go
        const DWORD posix = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
        QTest::newRow("no delete sharing")
            << QString() << DWORD(0) << DWORD(ERROR_SHARING_VIOLATION) << DWORD(ERROR_SUCCESS) << true;
        QTest::newRow("delete sharing") << QStringLiteral("--share-delete") << DWORD(0) << DWORD(ERROR_SUCCESS)
                                        << DWORD(ERROR_SUCCESS) << true;
        QTest::newRow("delete sharing, POSIX semantics")
            << QStringLiteral("--share-delete") << posix << DWORD(ERROR_SUCCESS) << DWORD(ERROR_SUCCESS) << false;
        QTest::newRow("a running program's file")
            << QStringLiteral("--running") << posix << DWORD(ERROR_SUCCESS) << DWORD(ERROR_ACCESS_DENIED) << true;
    }
    void holdsOfAnotherProcess()
    {
        QFETCH(QString, how);
        QFETCH(DWORD, flags);
        QFETCH(DWORD, open);
        QFETCH(DWORD, deletion);
        QFETCH(bool, nameStays);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("held.dll"));
        QVERIFY(writeFile(path));
        Holder holder(path, how);
        QVERIFY(holder.isHeld());
        HANDLE handle = openForDeletion(path);
        QCOMPARE(handle == INVALID_HANDLE_VALUE ? GetLastError() : DWORD(ERROR_SUCCESS), open);
        if (handle == INVALID_HANDLE_VALUE) {
            // Nor is the folder that holds it renamed.
            const std::wstring folder = wide(dir.path());
            const std::wstring moved = wide(dir.path() + QStringLiteral(".moved"));
            QCOMPARE(errorOf(MoveFileExW(folder.c_str(), moved.c_str(), 0)), DWORD(ERROR_SHARING_VIOLATION));
            QVERIFY(holder.letGo());
            QVERIFY(QFileInfo::exists(path));
            return;
        }
        // Renamed while held, and deleted by its new name.
        const QString renamed = dir.filePath(QStringLiteral("renamed.dll"));
        const std::wstring target = wide(renamed);
        std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(WCHAR), 0);
        auto *rename = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
        rename->FileNameLength = DWORD(target.size() * sizeof(WCHAR));
        std::copy(target.begin(), target.end(), rename->FileName);
        QVERIFY(SetFileInformationByHandle(handle, FileRenameInfo, rename, DWORD(buffer.size())));
        QCOMPARE(dispose(handle, flags), deletion);
        CloseHandle(handle);
        QCOMPARE(QFileInfo::exists(renamed), nameStays);
        if (nameStays && deletion == ERROR_SUCCESS) {
            // Pending: nobody opens it any more.
            QCOMPARE(openForDeletion(renamed), INVALID_HANDLE_VALUE);
            QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
            QCOMPARE(GetFileAttributesW(wide(renamed).c_str()), INVALID_FILE_ATTRIBUTES);
        }
        QVERIFY(holder.letGo());
        QCOMPARE(QFileInfo::exists(renamed), deletion != ERROR_SUCCESS);
    }

    // A holder that was ended without letting go holds nothing from then on, though its parent has
    // not collected it yet (it lingers as a zombie): a Windows process's handles close when it
    // exits, whoever keeps a handle to the process; what was pending on its hold is carried out.
    void aHolderThatEndedHoldsNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<DWORD>("afterEnd"); // an open for deletion once the holder ended
        QTest::newRow("no delete sharing") << QString() << DWORD(ERROR_SUCCESS);
        QTest::newRow("delete sharing, its deletion pending")
            << QStringLiteral("--share-delete") << DWORD(ERROR_FILE_NOT_FOUND);
    }
    void aHolderThatEndedHoldsNothing()
    {
        QFETCH(QString, how);
        QFETCH(DWORD, afterEnd);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("held.dll"));
        QVERIFY(writeFile(path));
        UnreapedHolder holder(path, how);
        QVERIFY2(holder.isHeld(), qPrintable(holder.said()));
        HANDLE handle = openForDeletion(path);
        if (how.isEmpty()) {
            QCOMPARE(handle, INVALID_HANDLE_VALUE);
            QCOMPARE(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        } else {
            QVERIFY(handle != INVALID_HANDLE_VALUE);
            QCOMPARE(dispose(handle, 0), DWORD(ERROR_SUCCESS));
            CloseHandle(handle);
            QVERIFY(QFileInfo::exists(path));
        }
        QVERIFY(holder.kill());
        QTRY_COMPARE_WITH_TIMEOUT(holder.state(), 'Z', 60000);
        handle = openForDeletion(path);
        QCOMPARE(handle == INVALID_HANDLE_VALUE ? GetLastError() : DWORD(ERROR_SUCCESS), afterEnd);
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        QCOMPARE(QFileInfo::exists(path), afterEnd == ERROR_SUCCESS);
    }

    // An open that shares nothing meets ERROR_SHARING_VIOLATION while any other handle with read,
    // write or delete access is open on the file, whatever that handle shares: another program's
    // (with and without delete sharing), a hold of this process, a handle of this process. A
    // running program's file is mapped, no handle open, and opens so.
    void sharingNothingMeetsEveryHolder_data()
    {
        QTest::addColumn<QString>("holder"); // "other": kr-standin hold, "this": a FileHold here, "handle"
        QTest::addColumn<QString>("how");
        QTest::addColumn<DWORD>("open");
        QTest::newRow("another program, sharing delete")
            << QStringLiteral("other") << QStringLiteral("--share-delete") << DWORD(ERROR_SHARING_VIOLATION);
        QTest::newRow("another program, not sharing delete")
            << QStringLiteral("other") << QString() << DWORD(ERROR_SHARING_VIOLATION);
        QTest::newRow("another program's running file")
            << QStringLiteral("other") << QStringLiteral("--running") << DWORD(ERROR_SUCCESS);
        QTest::newRow("a hold of this process, sharing delete")
            << QStringLiteral("this") << QStringLiteral("--share-delete") << DWORD(ERROR_SHARING_VIOLATION);
        QTest::newRow("a handle of this process, sharing everything")
            << QStringLiteral("handle") << QString() << DWORD(ERROR_SHARING_VIOLATION);
    }
    void sharingNothingMeetsEveryHolder()
    {
        QFETCH(QString, holder);
        QFETCH(QString, how);
        QFETCH(DWORD, open);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("held.log"));
        QVERIFY(writeFile(path));
        const auto alone = [&path] {
            const HANDLE handle =
                CreateFileW(wide(path).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            const DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : DWORD(ERROR_SUCCESS);
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
            return error;
        };
        std::unique_ptr<Holder> other;
        std::unique_ptr<krstandin::FileHold> here;
        HANDLE handle = INVALID_HANDLE_VALUE;
        if (holder == QLatin1String("other")) {
            other = std::make_unique<Holder>(path, how);
            QVERIFY(other->isHeld());
        } else if (holder == QLatin1String("this")) {
            here = std::make_unique<krstandin::FileHold>(path, krstandin::FileHold::Sharing::Delete);
            QVERIFY(here->isHeld());
        } else {
            handle =
                CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
            QVERIFY(handle != INVALID_HANDLE_VALUE);
        }
        QCOMPARE(alone(), open);
        // An open that asks for attributes alone is weighed against nobody's share mode.
        const HANDLE attributes =
            CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY(attributes != INVALID_HANDLE_VALUE);
        CloseHandle(attributes);
        // Sharing everything, one opens while a holder that shares delete has it open.
        if (how == QLatin1String("--share-delete") || holder == QLatin1String("handle")) {
            const HANDLE shared = openForDeletion(path);
            QVERIFY(shared != INVALID_HANDLE_VALUE);
            CloseHandle(shared);
        }
        if (other)
            QVERIFY(other->letGo());
        here.reset();
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        QCOMPARE(alone(), DWORD(ERROR_SUCCESS));
    }

    // A read-only file goes through a handle only with the flag that ignores the attribute, where
    // the system knows it, or once the attribute is cleared through a handle that may set it.
    void readOnlyFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("object"));
        QVERIFY(writeFile(path));
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        HANDLE handle = openForDeletion(path);
        QVERIFY(handle != INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION information{};
        QVERIFY(GetFileInformationByHandle(handle, &information));
        QVERIFY(information.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
        QCOMPARE(dispose(handle, 0), DWORD(ERROR_ACCESS_DENIED));
        QCOMPARE(dispose(handle, FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS),
                 DWORD(ERROR_ACCESS_DENIED));
        // Windows 10 1607 to 1803: the flag is unknown; before: the class is.
        krstandin::setDispositionFlagsKnown(0x0F);
        QCOMPARE(dispose(handle, FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE),
                 DWORD(ERROR_INVALID_PARAMETER));
        krstandin::setDispositionFlagsKnown(0);
        QCOMPARE(dispose(handle, FILE_DISPOSITION_FLAG_DELETE), DWORD(ERROR_INVALID_PARAMETER));
        // Setting the attributes takes FILE_WRITE_ATTRIBUTES.
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        QCOMPARE(errorOf(SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)),
                 DWORD(ERROR_ACCESS_DENIED));
        CloseHandle(handle);
        handle = openForDeletion(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
        QVERIFY(handle != INVALID_HANDLE_VALUE);
        QVERIFY(SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic));
        QCOMPARE(dispose(handle, 0), DWORD(ERROR_SUCCESS));
        CloseHandle(handle);
        QVERIFY(!QFileInfo::exists(path));

        krstandin::setDispositionFlagsKnown();
        QVERIFY(writeFile(path));
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        handle = openForDeletion(path);
        QCOMPARE(dispose(handle, FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE),
                 DWORD(ERROR_SUCCESS));
        CloseHandle(handle);
        QVERIFY(!QFileInfo::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestStandinFiles)
#include "tst_standin_files.moc"
