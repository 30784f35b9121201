// The file unlocker with real child processes holding real files: probing, closing and
// starting them again, kills by PID that never reach a process other than the one
// shown, and deletion at reboot of files and whole folders.
#include <windows.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QThread>
#include <functional>

#include <memory>
#include <vector>

#ifdef KR_HAVE_STANDIN
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <aclapi.h>
#include <sddl.h>
#endif

#include "base/givenpath.h"
#include "base/shortenedpath.h"
#include "folderswapper.h"
#include "inventory/fileunlockservice.h"
#include "plantedlink.h"
#include "platform/adminfolder.h"
#include "platform/adminfoldersecurity.h"
#include "platform/entryhold.h"
#include "platform/systemfolders.h"
#include "standin.h"
#include "testenv.h"

#ifdef KR_HAVE_STANDIN
#include "kr_standin.h"
#endif

using namespace kelvoranth;
namespace standin = krtest::standin;
using Level = FileUnlockService::OpLevel;

// Wine's Restart Manager registers the resources but lists no process as their holder.
#define SKIP_WITHOUT_RESTART_MANAGER_HOLDERS()                                                                         \
    KR_SKIP_UNDER_WINE("the Restart Manager lists no holders of a file (RmGetList reports none)")

namespace {

// Waits for a helper's own word that it is ready, however long its start takes on a loaded
// machine: false only when it ended (or never started) without saying it, and why is logged.
bool saidReady(QProcess &process, const QByteArray &word = "ready")
{
    if (process.waitForStarted(-1)) {
        while (!process.canReadLine() && process.waitForReadyRead(-1)) {
        }
        if (process.canReadLine() && process.readLine().startsWith(word))
            return true;
    }
    qWarning("%s did not say it was ready: %s; exit code %d; it said: %s", qPrintable(process.program()),
             qPrintable(process.errorString()), process.exitCode(), process.readAllStandardError().constData());
    return false;
}

// A helper process that holds `path` open once it says so (`role`: "hold-file", or
// "hold-file-stubborn", which refuses to close when asked); none when it ended first.
std::unique_ptr<QProcess> startHolder(const QString &path, const char *role = "hold-file")
{
    auto process = std::make_unique<QProcess>();
    process->start(krtest::helperProgram(), {QString::fromLatin1(role), path});
    if (!saidReady(*process))
        return nullptr;
    return process;
}

// One file in a temporary folder, held open by a helper process.
struct HeldFile {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("held.txt"));
    const std::unique_ptr<QProcess> holder = startHolder(path);
};

struct LogLine {
    QString message;
    Level level;
};

QList<LogLine> linesOf(const QSignalSpy &spy)
{
    QList<LogLine> lines;
    for (const QList<QVariant> &args : spy)
        lines.append({args.at(0).toString(), args.at(1).value<Level>()});
    return lines;
}

// A PID that names no process on this host.
constexpr quint32 kNoSuchPid = 0x7FFFFFF0u;

QStringList messagesOf(const QSignalSpy &spy)
{
    QStringList messages;
    for (const LogLine &line : linesOf(spy))
        messages.append(line.message);
    return messages;
}

// What a failure shows of a long log, which QTest would cut off: how many lines, and the first.
QString firstLine(const QStringList &messages)
{
    return QStringLiteral("%1 lines; the first: %2").arg(messages.size()).arg(messages.value(0));
}

// The same with the last two lines: a batch's line for its last item and its closing summary.
QString lastLines(const QStringList &messages)
{
    return QStringLiteral("%1 lines; the last: %2")
        .arg(messages.size())
        .arg(messages.mid(messages.size() - 2).join(QLatin1Char('\n')));
}

[[maybe_unused]] QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every entry below `folder`: a file with its content, a folder as "/".
QMap<QString, QByteArray> treeOf(const QString &folder)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(path.mid(folder.size()), it.fileInfo().isDir() ? QByteArray("/") : contentOf(path));
    }
    return tree;
}

// A folder the user's own programs can change, as the folders deletion at restart is mostly
// asked for are: here one others may write to; on Windows one everyone may change ("Security
// Descriptor String Format"), which Wine keeps as the Unix mode and reports as Everyone's entry.
bool makeUserFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
#ifdef Q_OS_WIN
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;FA;;;WD)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
                                                              SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    const std::wstring name = native(path).toStdWString();
    const BOOL set = SetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    return set != FALSE;
#else
    return ::chmod(QFile::encodeName(path).constData(), 0777) == 0;
#endif
}

// Who besides this user and root can change a step of `path` (from the root down), as the
// program reads it; empty when nobody can.
QString someoneElseOnThePath(const QString &path)
{
    QString step;
    for (const QString &part : QDir::cleanPath(path).split(QLatin1Char('/'))) {
        step = step.isEmpty() ? (part.isEmpty() ? QStringLiteral("/") : part + QLatin1Char('/'))
                              : (step.endsWith(QLatin1Char('/')) ? step + part : step + QLatin1Char('/') + part);
        const QString who = platform::entryRemover(step);
        if (!who.isEmpty())
            return QStringLiteral("%1: %2").arg(step, who);
    }
    return QString();
}

// The Session Manager's list as its strings, the list's closing NULs left out.
QStringList pendingStrings()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return {};
    DWORD type = 0;
    DWORD size = 0;
    std::vector<wchar_t> units;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ) {
        units.resize(size / sizeof(wchar_t));
        if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type,
                             reinterpret_cast<LPBYTE>(units.data()), &size) != ERROR_SUCCESS)
            units.clear();
    }
    RegCloseKey(key);
    QStringList strings = QString::fromWCharArray(units.data(), static_cast<int>(units.size())).split(QChar(u'\0'));
    while (strings.size() % 2 != 0 ||
           (strings.size() >= 2 && strings.last().isEmpty() && strings.at(strings.size() - 2).isEmpty()))
        strings.removeLast();
    return strings;
}

// The deletions waiting for the next start of the system, as the Session Manager keeps them
// (PendingFileRenameOperations: pairs of "\??\" and a path, and an empty destination for a
// deletion), without the prefix, '/'-separated.
QStringList pendingDeletions()
{
    const QStringList strings = pendingStrings();
    QStringList deletions;
    for (int i = 0; i + 1 < strings.size() && !strings.at(i).isEmpty(); i += 2) {
        if (!strings.at(i + 1).isEmpty())
            continue;
        QString path = strings.at(i);
        if (path.startsWith(QLatin1String("\\??\\")))
            path = path.mid(4);
        deletions.append(QDir::fromNativeSeparators(path));
    }
    return deletions;
}

// The attributes of `path` set through a handle of it, as SetFileAttributesW would set them.
bool setAttributes(const QString &path, DWORD attributes)
{
    const std::wstring name = native(path).toStdWString();
    const HANDLE file = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes;
    const BOOL set = SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
    CloseHandle(file);
    return set != FALSE;
}

DWORD attributesOf(const QString &path)
{
    const std::wstring name = native(path).toStdWString();
    return GetFileAttributesW(name.c_str());
}

// Another program that holds `path` open (kr-standin hold) until it is let go: `how` is "" (without
// delete sharing), "--share-delete" or "--running" (a running program's file).
class OtherProgramHold
{
public:
    OtherProgramHold(const QString &path, const QString &how)
    {
        QStringList arguments{QStringLiteral("hold"), path};
        if (!how.isEmpty())
            arguments.append(how);
        m_process.start(standin::toolProgram(), arguments);
        m_held = saidReady(m_process, "holding ");
    }
    ~OtherProgramHold()
    {
        letGo();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }
    bool isHeld() const { return m_held; }
    qint64 pid() const { return m_process.processId(); }
    // "正被 kr-standin (PID n) 占用", as the Restart Manager names the holder.
    QString holders() const { return QStringLiteral("正被 kr-standin (PID %1) 占用").arg(m_process.processId()); }
    // Closes the file; what waited for that is done when this returns.
    bool letGo()
    {
        if (m_process.state() == QProcess::NotRunning)
            return false;
        m_process.write("\n");
        m_process.closeWriteChannel();
        return m_process.waitForFinished(30000) && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    bool m_held = false;
};

// A path of `length` characters in `folder`, ending in `suffix`.
QString pathOfLength(const QString &folder, QChar fill, const QString &suffix, qsizetype length)
{
    const qsizetype name = length - folder.size() - 1 - suffix.size();
    return folder + QLatin1Char('/') + QString(qMax<qsizetype>(1, name), fill) + suffix;
}

// The entry `path` (absolute) exactly as spelled: in the "\\?\" form, which the system takes
// without normalising it (a plain "a." names "a", a plain "nul" the null device).
std::wstring exactly(const QString &path)
{
    return (QStringLiteral("\\\\?\\") + native(path)).toStdWString();
}

bool writeExactly(const QString &path, const QByteArray &content)
{
    const std::wstring name = exactly(path);
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL wrote = WriteFile(file, content.constData(), DWORD(content.size()), &written, nullptr);
    CloseHandle(file);
    return wrote && written == DWORD(content.size());
}

bool existsExactly(const QString &path)
{
    const std::wstring name = exactly(path);
    return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A name longer than a walk goes below the folder it is met in: a folder of that name is moved up
// out of the way wherever the administrators' folder lies, and however short its path.
constexpr qsizetype kDeeperThanAWalk = 201;

// A list of the program's journal of its administrators' folders (HKLM), as written.
QStringList journalValue(const wchar_t *value)
{
    HKEY key = nullptr;
    QStringList strings;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KelvoRanth\\PendingDelete", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return strings;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ) {
        std::vector<wchar_t> units(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<LPBYTE>(units.data()), &size) ==
            ERROR_SUCCESS)
            strings = QString::fromWCharArray(units.data(), int(size / sizeof(wchar_t)))
                          .split(QChar(u'\0'), Qt::SkipEmptyParts);
    }
    RegCloseKey(key);
    return strings;
}

// The program's folder under ProgramData, which holds the administrators' folders of a batch.
QString pendingBase()
{
    return platform::knownFolder(platform::KnownFolder::ProgramData) + QStringLiteral("/KelvoRanth");
}

// The batch folders left in the administrators' folder.
QStringList stagedBatches()
{
    return QDir(pendingBase())
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
        .filter(QStringLiteral("pending-delete-"));
}

// Another start of the program asking for the deletion of `path` at the next start of the system,
// ended from outside at the start of its `call`-th SetFileInformationByHandle (its moves and
// deletions): its exit code, 9 when it was ended so.
int runCutShortAt(int call, const QString &path)
{
    QProcess run;
    run.start(krtest::helperProgram(), {QStringLiteral("delete-at-restart-cut-short"),
                                        QStringLiteral("SetFileInformationByHandle"), QString::number(call), path});
    run.waitForFinished(-1);
    return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
}

// What lies directly in the batch folders, by a name pattern ("*-sub").
QStringList stagedEntries(const QString &pattern)
{
    QStringList entries;
    for (const QString &batch : stagedBatches())
        entries += QDir(pendingBase() + QLatin1Char('/') + batch)
                       .entryList({pattern}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    return entries;
}

#ifdef KR_HAVE_STANDIN
// The simulated machine with nothing of a batch left: no batch folder in the administrators'
// folder nor a new base made beside it, no journal of them, nothing marked for the restart.
void forgetPendingDeletes()
{
    const QString base = pendingBase();
    for (const QString &name : stagedBatches())
        QDir(base + QLatin1Char('/') + name).removeRecursively();
    const QDir programData(QFileInfo(base).path());
    for (const QString &name : programData.entryList({QStringLiteral("KelvoRanth-*")},
                                                     QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        QDir(programData.filePath(name)).removeRecursively();
    const auto deleteValue = [](const wchar_t *keyPath, const wchar_t *value) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, value);
            RegCloseKey(key);
        }
    };
    deleteValue(L"SOFTWARE\\KelvoRanth\\PendingDelete", L"Folders");
    deleteValue(L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", L"PendingFileRenameOperations");
}
#endif

// True for one of those folders, or one name directly in one.
bool inPendingFolder(const QString &path)
{
    static const QRegularExpression batch(QStringLiteral("/pending-delete-[0-9a-f]{32}$"));
    return batch.match(path).hasMatch() || batch.match(QFileInfo(path).path()).hasMatch();
}

#ifdef Q_OS_WIN
// Wine reports every file as owned by, and granted in full to, the signed-in user, where Windows
// reports what the entry really has: it keeps no access list, only the Unix mode, which it
// reports as an entry for Everyone. Read as Windows reports the administrators' own entries (the
// signed-in user's place taken by Administrators, Everyone's entry as Wine has it) and judged by
// the program's own rule.
QString wineRemover(const QString &path, platform::PathStep step)
{
    const std::wstring name = exactly(path);
    const HANDLE entry = CreateFileW(name.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (entry == INVALID_HANDLE_VALUE)
        return QStringLiteral("无法打开 (lastError=%1)").arg(GetLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    const BOOL known = GetFileInformationByHandle(entry, &information);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    const DWORD read = GetSecurityInfo(entry, SE_FILE_OBJECT, wanted, nullptr, nullptr, nullptr, nullptr, &descriptor);
    CloseHandle(entry);
    if (!known || read != ERROR_SUCCESS)
        return QStringLiteral("无法读取权限");
    LPWSTR text = nullptr;
    const BOOL converted =
        ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, wanted, &text, nullptr);
    LocalFree(descriptor);
    if (!converted)
        return QStringLiteral("无法读取权限");
    QString sddl = QString::fromWCharArray(text);
    LocalFree(text);

    HANDLE token = nullptr;
    QString user;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        std::vector<unsigned char> buffer(256);
        DWORD size = 0;
        if (GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size)) {
            LPWSTR sid = nullptr;
            if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &sid)) {
                user = QString::fromWCharArray(sid);
                LocalFree(sid);
            }
        }
        CloseHandle(token);
    }
    if (user.isEmpty())
        return QStringLiteral("无法读取当前用户");
    sddl.replace(user, QStringLiteral("BA"));
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return QStringLiteral("是符号链接或重解析点");
    return platform::descriptorChanger(sddl, platform::PathUse::DeleteAtRestart, step,
                                       (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
}
#endif

// What a run of requests met while another user's program kept changing things under them.
struct AttackedRounds {
    int landed = 0;  // requests that had a change land while under way
    int gone = 0;    // requests that deleted (or marked) the user's file
    int refused = 0; // requests refused
};

// Makes requests (`once`: true when the user's file went) until `enough` says so or a bound on
// their count is reached, counting those during which `changesSoFar` moved; stops at a failure.
AttackedRounds requestUnderAttack(const std::function<quint64()> &changesSoFar,
                                  const std::function<bool(const QString &)> &once,
                                  const std::function<bool(const AttackedRounds &)> &enough)
{
    constexpr int kMostRounds = 400;
    AttackedRounds rounds;
    for (int round = 0; round < kMostRounds && !enough(rounds); ++round) {
        const quint64 before = changesSoFar();
        const bool went = once(QStringLiteral("round %1").arg(round));
        if (QTest::currentTestFailed())
            break;
        if (changesSoFar() != before)
            ++rounds.landed;
        ++(went ? rounds.gone : rounds.refused);
    }
    return rounds;
}

} // namespace

// Tests that mark items where they are need a folder of their own whose whole path nobody else
// can change (the test runner's folders are not written to by others).
#define REQUIRE_NO_ONE_ELSE_ON_THE_PATH(path)                                                                          \
    do {                                                                                                               \
        const QString who_ = someoneElseOnThePath(path);                                                               \
        if (!who_.isEmpty())                                                                                           \
            QSKIP(qPrintable(QStringLiteral("others can change this test's folder: ") + who_));                        \
    } while (false)

class TestFileUnlockService : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_service = std::make_unique<FileUnlockService>();
        standin::reset();
#ifdef KR_HAVE_STANDIN
        // Each case starts from a machine with nothing waiting for its next start.
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_SET_VALUE,
                          &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"PendingFileRenameOperations");
            RegCloseKey(key);
        }
#endif
    }

    // What a close had the system start again holds the test's files anew: it is ended here.
    // What a case that stopped half-way left of a batch goes too, so the cases after it start
    // from a machine with nothing waiting.
    void cleanup()
    {
#ifdef KR_HAVE_STANDIN
        for (const QJsonObject &restart : standin::calls(QStringLiteral("RmRestart"))) {
            for (const QJsonValue &pid : restart.value(QStringLiteral("started")).toArray())
                ::kill(static_cast<pid_t>(pid.toInteger()), SIGKILL);
        }
        forgetPendingDeletes();
#endif
    }

    // Must run first: the service is process-wide and has had no probe yet.
    void closeBeforeAnyProbe()
    {
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        service().closeHandles();
        const QList<LogLine> lines = linesOf(log);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.at(0).message, QStringLiteral("关闭句柄失败:请先调用 probeLockers 注册资源"));
        QCOMPARE(lines.at(0).level, Level::Error);
        const OpResult sync = service().closeHandlesSync();
        QVERIFY(!sync.ok);
        QVERIFY(standin::calls(QStringLiteral("RmShutdown")).isEmpty());
    }

    void probeFindsTheHolder()
    {
        SKIP_WITHOUT_RESTART_MANAGER_HOLDERS();
        HeldFile held;
        QVERIFY(held.holder);
        const ProbeResult result = service().probeLockers({held.path});
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY(result.error.isEmpty());
        QCOMPARE(result.processes.size(), 1);
        const ProcessInfo &info = result.processes.first();
        QCOMPARE(info.pid, static_cast<quint32>(held.holder->processId()));
        QCOMPARE(info.appName, QStringLiteral("kr-testhelper"));
        QCOMPARE(QFileInfo(info.imagePath).canonicalFilePath(), QFileInfo(krtest::helperProgram()).canonicalFilePath());
        QVERIFY(!info.needsAdmin);
        QVERIFY(info.startTime != 0);
    }

    // The program has the file open itself while it asks who holds it (it holds what it deletes),
    // and the system names it among the holders then: it is never shown as one, nor closed.
    void theProgramItselfIsNeverAHolder()
    {
        SKIP_WITHOUT_RESTART_MANAGER_HOLDERS();
        HeldFile held;
        QVERIFY(held.holder);
        QFile own(held.path);
        QVERIFY(own.open(QIODevice::ReadOnly));
        const ProbeResult result = service().probeLockers({held.path});
        QVERIFY2(result.ok, qPrintable(result.error));
        QStringList shown;
        for (const ProcessInfo &process : result.processes)
            shown.append(
                QStringLiteral("%1 (PID %2, %3)").arg(process.appName).arg(process.pid).arg(process.startTime));
        QVERIFY2(result.processes.size() == 1, qPrintable(shown.join(QStringLiteral(", "))));
        QCOMPARE(result.processes.first().pid, static_cast<quint32>(held.holder->processId()));
        const OpResult closed = service().closeHandlesSync();
        QVERIFY2(closed.ok, qPrintable(closed.message));
        QVERIFY(held.holder->waitForFinished(30000));
        QVERIFY(own.isOpen());
    }

    void queryWithoutExistingPathsFindsNothing_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("no paths") << QStringList();
        QTest::newRow("missing") << QStringList{QDir::tempPath() + QStringLiteral("/kr-missing-1"),
                                                QDir::tempPath() + QStringLiteral("/kr-missing-2")};
    }
    void queryWithoutExistingPathsFindsNothing()
    {
        QFETCH(QStringList, paths);
        QSignalSpy finished(&service(), &FileUnlockService::queryFinished);
        QSignalSpy failed(&service(), &FileUnlockService::queryFailed);
        service().query(paths);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(finished.size(), 1);
        QVERIFY(finished.first().first().value<QList<ProcessInfo>>().isEmpty());
        QVERIFY(standin::calls(QStringLiteral("RmRegisterResources")).isEmpty());
    }

    void registrationStopsAt512Files_data()
    {
        QTest::addColumn<int>("folderFiles");
        QTest::addColumn<int>("looseFiles");
        QTest::addColumn<bool>("trailingFolder");
        QTest::addColumn<int>("registered");
        QTest::newRow("big folder") << 600 << 0 << false << 512;
        QTest::newRow("511 then a file then a folder") << 511 << 1 << true << 512;
        QTest::newRow("small") << 3 << 2 << true << 7;
    }
    void registrationStopsAt512Files()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(int, folderFiles);
        QFETCH(int, looseFiles);
        QFETCH(bool, trailingFolder);
        QFETCH(int, registered);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("many"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/nested")));
        for (int i = 0; i < folderFiles; ++i)
            QVERIFY(QFile(folder + (i % 2 ? QStringLiteral("/nested") : QString()) + QStringLiteral("/f%1").arg(i))
                        .open(QIODevice::WriteOnly));
        QStringList paths{folder};
        for (int i = 0; i < looseFiles; ++i) {
            paths.append(dir.filePath(QStringLiteral("loose%1").arg(i)));
            QVERIFY(QFile(paths.last()).open(QIODevice::WriteOnly));
        }
        if (trailingFolder) {
            const QString extra = dir.filePath(QStringLiteral("extra"));
            QVERIFY(QDir().mkpath(extra));
            QVERIFY(QFile(extra + QStringLiteral("/e1")).open(QIODevice::WriteOnly));
            QVERIFY(QFile(extra + QStringLiteral("/e2")).open(QIODevice::WriteOnly));
            paths.append(extra);
        }
        const ProbeResult result = service().probeLockers(paths);
        QVERIFY(result.ok);
        const QList<QJsonObject> calls = standin::calls(QStringLiteral("RmRegisterResources"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().value(QStringLiteral("files")).toArray().size(), registered);
    }

    // The Restart Manager takes plain names, which the system normalises: a plain "a." names "a".
    // Asked about such an entry beside a held "a", it is given no name that reaches "a": the holder
    // of "a" is neither shown nor closed as a holder of "a.". Asked about "a" itself, it is.
    void theHolderOfANeighbourIsNeverNamed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("neighbour");
        QTest::newRow("trailing period") << QStringLiteral("a.") << QStringLiteral("a");
        QTest::newRow("trailing space") << QStringLiteral("b ") << QStringLiteral("b");
        QTest::newRow("in a folder of its own") << QStringLiteral("c./x.txt") << QStringLiteral("c/x.txt");
    }
    void theHolderOfANeighbourIsNeverNamed()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, name);
        QFETCH(QString, neighbour);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        const QString other = dir.filePath(neighbour);
        QVERIFY(QDir().mkpath(QFileInfo(other).path()));
        QVERIFY(CreateDirectoryW(exactly(QFileInfo(path).path()).c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
        QVERIFY(writeExactly(path, "target"));
        QVERIFY(writeFile(other, "neighbour"));
        OtherProgramHold hold(other, QString());
        QVERIFY(hold.isHeld());
        const ProbeResult neighbours = service().probeLockers({other});
        QVERIFY2(neighbours.ok, qPrintable(neighbours.error));
        QCOMPARE(neighbours.processes.size(), 1);

        // The entry, and the folder of its own it lies in, listed by its exact names.
        QStringList asked{path};
        if (name.contains(QLatin1Char('/')))
            asked.append(QFileInfo(path).path());
        for (const QString &item : std::as_const(asked)) {
            const ProbeResult result = service().probeLockers({native(item)});
            QVERIFY2(result.ok, qPrintable(result.error));
            QVERIFY2(result.processes.isEmpty(), qPrintable(item));
            // Nor is it called free: it could not be asked about.
            QCOMPARE(result.unasked, QStringList{native(path)});
            service().closeHandlesSync();
        }
        // Still held: nothing closed its holder.
        QVERIFY(hold.letGo());
        QCOMPARE(contentOf(other), QByteArray("neighbour"));
    }

    // A name no plain name reaches ("a.", "b ", "nul") is asked about by its short (8.3) name where
    // that reaches it; where none does, the probe says it could not ask, never that nobody holds
    // it. Asked about a folder, the files that could be asked have their holders listed beside the
    // count of those that could not.
    void aNameNoPlainNameReachesIsNeverCalledFree_data()
    {
        QTest::addColumn<QStringList>("files");   // in the folder "f"
        QTest::addColumn<QStringList>("held");    // by other programs
        QTest::addColumn<QString>("shortName");   // of the first held one, if any
        QTest::addColumn<QString>("asked");       // below the folder, or the folder itself
        QTest::addColumn<int>("holders");         // of the held ones listed
        QTest::addColumn<QStringList>("unasked"); // below the folder
        const QString a = QStringLiteral("a.");
        const QString b = QStringLiteral("b ");
        QTest::newRow("a held a. beside a free a")
            << QStringList{a, QStringLiteral("a")} << QStringList{a} << QString() << a << 0 << QStringList{a};
        QTest::newRow("a held b  beside a free b")
            << QStringList{b, QStringLiteral("b")} << QStringList{b} << QString() << b << 0 << QStringList{b};
        QTest::newRow("a held device name")
            << QStringList{QStringLiteral("nul")} << QStringList{QStringLiteral("nul")} << QString()
            << QStringLiteral("nul") << 0 << QStringList{QStringLiteral("nul")};
        QTest::newRow("a held a. found by its short name") << QStringList{a, QStringLiteral("a")} << QStringList{a}
                                                           << QStringLiteral("A~1") << a << 1 << QStringList();
        QTest::newRow("a folder holding a mix")
            << QStringList{a, QStringLiteral("a"), b, QStringLiteral("c.txt")}
            << QStringList{QStringLiteral("c.txt"), a} << QString() << QString() << 1 << QStringList{a, b};
    }
    void aNameNoPlainNameReachesIsNeverCalledFree()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QStringList, files);
        QFETCH(QStringList, held);
        QFETCH(QString, shortName);
        QFETCH(QString, asked);
        QFETCH(int, holders);
        QFETCH(QStringList, unasked);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("f"));
        QVERIFY(QDir().mkpath(folder));
        for (const QString &name : std::as_const(files))
            QVERIFY(writeExactly(folder + QLatin1Char('/') + name, name.toUtf8()));
        std::vector<std::unique_ptr<OtherProgramHold>> holds;
        for (const QString &name : std::as_const(held)) {
            holds.push_back(std::make_unique<OtherProgramHold>(folder + QLatin1Char('/') + name, QString()));
            QVERIFY(holds.back()->isHeld());
        }
        if (!shortName.isEmpty())
            QVERIFY(standin::setShortName(folder + QLatin1Char('/') + held.first(), shortName));
        const auto noShortName = qScopeGuard([&] {
            if (!shortName.isEmpty())
                standin::setShortName(folder + QLatin1Char('/') + held.first(), QString());
        });

        const QString target = asked.isEmpty() ? folder : folder + QLatin1Char('/') + asked;
        QSignalSpy finished(&service(), &FileUnlockService::queryFinished);
        service().query({native(target)});
        QCOMPARE(finished.size(), 1);
        const auto listed = finished.first().at(0).value<QList<ProcessInfo>>();
        QStringList notAsked = finished.first().at(1).toStringList();
        QCOMPARE(listed.size(), holders);
        // Each holder listed holds a file that was asked about: the first held one where its
        // short name was asked, else the one held with a name the system takes.
        if (holders == 1)
            QCOMPARE(listed.first().pid, quint32(holds.front()->pid()));
        QStringList expected;
        for (const QString &name : std::as_const(unasked))
            expected.append(native(folder + QLatin1Char('/') + name));
        notAsked.sort();
        expected.sort();
        QCOMPARE(notAsked, expected);
        for (const auto &hold : holds)
            QVERIFY(hold->letGo());
    }

    void moreThan64HoldersTakeTheSecondCall()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("popular.txt"));
        std::vector<std::unique_ptr<QProcess>> holders;
        for (int i = 0; i < 66; ++i) {
            holders.push_back(startHolder(path));
            QVERIFY(holders.back());
        }
        const ProbeResult result = service().probeLockers({path});
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.processes.size(), 66);
        const QList<QJsonObject> lists = standin::calls(QStringLiteral("RmGetList"));
        QCOMPARE(lists.size(), 2);
        QCOMPARE(lists.at(0).value(QStringLiteral("capacity")).toInt(), 64);
        QCOMPARE(lists.at(1).value(QStringLiteral("capacity")).toInt(), 66);
        for (auto &holder : holders)
            holder->kill();
        for (auto &holder : holders)
            holder->waitForFinished(30000);
    }

    void failuresAreWorded()
    {
        KR_REQUIRE_STANDIN();
        standin::failNext("RmStartSession", 99999);
        ProbeResult result = service().probeLockers({QDir::tempPath()});
        QVERIFY(!result.ok);
        // A code without a system text keeps the hexadecimal code and names it in decimal.
        QCOMPARE(result.error, QStringLiteral("RmStartSession 失败: [0x0001869f] Win32 错误码 99999"));
        // The closed session leaves nothing to close.
        QCOMPARE(service().closeHandlesSync().message, QStringLiteral("关闭句柄失败:请先调用 probeLockers 注册资源"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.txt"));
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        standin::failNext("RmRegisterResources", ERROR_ACCESS_DENIED);
        QSignalSpy failed(&service(), &FileUnlockService::queryFailed);
        service().query({path});
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("RmGetList 失败: [0x00000005] Access is denied."));
    }

    void closeHandlesEndsTheHoldersOfTheLatestProbe()
    {
        SKIP_WITHOUT_RESTART_MANAGER_HOLDERS();
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first.txt"));
        const QString second = dir.filePath(QStringLiteral("second.txt"));
        auto firstHolder = startHolder(first);
        auto secondHolder = startHolder(second);
        QVERIFY(firstHolder && secondHolder);
        QVERIFY(service().probeLockers({first}).ok);
        QCOMPARE(service().probeLockers({second}).processes.size(), 1);
        const OpResult result = service().closeHandlesSync();
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.message, QStringLiteral("已关闭占用文件的进程句柄"));
        QVERIFY(secondHolder->waitForFinished(30000));
        QCOMPARE(firstHolder->state(), QProcess::Running);
        firstHolder->kill();
        firstHolder->waitForFinished(30000);
    }

    // The page's close asks the holders to close and then has the system start again what it
    // closed; the close of the MCP tool leaves them closed.
    void closeHandlesAsksThenRestarts_data()
    {
        QTest::addColumn<bool>("subset");
        QTest::newRow("whole session") << false;
        QTest::newRow("asked processes") << true;
    }
    void closeHandlesAsksThenRestarts()
    {
        SKIP_WITHOUT_RESTART_MANAGER_HOLDERS();
        QFETCH(bool, subset);
        HeldFile held;
        QVERIFY(held.holder);
        const ProbeResult probe = service().probeLockers({held.path});
        QCOMPARE(probe.processes.size(), 1);
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::CloseOutcome outcome =
            subset ? service().closeProcesses(probe.processes) : service().closeHandles();
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QCOMPARE(outcome.closed.size(), 1);
        QVERIFY(outcome.restartTried);
        QCOMPARE(outcome.restartError, quint32(0));
        QVERIFY(outcome.shellsClosed.isEmpty());
        const QList<LogLine> lines = linesOf(log);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).message, QStringLiteral("已关闭: kr-testhelper (PID %1)").arg(held.holder->processId()));
        QCOMPARE(lines.at(1).message, QStringLiteral("已关闭占用文件的进程句柄"));
        QCOMPARE(lines.at(1).level, Level::Info);
        QVERIFY(held.holder->waitForFinished(30000));
        const QList<QJsonObject> shutdowns = standin::calls(QStringLiteral("RmShutdown"));
        QCOMPARE(shutdowns.size(), 1);
        QCOMPARE(shutdowns.first().value(QStringLiteral("force")).toBool(), false);
        // Restarted after the shutdown, in the same session; the restarted holder is ended here.
        const QList<QJsonObject> restarts = standin::calls(QStringLiteral("RmRestart"));
        QCOMPARE(restarts.size(), 1);
        QCOMPARE(restarts.first().value(QStringLiteral("session")), shutdowns.first().value(QStringLiteral("session")));
        QCOMPARE(restarts.first().value(QStringLiteral("started")).toArray().size(), 1);
    }

    void closeHandlesSyncLeavesThemClosed()
    {
        SKIP_WITHOUT_RESTART_MANAGER_HOLDERS();
        HeldFile held;
        QVERIFY(held.holder);
        QCOMPARE(service().probeLockers({held.path}).processes.size(), 1);
        QVERIFY(service().closeHandlesSync().ok);
        QVERIFY(held.holder->waitForFinished(30000));
        QVERIFY(standin::calls(QStringLiteral("RmRestart")).isEmpty());
        QVERIFY(service().probeLockers({held.path}).processes.isEmpty());
    }

    // A failed restart is a warning after the close, which still counts as done.
    void aFailedRestartIsAWarning()
    {
        KR_REQUIRE_STANDIN();
        HeldFile held;
        QVERIFY(held.holder);
        QCOMPARE(service().probeLockers({held.path}).processes.size(), 1);
        standin::failNext("RmRestart", 352);
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::CloseOutcome outcome = service().closeHandles();
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.restartError, quint32(352));
        const QList<LogLine> lines = linesOf(log);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(1).message, QStringLiteral("已关闭占用文件的进程句柄"));
        QVERIFY2(lines.at(2).message.startsWith(QStringLiteral("RmRestart 未成功 (非致命): [0x00000160]")),
                 qPrintable(lines.at(2).message));
        QCOMPARE(lines.at(2).level, Level::Warning);
        QVERIFY(held.holder->waitForFinished(30000));
    }

    // A shutdown that fails on its way may have closed some holders already: the system is
    // asked to start them again all the same, and the close is reported as failed.
    void aFailedShutdownStillRestarts()
    {
        KR_REQUIRE_STANDIN();
        HeldFile held;
        QVERIFY(held.holder);
        QCOMPARE(service().probeLockers({held.path}).processes.size(), 1);
        standin::failNext("RmShutdown", ERROR_SEM_TIMEOUT);
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::CloseOutcome outcome = service().closeHandles();
        QVERIFY(!outcome.ok);
        QVERIFY(outcome.message.startsWith(QStringLiteral("RmShutdown 失败: ")));
        QVERIFY(outcome.restartTried);
        // Nothing was shut down here, so the stand-in's restart has nothing to start and says so.
        QCOMPARE(outcome.restartError, quint32(352)); // ERROR_FAIL_RESTART
        const QList<LogLine> lines = linesOf(log);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).message, outcome.message);
        QCOMPARE(lines.at(0).level, Level::Error);
        QVERIFY2(lines.at(1).message.startsWith(QStringLiteral("RmRestart 未成功 (非致命): ")),
                 qPrintable(lines.at(1).message));
        QCOMPARE(lines.at(1).level, Level::Warning);
        QVERIFY(held.holder->state() != QProcess::NotRunning);
        held.holder->kill();
        held.holder->waitForFinished(30000);
    }

    // The shell among the holders is told by its image, the Windows folder's explorer.exe.
    void shellsAmongTheHolders_data()
    {
        QTest::addColumn<QString>("imagePath");
        QTest::addColumn<bool>("shell");
        QTest::newRow("the shell") << QStringLiteral("C:\\Windows\\explorer.exe") << true;
        QTest::newRow("other case and separators") << QStringLiteral("c:/WINDOWS/Explorer.EXE") << true;
        QTest::newRow("same name elsewhere") << QStringLiteral("C:\\Users\\u\\Downloads\\explorer.exe") << false;
        QTest::newRow("name only") << QStringLiteral("explorer.exe") << false;
        QTest::newRow("image unknown") << QString() << false;
        QTest::newRow("another program") << QStringLiteral("C:\\Windows\\notepad.exe") << false;
    }
    void shellsAmongTheHolders()
    {
        QFETCH(QString, imagePath);
        QFETCH(bool, shell);
        ProcessInfo holder;
        holder.pid = 42;
        holder.imagePath = imagePath;
        ProcessInfo other;
        other.pid = 7;
        other.imagePath = QStringLiteral("C:\\Tools\\editor.exe");
        const QList<ProcessInfo> found =
            FileUnlockService::shellsAmong({other, holder}, QStringLiteral("C:/Windows/explorer.exe"));
        QCOMPARE(found.size(), shell ? 1 : 0);
        if (shell)
            QCOMPARE(found.first().pid, quint32(42));
        QVERIFY(FileUnlockService::shellsAmong({holder}, QString()).isEmpty());
    }

    // A holder that ignores the request keeps running and is named; the others close.
    void aHolderThatRefusesIsReportedNotForced_data()
    {
        QTest::addColumn<bool>("subset");
        QTest::newRow("whole session") << false;
        QTest::newRow("asked processes") << true;
    }
    void aHolderThatRefusesIsReportedNotForced()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(bool, subset);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("held.txt"));
        auto polite = startHolder(path);
        auto stubborn = startHolder(path, "hold-file-stubborn");
        QVERIFY(polite && stubborn);
        const ProbeResult probe = service().probeLockers({path});
        QCOMPARE(probe.processes.size(), 2);
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::CloseOutcome outcome =
            subset ? service().closeProcesses(probe.processes) : service().closeHandles();
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.closed.size(), 1);
        QCOMPARE(outcome.refused.size(), 1);
        QCOMPARE(outcome.refused.first().pid, static_cast<quint32>(stubborn->processId()));
        QCOMPARE(outcome.message, QStringLiteral("1 个进程拒绝关闭请求,未强制结束"));
        QVERIFY(polite->waitForFinished(30000));
        QCOMPARE(stubborn->state(), QProcess::Running);
        const QList<LogLine> lines = linesOf(log);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(1).message,
                 QStringLiteral("kr-testhelper (PID %1) 未响应关闭请求,未强制结束").arg(stubborn->processId()));
        QCOMPARE(lines.at(1).level, Level::Warning);
        QCOMPARE(lines.at(2).level, Level::Warning);
        stubborn->kill();
        stubborn->waitForFinished(30000);
    }

    // Only the processes asked are closed; another holder of the same file stays.
    void closeProcessesLeavesTheOthers()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("held.txt"));
        auto first = startHolder(path);
        auto second = startHolder(path);
        QVERIFY(first && second);
        const ProbeResult probe = service().probeLockers({path});
        QCOMPARE(probe.processes.size(), 2);
        ProcessInfo asked;
        for (const ProcessInfo &process : probe.processes) {
            if (process.pid == static_cast<quint32>(second->processId()))
                asked = process;
        }
        QVERIFY(asked.pid != 0);
        const FileUnlockService::CloseOutcome outcome = service().closeProcesses({asked});
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(first->state(), QProcess::Running);
        first->kill();
        first->waitForFinished(30000);
    }

    // A process named by a PID that now belongs to another start is not the one asked for.
    void closeProcessesOfAStaleIdentityClosesNothing()
    {
        KR_REQUIRE_STANDIN();
        HeldFile held;
        QVERIFY(held.holder);
        ProcessInfo stale = service().probeLockers({held.path}).processes.value(0);
        QVERIFY(stale.pid != 0);
        stale.startTime += 1;
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::CloseOutcome outcome = service().closeProcesses({stale});
        QVERIFY(outcome.closed.isEmpty());
        QCOMPARE(outcome.gone.size(), 1);
        QCOMPARE(
            linesOf(log).value(0).message,
            QStringLiteral("PID %1 已不是查询时显示的进程 (进程已退出或 PID 已被重用),未结束任何进程").arg(stale.pid));
        QVERIFY(!held.holder->waitForFinished(300));
        QCOMPARE(held.holder->state(), QProcess::Running);
    }

    void killByPid()
    {
        HeldFile held;
        QVERIFY(held.holder);
        const quint32 pid = static_cast<quint32>(held.holder->processId());
        QVERIFY(service().probeLockers({held.path}).ok);
        const OpResult result = service().killProcess(pid);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.message, QStringLiteral("已强制结束进程 PID %1").arg(pid));
        QVERIFY(held.holder->waitForFinished(30000));
    }

    void aShownPidThatNowNamesAnotherProcessIsRefused_data()
    {
        QTest::addColumn<bool>("otherStart");
        QTest::addColumn<bool>("otherImage");
        QTest::newRow("other start time") << true << false;
        QTest::newRow("other image") << false << true;
    }
    void aShownPidThatNowNamesAnotherProcessIsRefused()
    {
        SKIP_WITHOUT_RESTART_MANAGER_HOLDERS();
        QFETCH(bool, otherStart);
        QFETCH(bool, otherImage);
        HeldFile held;
        QVERIFY(held.holder);
        const ProbeResult probe = service().probeLockers({held.path});
        QCOMPARE(probe.processes.size(), 1);
        // What the page showed, as it would be if the PID had since gone to another process.
        ProcessInfo shown = probe.processes.first();
        if (otherStart)
            shown.startTime += 10000000;
        if (otherImage)
            shown.imagePath += QStringLiteral(".old");
        const OpResult result = service().killShownProcess(shown);
        QVERIFY(!result.ok);
        QVERIFY2(result.message.contains(QStringLiteral("已不是查询时显示的进程")), qPrintable(result.message));
        QVERIFY(!held.holder->waitForFinished(200));
        QVERIFY(service().killShownProcess(probe.processes.first()).ok);
        QVERIFY(held.holder->waitForFinished(30000));
    }

    void aShownProcessThatExitedIsReportedGone()
    {
        SKIP_WITHOUT_RESTART_MANAGER_HOLDERS();
        HeldFile held;
        QVERIFY(held.holder);
        const quint32 pid = static_cast<quint32>(held.holder->processId());
        QVERIFY(service().probeLockers({held.path}).ok);
        held.holder->kill();
        QVERIFY(held.holder->waitForFinished(30000));
        const OpResult result = service().killProcess(pid);
        QVERIFY(!result.ok);
        QCOMPARE(result.message,
                 QStringLiteral("PID %1 已不是查询时显示的进程 (进程已退出或 PID 已被重用),未结束任何进程").arg(pid));
    }

    void killProcessesReportsEachPidAndASummary()
    {
        QTemporaryDir dir;
        auto holder = startHolder(dir.filePath(QStringLiteral("a.txt")));
        QVERIFY(holder);
        const quint32 pid = static_cast<quint32>(holder->processId());
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        service().killProcesses({});
        QCOMPARE(log.size(), 0);
        service().killProcesses({kNoSuchPid, pid});
        const QList<LogLine> lines = linesOf(log);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0).level, Level::Warning);
        QVERIFY2(
            lines.at(0).message.startsWith(QStringLiteral("PID %1 OpenProcess 失败 ([0x00000057] ").arg(kNoSuchPid)),
            qPrintable(lines.at(0).message));
        QVERIFY(lines.at(0).message.endsWith(QStringLiteral("),可能需要管理员权限")));
        QCOMPARE(lines.at(1).message, QStringLiteral("已强制结束进程 PID %1").arg(pid));
        QCOMPARE(lines.at(1).level, Level::Info);
        QCOMPARE(lines.at(2).message, QStringLiteral("批量杀进程完成:成功 1 / 失败 1"));
        QCOMPARE(lines.at(2).level, Level::Warning);
        QVERIFY(holder->waitForFinished(30000));
    }

    // Ending a process the system cannot run without stops Windows at once. Whatever page or
    // tool asks, such a process stays: one the system marks critical, and the system processes
    // by their path in the system folder. The same name elsewhere is an ordinary program.
    void criticalProcessesAreNeverEnded_data()
    {
        QTest::addColumn<QString>("program"); // on the simulated drive; empty: the test helper
        QTest::addColumn<bool>("critical");
        QTest::addColumn<QString>("refusal"); // how the refusal begins and ends; empty: ended
        const QString marked = QStringLiteral("系统将它标记为关键进程, 结束它会使 Windows 立即蓝屏停止运行, "
                                              "未保存的工作都会丢失");
        const QString system = QStringLiteral("它是 Windows 运行所必需的系统进程, 结束它会使 Windows "
                                              "立即蓝屏停止运行, 未保存的工作都会丢失");
        QTest::newRow("marked critical") << QString() << true << marked;
        QTest::newRow("security authority") << "C:\\Windows\\System32\\lsass.exe" << false << system;
        QTest::newRow("logon process") << "C:\\Windows\\System32\\winlogon.exe" << false << system;
        QTest::newRow("the name elsewhere") << "C:\\Users\\Public\\lsass.exe" << false << QString();
        QTest::newRow("ordinary system program") << "C:\\Windows\\System32\\notepad.exe" << false << QString();
    }

    void criticalProcessesAreNeverEnded()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, program);
        QFETCH(bool, critical);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        std::unique_ptr<QProcess> process;
        if (program.isEmpty()) {
            process = startHolder(dir.filePath(QStringLiteral("held.txt")));
        } else {
            // The recording program under that name, running until it is ended.
            const QString path = standin::hostPath(program);
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile::remove(path);
            QVERIFY(QFile::copy(standin::recorderProgram(), path));
            standin::ProgramAnswer lingering;
            lingering.delayMs = 120000;
            const QString name = program.section(QLatin1Char('\\'), -1).toLower();
            standin::setProgramAnswer(name, lingering);
            process = std::make_unique<QProcess>();
            process->start(path, {});
            QVERIFY(process->waitForStarted(-1));
            // Its own record of its start, however long that takes on a loaded machine.
            QTRY_COMPARE_WITH_TIMEOUT(standin::calls(QStringLiteral("program")).size(), 1, 240000);
        }
        QVERIFY(process);
        const auto pid = static_cast<quint32>(process->processId());
        standin::setProcessCritical(pid, critical);
        const auto notCritical = qScopeGuard([pid] { standin::setProcessCritical(pid, false); });

        ProcessInfo shown;
        shown.pid = pid;
        for (const OpResult &result : {service().killShownProcess(shown), service().killProcess(pid)}) {
            if (refusal.isEmpty()) {
                QVERIFY2(result.ok, qPrintable(result.message));
                break;
            }
            QVERIFY(!result.ok);
            QVERIFY2(result.message.startsWith(QStringLiteral("拒绝结束系统关键进程 ")), qPrintable(result.message));
            QVERIFY2(result.message.endsWith(QStringLiteral("(PID %1): ").arg(pid) + refusal),
                     qPrintable(result.message));
        }
        if (refusal.isEmpty()) {
            QVERIFY(process->waitForFinished(30000));
        } else {
            QVERIFY(standin::calls(QStringLiteral("TerminateProcess")).isEmpty());
            QCOMPARE(process->state(), QProcess::Running);
            process->kill();
            QVERIFY(process->waitForFinished(30000));
        }
    }

    // Nothing is lost when the program may not mark (here: it is not elevated): a held file
    // stays where it is, and a file to be moved first is not moved, for the folder it would be
    // moved into is written to the administrators' journal before anything goes there.
    void deleteOnRebootIsDeniedWithoutElevation_data()
    {
        QTest::addColumn<bool>("userFolder");
        QTest::newRow("held, marked where it is") << false;
        QTest::newRow("moved first") << true;
    }
    void deleteOnRebootIsDeniedWithoutElevation()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(bool, userFolder);
        standin::setElevated(false);
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        QCOMPARE(service().scheduleDeleteOnReboot({}).failed, 0);
        QCOMPARE(log.size(), 0);
        QTemporaryDir dir;
        const QString home = userFolder ? dir.filePath(QStringLiteral("user")) : dir.path();
        if (userFolder)
            QVERIFY(makeUserFolder(home));
        else
            REQUIRE_NO_ONE_ELSE_ON_THE_PATH(home);
        const QString path = home + QStringLiteral("/locked.dll");
        QVERIFY(writeFile(path, "code"));
        if (!userFolder)
            standin::holdWithoutDeleteSharing(path, true);
        const auto release = qScopeGuard([&] { standin::holdWithoutDeleteSharing(path, false); });
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({path});
        QCOMPARE(outcome.failed, 1);
        QCOMPARE(outcome.succeeded, 0);
        QVERIFY(outcome.moved.isEmpty());
        QStringList messages = messagesOf(log);
        if (!userFolder) {
            QVERIFY2(messages.value(0).startsWith(
                         QStringLiteral("“\u2068%1\u2069” 正被其他程序占用, 现在无法删除").arg(path)),
                     qPrintable(messages.value(0)));
            messages.removeFirst();
        }
        QCOMPARE(messages,
                 (QStringList{
                     QStringLiteral("无法标记重启后删除 “\u2068%1\u2069”: [0x00000005] Access is denied.").arg(path),
                     QStringLiteral("删除完成:成功 0 / 失败 1")}));
        QCOMPARE(linesOf(log).last().level, Level::Warning);
        QCOMPARE(contentOf(path), QByteArray("code"));
        QVERIFY(pendingDeletions().isEmpty());
        QVERIFY(stagedBatches().isEmpty());
    }

    // What no program holds goes at once, from where it is when nobody else can change any step
    // of its path, else after one move into the administrators' folder; nothing is left marked
    // but that folder. Either way the log names each item by the path the user knows.
    // A synced folder's placeholders and a compressed file carry reparse points that name no other
    // entry: they go as any folder and file.
    void deleteOnRebootTakesAFolderAndAFile_data()
    {
        QTest::addColumn<bool>("userFolder");
        QTest::addColumn<bool>("placeholders"); // the folder synced, the file compressed
        QTest::newRow("where it is") << false << false;
        QTest::newRow("moved first") << true << false;
        QTest::newRow("where it is, a synced folder and a compressed file") << false << true;
        QTest::newRow("moved first, a synced folder and a compressed file") << true << true;
    }
    void deleteOnRebootTakesAFolderAndAFile()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(bool, userFolder);
        QFETCH(bool, placeholders);
        QTemporaryDir dir;
        const QString home = userFolder ? dir.filePath(QStringLiteral("user")) : dir.path();
        if (userFolder)
            QVERIFY(makeUserFolder(home));
        else
            REQUIRE_NO_ONE_ELSE_ON_THE_PATH(home);
        const QString folder = home + QStringLiteral("/doomed");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
        QVERIFY(writeFile(folder + QStringLiteral("/a.txt"), "a"));
        QVERIFY(writeFile(folder + QStringLiteral("/sub/b.txt"), "b"));
        const QString loose = home + QStringLiteral("/loose.txt");
        QVERIFY(writeFile(loose, "loose"));
        if (placeholders) {
            QVERIFY(standin::makeCloudFolder(folder));
            QVERIFY(standin::setReparseTag(loose, IO_REPARSE_TAG_WOF));
        }

        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({folder, loose});
        QCOMPARE(outcome.succeeded, 5);
        QCOMPARE(outcome.failed, 0);
        QVERIFY(outcome.held.isEmpty());
        QCOMPARE(outcome.moved, (QStringList{folder, loose}));
        const QString movedIn = QStringLiteral("“\u2068%1\u2069” 已移入本程序仅管理员可写的待删除文件夹");
        QStringList expected;
        if (userFolder)
            expected << movedIn.arg(folder);
        expected << QStringLiteral("没有程序占用, 已立即删除文件夹 “\u2068%1\u2069” 及其中 2 个文件、1 个子文件夹")
                        .arg(folder);
        if (userFolder)
            expected << movedIn.arg(loose);
        expected << QStringLiteral("没有程序占用, 已立即删除: “\u2068%1\u2069”").arg(loose)
                 << QStringLiteral("删除完成:成功 5 / 失败 0 (立即删除 5 项)");
        QCOMPARE(messagesOf(log), expected);
        QCOMPARE(linesOf(log).last().level, Level::Info);
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(!QFileInfo::exists(loose));
        // Nothing waits for the restart (a mark would tell installers that one is due).
        QVERIFY(pendingDeletions().isEmpty());
        QVERIFY(stagedBatches().isEmpty());
    }

    // A folder marked for deletion at the next start belongs to a program of the user, which
    // may rename it (or the folder it is in) afterwards and put a link to a system folder in
    // its place: the deletion at boot (by the system, which follows links) must still take only
    // what was marked.
    void deleteOnRebootIsImmuneToALaterSwap_data()
    {
        QTest::addColumn<bool>("swapParent");
        QTest::newRow("the folder swapped") << false;
        QTest::newRow("the folder it is in swapped") << true;
    }
    void deleteOnRebootIsImmuneToALaterSwap()
    {
        KR_REQUIRE_STANDIN();
        KR_REQUIRE_SYMLINKS();
        QFETCH(bool, swapParent);
        QTemporaryDir dir;
        const QString user = dir.filePath(QStringLiteral("user"));
        QVERIFY(makeUserFolder(user + QStringLiteral("/app")));
        const QString folder = user + QStringLiteral("/app/cache");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(folder + QStringLiteral("/a.bin"), "user"));
        QVERIFY(writeFile(folder + QStringLiteral("/b.bin"), "user"));
        const QString system = dir.filePath(QStringLiteral("System32"));
        const QString victim = system + QStringLiteral("/important");
        QVERIFY(QDir().mkpath(victim + QStringLiteral("/cache")));
        for (const QString &name : {QStringLiteral("/a.bin"), QStringLiteral("/b.bin"), QStringLiteral("/cache/a.bin")})
            QVERIFY(writeFile(victim + name, "system"));
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        service().scheduleDeleteOnReboot({folder});
        QCOMPARE(messagesOf(log).last(), QStringLiteral("删除完成:成功 3 / 失败 0 (立即删除 3 项)"));

        // The user's program swaps the folder (or the one above it) for a link to the system's.
        const QString swapped = swapParent ? user + QStringLiteral("/app") : folder;
        if (QFileInfo::exists(swapped))
            QVERIFY(QDir().rename(swapped, swapped + QStringLiteral(".old")));
        QVERIFY(QFile::link(swapParent ? victim : victim + QStringLiteral("/cache"), swapped));

        rebootSimulatedMachine();
        for (const QString &name : {QStringLiteral("/a.bin"), QStringLiteral("/b.bin"), QStringLiteral("/cache/a.bin")})
            QCOMPARE(contentOf(victim + name), QByteArray("system"));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral(".old/a.bin")));
        QVERIFY(!QFileInfo::exists(user + QStringLiteral("/app.old/cache/a.bin")));
    }

    // Another user's program (the user at the desktop, who owns the folder) swaps the folder
    // that holds the item, or the one above it, for a link to a system folder holding an entry
    // of the same name, in a loop, from a process of its own, while the item is deleted now or,
    // a running program's file, marked for the restart: the system's entry is never deleted nor
    // marked, nothing of the batch lands in the system's folder, and what is marked lies in the
    // administrators' folder. With nobody swapping, the user's file goes as asked.
    void anotherUsersSwapNeverLeadsTheDeleteElsewhere_data()
    {
        QTest::addColumn<bool>("swapParent");
        QTest::addColumn<bool>("running"); // a running program's file, which waits for the restart
        QTest::newRow("its folder swapped, deleted now") << false << false;
        QTest::newRow("the folder above swapped, deleted now") << true << false;
        QTest::newRow("its folder swapped, marked for the restart") << false << true;
        QTest::newRow("the folder above swapped, marked for the restart") << true << true;
    }
    void anotherUsersSwapNeverLeadsTheDeleteElsewhere()
    {
        KR_REQUIRE_STANDIN();
#ifdef KR_HAVE_STANDIN
        QFETCH(bool, swapParent);
        QFETCH(bool, running);
        QTemporaryDir dir;
        const QString app = dir.filePath(QStringLiteral("user/app"));
        const QString cache = app + QStringLiteral("/cache");
        QVERIFY(makeUserFolder(app) && makeUserFolder(cache));
        const QString name = QStringLiteral("victim.bin");
        const QString item = cache + QLatin1Char('/') + name;
        const QString system = standin::hostPath(QStringLiteral("C:\\Windows\\System32\\kr-race"));
        QVERIFY(QDir().mkpath(system + QStringLiteral("/cache")));
        const QString protectedFile = system + QStringLiteral("/cache/") + name;
        QVERIFY(writeFile(protectedFile, "system"));
        const auto removeSystem = qScopeGuard([&] { QDir(system).removeRecursively(); });
        const QMap<QString, QByteArray> systemBefore = treeOf(system);
        // The user's folder itself, wherever its name points meanwhile; for another process too.
        const int held = ::open(QFile::encodeName(cache).constData(), O_DIRECTORY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto closeHeld = qScopeGuard([held] { ::close(held); });
        const QString real = QStringLiteral("/proc/%1/fd/%2/").arg(QCoreApplication::applicationPid()).arg(held) + name;

        krtest::FolderSwapper swapper;
        int marks = 0;
        // One request for the user's file, made anew where it went; true when it is gone.
        const auto deleteOnce = [&](const QString &round) {
            if (!QFileInfo::exists(real) && !writeFile(real, "user"))
                return false;
            std::unique_ptr<OtherProgramHold> image;
            if (running) {
                image = std::make_unique<OtherProgramHold>(real, QStringLiteral("--running"));
                if (!image->isHeld())
                    return false;
            }
            QSignalSpy log(&service(), &FileUnlockService::operationLog);
            const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({item});
            const QString context = round + QLatin1String(": ") + messagesOf(log).join(QLatin1Char('\n'));
            const bool gone = !QFileInfo::exists(real);
            [&] {
                QCOMPARE(contentOf(protectedFile), QByteArray("system"));
                QVERIFY2(treeOf(system) == systemBefore, qPrintable(context));
                const QStringList marked = pendingDeletions();
                for (const QString &mark : marked)
                    QVERIFY2(inPendingFolder(mark), qPrintable(context + QLatin1String("\nmarked: ") + mark));
                for (const QString &folder : journalValue(L"Folders"))
                    QVERIFY2(folder.startsWith(pendingBase()), qPrintable(context + QLatin1String("\n") + folder));
                QCOMPARE(outcome.succeeded + outcome.failed, 1);
                // Gone from the user's folder exactly when the request came to something.
                QVERIFY2(gone == (outcome.succeeded == 1), qPrintable(context));
                if (running && gone) {
                    QVERIFY2(marked.size() > marks, qPrintable(context));
                    marks = int(marked.size());
                }
            }();
            return gone;
        };

        // Nobody swapping: the user's file goes, now or at the restart.
        QVERIFY(deleteOnce(QStringLiteral("unattacked")));
        if (QTest::currentTestFailed())
            return;

        QString skip;
        if (!swapper.start({{ swapParent ? app : cache,
                              swapParent ? system : system + QStringLiteral("/cache") }},
                           dir.path(), &skip))
            QSKIP(qPrintable(skip));
        // Enough requests that swaps land while one is under way, bounded by a count.
        constexpr int kEnough = 40;
        const auto [landed, gone, refused] = requestUnderAttack(
            [&swapper] { return swapper.changesSoFar(); }, deleteOnce,
            [](const AttackedRounds &so) { return so.landed >= kEnough && so.gone + so.refused >= kEnough; });
        if (QTest::currentTestFailed())
            return;
        const qint64 swaps = swapper.stop();
        qInfo("%lld swaps; %d of %d requests had a swap land while under way; %d deleted the user's file, %d were "
              "refused",
              static_cast<long long>(swaps), landed, gone + refused, gone, refused);
        QVERIFY(swaps > 0);
        QVERIFY(landed > 0);
        QCOMPARE(treeOf(system), systemBefore);
        QCOMPARE(contentOf(protectedFile), QByteArray("system"));
#endif
    }

    // A program of the user opens its folder (and a folder inside) before the mark and keeps
    // them open: a handle outlives a move, and through it the program can put a link to a
    // system folder inside, where the system would follow it at boot. No marked path goes
    // through a moved folder, so that reaches nothing, also where the emptied folder could not
    // be deleted and stays in the administrators' folder.
    void deleteOnRebootReachesNothingThroughAFolderOpenedBefore_data()
    {
        QTest::addColumn<bool>("emptiedFoldersStay");
        QTest::newRow("emptied folders deleted") << false;
        QTest::newRow("emptied folders stay") << true;
    }
    void deleteOnRebootReachesNothingThroughAFolderOpenedBefore()
    {
        KR_REQUIRE_STANDIN();
        KR_REQUIRE_SYMLINKS();
#ifdef KR_HAVE_STANDIN
        QFETCH(bool, emptiedFoldersStay);
        QTemporaryDir dir;
        const QString user = dir.filePath(QStringLiteral("user"));
        QVERIFY(makeUserFolder(user));
        const QString victim = dir.filePath(QStringLiteral("System32/important2"));
        QVERIFY(QDir().mkpath(victim));
        QVERIFY(writeFile(victim + QStringLiteral("/victim2.dll"), "system"));
        QVERIFY(writeFile(victim + QStringLiteral("/keepname.dll"), "system"));
        const QString app = user + QStringLiteral("/badapp2");
        QVERIFY(QDir().mkpath(app + QStringLiteral("/sub")));
        QVERIFY(writeFile(app + QStringLiteral("/app.dll"), "user"));
        QVERIFY(writeFile(app + QStringLiteral("/sub/victim2.dll"), "user"));
        QVERIFY(writeFile(app + QStringLiteral("/sub/keepname.dll"), "user"));
        const int appFolder = ::open(QFile::encodeName(app).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int subFolder =
            ::open(QFile::encodeName(app + QStringLiteral("/sub")).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(appFolder >= 0 && subFolder >= 0);
        const auto closeThem = qScopeGuard([&] {
            ::close(appFolder);
            ::close(subFolder);
        });
        // Both folders refuse their deletion once emptied. Counted among all the handle calls the
        // fault would move with the length of the path: below a deep one the walk moves the inner
        // folder up on its own first, one call more.
        if (emptiedFoldersStay)
            standin::failNextOnThisThread("SetFileInformationByHandle/DeleteFolder", ERROR_DIR_NOT_EMPTY, 2);

        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({app});
        QCOMPARE(outcome.succeeded, emptiedFoldersStay ? 3 : 5);
        QVERIFY(!QFileInfo::exists(app));
        if (emptiedFoldersStay)
            QVERIFY(messagesOf(log).contains(QStringLiteral("无法删除 “\u2068%1\u2069” ([0x00000091] The directory is "
                                                            "not empty.), 它留在本程序的待删除文件夹中, "
                                                            "未标记")
                                                 .arg(app)));

        // Through the handles opened before: "sub" swapped for a link to the system's folder,
        // and a link planted in the moved sub-folder. Where the folders are gone, that fails.
        ::renameat(appFolder, "sub", appFolder, "sub.old");
        const QByteArray target = QFile::encodeName(victim);
        const bool planted = ::symlinkat(target.constData(), appFolder, "sub") == 0;
        ::symlinkat(target.constData(), subFolder, "inner");
        QCOMPARE(planted, emptiedFoldersStay);
        for (const QString &path : pendingDeletions())
            QVERIFY2(inPendingFolder(path), qPrintable(path));

        rebootSimulatedMachine();
        QCOMPARE(contentOf(victim + QStringLiteral("/victim2.dll")), QByteArray("system"));
        QCOMPARE(contentOf(victim + QStringLiteral("/keepname.dll")), QByteArray("system"));
        // What the user's folder held is gone.
        QDirIterator left(pendingBase(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        QVERIFY2(!left.hasNext(), qPrintable(left.hasNext() ? left.next() : QString()));

        // The next start of the program finds the folders left unmarked, says so (the run was not
        // cut short: it said then what stayed), and takes them, the planted links as links.
        log.clear();
        service().finishInterruptedDeletes();
        QCOMPARE(contentOf(victim + QStringLiteral("/victim2.dll")), QByteArray("system"));
        QCOMPARE(contentOf(victim + QStringLiteral("/keepname.dll")), QByteArray("system"));
        if (emptiedFoldersStay) {
            QVERIFY2(messagesOf(log).value(0).startsWith(QStringLiteral("本程序的待删除文件夹 ")),
                     qPrintable(messagesOf(log).join(QLatin1Char('\n'))));
            const QStringList links = messagesOf(log).filter(
                QRegularExpression(QStringLiteral("^已删除链接 \\(只删除链接本身\\): “\u2068.*badapp2/sub\u2069”$")));
            QCOMPARE(links.size(), 1);
        } else {
            QVERIFY(log.isEmpty());
        }
        QVERIFY(stagedBatches().isEmpty());
#endif
    }

    // Nothing below a link or junction inside a marked folder is marked, and a link inside
    // sends the folder to the administrators' folder even from a place nobody else can change:
    // the link itself is deleted at once, never what it leads to.
    void deleteOnRebootNeverDescendsIntoALink_data()
    {
        QTest::addColumn<bool>("userFolder");
        QTest::newRow("in a folder nobody else can change") << false;
        QTest::newRow("in the user's folder") << true;
    }
    void deleteOnRebootNeverDescendsIntoALink()
    {
        KR_REQUIRE_STANDIN();
        KR_REQUIRE_SYMLINKS();
        QFETCH(bool, userFolder);
        QTemporaryDir dir;
        const QString home = userFolder ? dir.filePath(QStringLiteral("user")) : dir.path();
        if (userFolder)
            QVERIFY(makeUserFolder(home));
        else
            REQUIRE_NO_ONE_ELSE_ON_THE_PATH(home);
        const QString folder = home + QStringLiteral("/cache");
        const QString victim = dir.filePath(QStringLiteral("victim"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(victim));
        QVERIFY(writeFile(victim + QStringLiteral("/keep.txt"), "keep"));
        QVERIFY(QFile::link(victim, folder + QStringLiteral("/link")));
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        service().scheduleDeleteOnReboot({folder});
        const QStringList messages = messagesOf(log);
        QVERIFY2(messages.contains(
                     QStringLiteral("没有程序占用, 已立即删除文件夹 “\u2068%1\u2069” 及其中 0 个文件、0 个子文件夹")
                         .arg(folder)),
                 qPrintable(messages.join(QLatin1Char('\n'))));
        QVERIFY(messages.contains(QStringLiteral("已删除链接 (只删除链接本身): “\u2068%1/link\u2069”").arg(folder)));
        QCOMPARE(messages.last(), QStringLiteral("删除完成:成功 2 / 失败 0 (立即删除 2 项)"));
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(contentOf(victim + QStringLiteral("/keep.txt")), QByteArray("keep"));
        rebootSimulatedMachine();
        QCOMPARE(contentOf(victim + QStringLiteral("/keep.txt")), QByteArray("keep"));
    }

    // A link on the way to the item at the moment of the move: nothing moves.
    void deleteOnRebootRefusesALinkOnTheWay()
    {
        KR_REQUIRE_STANDIN();
        KR_REQUIRE_SYMLINKS();
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("real"));
        QVERIFY(QDir().mkpath(real));
        QVERIFY(QFile(real + QStringLiteral("/x.dll")).open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(real, dir.filePath(QStringLiteral("via"))));
        const QString path = dir.filePath(QStringLiteral("via/x.dll"));
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        service().scheduleDeleteOnReboot({path});
        const QList<LogLine> lines = linesOf(log);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).message,
                 QStringLiteral("无法标记重启后删除 “\u2068%1\u2069”: 路径中的 “\u2068%2\u2069” 是符号链接或重解析点, "
                                "为安全起见未移动")
                     .arg(path, dir.filePath(QStringLiteral("via"))));
        QVERIFY(QFileInfo(real + QStringLiteral("/x.dll")).isFile());
    }

    // A file another program holds open without delete sharing cannot be moved. Where nobody
    // else can change its path it is marked where it is, and the log says it is held; in the
    // user's folder it stays, unmarked, and the refusal names the holder and what frees it.
    void aHeldFileIsMarkedOnlyWhereItsPathIsSafe_data()
    {
        QTest::addColumn<QString>("place"); // "admin", "user", or "inside": in a folder in the user's
        QTest::newRow("administrators' folder") << "admin";
        QTest::newRow("user's folder") << "user";
        QTest::newRow("in a folder in the user's folder") << "inside";
    }
    void aHeldFileIsMarkedOnlyWhereItsPathIsSafe()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, place);
        QTemporaryDir dir;
        const QString user = dir.filePath(QStringLiteral("user"));
        QString item;
        QString path;
        if (place == QLatin1String("admin")) {
            REQUIRE_NO_ONE_ELSE_ON_THE_PATH(dir.path());
            item = path = dir.filePath(QStringLiteral("held.dll"));
        } else {
            QVERIFY(makeUserFolder(user));
            item = path = user + QStringLiteral("/held.dll");
            if (place == QLatin1String("inside")) {
                item = user + QStringLiteral("/app");
                path = item + QStringLiteral("/data/held.dll");
                QVERIFY(QDir().mkpath(item + QStringLiteral("/data")));
                QVERIFY(writeFile(item + QStringLiteral("/a.txt"), "a"));
            }
        }
        const auto holder = startHolder(path);
        QVERIFY(holder);
        standin::holdWithoutDeleteSharing(path, true);
        const auto release = qScopeGuard([&] {
            standin::holdWithoutDeleteSharing(path, false);
            holder->kill();
            holder->waitForFinished(30000);
        });
        const QString holders = QStringLiteral("正被 kr-testhelper (PID %1) 占用").arg(holder->processId());

        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({item});
        const QStringList messages = messagesOf(log);
        QCOMPARE(messages.size(), place == QLatin1String("admin") ? 3 : 2);
        if (place == QLatin1String("admin")) {
            QCOMPARE(
                messages.at(0),
                QStringLiteral(
                    "“\u2068%1\u2069” %2, 现在无法删除; 它的路径只有管理员能改动, 在原处标记, 系统下次启动时删除它")
                    .arg(path, holders));
            QCOMPARE(messages.at(1), QStringLiteral("已标记重启后删除: “\u2068%1\u2069”").arg(path));
            QVERIFY(outcome.held.isEmpty());
            QCOMPARE(pendingDeletions(), QStringList{path});
        } else {
            const QString what = place == QLatin1String("user") ? QStringLiteral("它")
                                                                : QStringLiteral("其中的 “\u2068%1\u2069” ").arg(path);
            // The first folder on the way that others can change: the user's folder, or one
            // above it where the test runs below a folder everyone writes to (/tmp).
            const QString unsafe = someoneElseOnThePath(user);
            const qsizetype colon = unsafe.indexOf(QStringLiteral(": "));
            QVERIFY2(colon > 0, qPrintable(unsafe));
            QCOMPARE(
                messages.at(0),
                QStringLiteral("无法标记重启后删除 “\u2068%1\u2069”: %2%3, 不能移入仅管理员可写的待删除文件夹; "
                               "而路径上的 “\u2068%4\u2069” "
                               "普通用户的程序也能改动 (%5), 在原处标记不安全: 重启时系统按这个路径删除, 在那之前路径"
                               "可能被换成指向系统文件的链接。请先用「关闭句柄(友好)」或「结束进程(强制)」让占用的程序"
                               "退出, 之后就可以直接删除")
                    .arg(item, what, holders, unsafe.left(colon), unsafe.mid(colon + 2)));
            QCOMPARE(outcome.held, QStringList{item});
            QVERIFY(pendingDeletions().isEmpty());
            if (place == QLatin1String("inside"))
                QCOMPARE(contentOf(item + QStringLiteral("/a.txt")), QByteArray("a"));
        }
        QVERIFY(QFileInfo(path).isFile());
        QVERIFY(messages.last().contains(QStringLiteral("删除完成:成功 ")));
    }

    // Every user may add files and folders to C:\\ProgramData and to the folders that inherit from
    // it. Adding a name to a folder on the way changes no step of a path, so a held file in a
    // vendor's folder there that only the administrators can change is marked where it is. One in
    // a folder users may add files to is not: once its holder deletes it, the emptied folder could
    // be made a junction where it is. Held without delete sharing it cannot be moved either, and
    // is refused, as one in a folder users may change. The steps are judged on the descriptors
    // Windows reports (written as text) for a folder of this host standing for ProgramData.
    void aHeldFileUnderProgramDataIsMarkedWhereItsVendorFolderIsSafe_data()
    {
        QTest::addColumn<QString>("vendor");    // the vendor folder's descriptor
        QTest::addColumn<QString>("refusedBy"); // empty: marked where it is
        QTest::newRow("administrators-only vendor folder")
            << "O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)" << QString();
        QTest::newRow("inheriting from ProgramData: users may add files")
            << "O:BAG:SYD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;GA;;;CO)(A;OICIID;0x1200a9;;;BU)"
               "(A;CIID;0x100116;;;BU)"
            << "Users 可以往其中放入文件";
        QTest::newRow("users may set its attributes") << "O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x100;;;BU)"
                                                      << "Users 可以改写它的属性";
        QTest::newRow("users may modify") << "O:BAG:SYD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1301bf;;;BU)"
                                          << "Users 可以删除、重命名或接管它";
    }
    void aHeldFileUnderProgramDataIsMarkedWhereItsVendorFolderIsSafe()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, vendor);
        QFETCH(QString, refusedBy);
        QTemporaryDir dir;
        const QString programData = dir.filePath(QStringLiteral("ProgramData"));
        const QString vendorFolder = programData + QStringLiteral("/Lumen");
        const QString path = vendorFolder + QStringLiteral("/service.log");
        QVERIFY(QDir().mkpath(vendorFolder));
        QVERIFY(writeFile(path, "log"));
        const QMap<QString, QString> descriptors{
            {programData, QStringLiteral("O:SYG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)"
                                         "(A;OICI;0x1200a9;;;BU)(A;CI;0x100116;;;BU)")},
            {vendorFolder, vendor},
            {path, QStringLiteral("O:BAG:SYD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)")},
        };
        service().setRemoverCheck([&descriptors, &path](const QString &step, platform::PathStep kind) {
            return platform::descriptorChanger(
                descriptors.value(step, QStringLiteral("O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)")),
                platform::PathUse::DeleteAtRestart, kind, step != path);
        });
        const auto holder = startHolder(path);
        QVERIFY(holder);
        standin::holdWithoutDeleteSharing(path, true);
        const auto release = qScopeGuard([&] {
            standin::holdWithoutDeleteSharing(path, false);
            holder->kill();
            holder->waitForFinished(30000);
        });
        const QString holders = QStringLiteral("正被 kr-testhelper (PID %1) 占用").arg(holder->processId());

        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({path});
        const QStringList messages = messagesOf(log);
        if (refusedBy.isEmpty()) {
            QCOMPARE(
                messages.value(0),
                QStringLiteral(
                    "“\u2068%1\u2069” %2, 现在无法删除; 它的路径只有管理员能改动, 在原处标记, 系统下次启动时删除它")
                    .arg(path, holders));
            QCOMPARE(pendingDeletions(), QStringList{path});
            QVERIFY(outcome.held.isEmpty());
        } else {
            QVERIFY2(
                messages.value(0).contains(QStringLiteral("而路径上的 “\u2068%1\u2069” 普通用户的程序也能改动 (%2)")
                                               .arg(QDir::toNativeSeparators(vendorFolder), refusedBy)),
                qPrintable(messages.value(0)));
            QCOMPARE(outcome.held, QStringList{path});
            QVERIFY(pendingDeletions().isEmpty());
        }
        QCOMPARE(contentOf(path), QByteArray("log"));
    }

    // A step that fails before anything is deleted refuses the item and leaves it where it was,
    // as it was, with nothing of it marked.
    void aStepThatFailsLeavesTheItemAsItWas_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("the folder's own move") << "SetFileInformationByHandle" << 0
                                               << "无法移入仅管理员可写的待删除文件夹: [0x00000005] Access is denied.";
        // The journal of the administrators' folders is written before anything moves.
        QTest::newRow("the journal") << "RegSetValueExW" << 0 << "[0x00000005] Access is denied.";
    }
    void aStepThatFailsLeavesTheItemAsItWas()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, function);
        QFETCH(int, after);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QString user = dir.filePath(QStringLiteral("user"));
        QVERIFY(makeUserFolder(user));
        const QString app = user + QStringLiteral("/app");
        QVERIFY(QDir().mkpath(app + QStringLiteral("/sub")));
        QVERIFY(writeFile(app + QStringLiteral("/a.txt"), "a"));
        QVERIFY(writeFile(app + QStringLiteral("/b.txt"), "b"));
        QVERIFY(writeFile(app + QStringLiteral("/sub/c.txt"), "c"));
        const QMap<QString, QByteArray> before = treeOf(app);
        standin::failNext(function.toLatin1().constData(), ERROR_ACCESS_DENIED, 1, after);

        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({app});
        QCOMPARE(outcome.failed, 1);
        QCOMPARE(outcome.succeeded, 0);
        QCOMPARE(messagesOf(log),
                 (QStringList{QStringLiteral("无法标记重启后删除 “\u2068%1\u2069”: %2").arg(app, refusal),
                              QStringLiteral("删除完成:成功 0 / 失败 1")}));
        QCOMPARE(treeOf(app), before);
        for (const QString &path : pendingDeletions())
            QVERIFY2(inPendingFolder(path), qPrintable(path));
        rebootSimulatedMachine();
        QCOMPARE(treeOf(app), before);
    }

    // What cannot go at once (here a running program's file) waits for the restart on its own,
    // directly in the administrators' folder; the rest goes now, and the folder that held it as
    // soon as it is empty.
    void whatCannotGoNowWaitsAloneForTheRestart()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir dir;
        const QString user = dir.filePath(QStringLiteral("user"));
        QVERIFY(makeUserFolder(user));
        const QString app = user + QStringLiteral("/repo");
        QVERIFY(QDir().mkpath(app + QStringLiteral("/objects/ab")));
        QVERIFY(writeFile(app + QStringLiteral("/config"), "c"));
        const QString stubborn = app + QStringLiteral("/objects/ab/cdef");
        QVERIFY(writeFile(stubborn, "object"));
        OtherProgramHold running(stubborn, QStringLiteral("--running"));
        QVERIFY(running.isHeld());

        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({app});
        QCOMPARE(outcome.failed, 0);
        QCOMPARE(outcome.succeeded, 5);
        QCOMPARE(outcome.moved, QStringList{app});
        QCOMPARE(
            messagesOf(log),
            (QStringList{
                QStringLiteral("“\u2068%1\u2069” 已移入本程序仅管理员可写的待删除文件夹").arg(app),
                QStringLiteral("已标记重启后删除: “\u2068%1/objects/ab/cdef\u2069”").arg(app),
                QStringLiteral("文件夹 “\u2068%1\u2069”: 已立即删除 1 个文件、3 个文件夹, 1 项在系统下次启动时删除")
                    .arg(app),
                QStringLiteral("延迟删除完成:成功 5 / 失败 0 (立即删除 4 项, 系统下次重启时删除 1 项)")}));
        QVERIFY(!QFileInfo::exists(app));
        // The file and, after it, its folder: both in the administrators' folder.
        const QStringList pending = pendingDeletions();
        QVERIFY2(pending.size() >= 2, qPrintable(pending.join(QLatin1Char('\n'))));
        for (const QString &path : pending)
            QVERIFY2(inPendingFolder(path), qPrintable(path));
        QVERIFY(pending.at(pending.size() - 2).endsWith(QStringLiteral("-cdef")));
        QVERIFY(running.letGo());
        rebootSimulatedMachine();
        QVERIFY(stagedBatches().isEmpty());
    }

    // Paths of 300 characters, as a dependency folder in a deep project reaches: every open,
    // deletion and mark takes them (on Windows in their "\\?\" form; a program that is not
    // long-path aware gets no plain path of MAX_PATH characters or more through), nothing stays in
    // the administrators' folder, and the log shows them shortened in the middle.
    void aFolderOfLongPathsGoes_data()
    {
        QTest::addColumn<bool>("userFolder");
        QTest::newRow("where it is, a held file marked there") << false;
        QTest::newRow("moved first") << true;
    }
    void aFolderOfLongPathsGoes()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(bool, userFolder);
        QTemporaryDir dir;
        const QString home = userFolder ? dir.filePath(QStringLiteral("user")) : dir.path();
        if (userFolder)
            QVERIFY(makeUserFolder(home));
        else
            REQUIRE_NO_ONE_ELSE_ON_THE_PATH(home);
        const QString folder = home + QStringLiteral("/node_modules");
        // The folders' own paths stay below 200 characters; their files' reach 300.
        const QString sub = pathOfLength(folder, QLatin1Char('p'), QString(), 190);
        QVERIFY(QDir().mkpath(sub));
        const QString plain = pathOfLength(sub, QLatin1Char('f'), QStringLiteral(".js"), 300);
        const QString readOnly = pathOfLength(sub, QLatin1Char('r'), QStringLiteral(".js"), 300);
        const QString held = pathOfLength(sub, QLatin1Char('h'), QStringLiteral(".node"), 300);
        for (const QString &path : {plain, readOnly, held})
            QVERIFY(writeFile(path, "module.exports = 1;"));
        QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadUser));
        QCOMPARE(plain.size(), 300);
        std::unique_ptr<OtherProgramHold> holder;
        if (!userFolder) {
            holder = std::make_unique<OtherProgramHold>(held, QString());
            QVERIFY(holder->isHeld());
        }

        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({folder});
        const QStringList messages = messagesOf(log);
        QCOMPARE(outcome.failed, 0);
        for (const QString &message : messages)
            QVERIFY2(message.size() < 400, qPrintable(message));
        QVERIFY(!QFileInfo::exists(plain));
        QVERIFY(!QFileInfo::exists(readOnly));
        if (userFolder) {
            QCOMPARE(outcome.succeeded, 5);
            QCOMPARE(messages.value(1),
                     QStringLiteral("没有程序占用, 已立即删除文件夹 “\u2068%1\u2069” 及其中 3 个文件、1 个子文件夹")
                         .arg(folder));
            QVERIFY(!QFileInfo::exists(folder));
            QVERIFY(pendingDeletions().isEmpty());
            QVERIFY(stagedBatches().isEmpty());
            return;
        }
        // The held file waits where it is, then the folders that hold it, marked in the system's own
        // form of a long path.
        const QString heldShown = folder + native(held.mid(folder.size()));
        QVERIFY2(messages.contains(QStringLiteral("已标记重启后删除: “\u2068%1\u2069”").arg(shortenedPath(heldShown))),
                 qPrintable(messages.join(QLatin1Char('\n'))));
        QVERIFY(shortenedPath(heldShown).contains(QStringLiteral("…")));
        QVERIFY(shortenedPath(heldShown).endsWith(QFileInfo(held).fileName()));
        QCOMPARE(pendingDeletions(), (QStringList{held, sub, folder}));
        QCOMPARE(messages.last(),
                 QStringLiteral("延迟删除完成:成功 5 / 失败 0 (立即删除 2 项, 系统下次重启时删除 3 项)"));
        QVERIFY(holder->letGo());
        rebootSimulatedMachine();
        QVERIFY(!QFileInfo::exists(folder));
    }

    // A folder of read-only files (a checkout's objects) goes at once, file by file through its
    // own handle: nothing is marked, whatever the system knows of deleting read-only files (the
    // flag from Windows 10 1809 on; before, the attribute is cleared through the same handle).
    void aFolderOfReadOnlyFilesGoesAtOnce_data()
    {
        QTest::addColumn<uint>("flags");          // FILE_DISPOSITION_FLAG_… the system knows
        QTest::addColumn<bool>("unknownIgnored"); // the others passed over rather than refused
        QTest::newRow("read-only flag known") << uint(standin::kAllDispositionFlags) << false;
        QTest::newRow("Windows 10 1607 to 1803") << uint(standin::kAllDispositionFlags & ~0x10u) << false;
        QTest::newRow("Windows 10 1607 to 1803, the read-only flag passed over")
            << uint(standin::kAllDispositionFlags & ~0x10u) << true;
        QTest::newRow("before Windows 10 1607") << 0u << false;
    }
    void aFolderOfReadOnlyFilesGoesAtOnce()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(uint, flags);
        QFETCH(bool, unknownIgnored);
        standin::setDispositionFlagsKnown(flags, unknownIgnored);
        QTemporaryDir dir;
        const QString user = dir.filePath(QStringLiteral("user"));
        QVERIFY(makeUserFolder(user));
        const QString repo = user + QStringLiteral("/repo");
        constexpr int kFiles = 2000;
        constexpr int kPerFolder = 100;
        for (int i = 0; i < kFiles; ++i) {
            const QString objects =
                repo + QStringLiteral("/.git/objects/%1").arg(i / kPerFolder, 2, 16, QLatin1Char('0'));
            if (i % kPerFolder == 0)
                QVERIFY(QDir().mkpath(objects));
            const QString path = objects + QStringLiteral("/%1").arg(i, 38, 10, QLatin1Char('0'));
            QVERIFY(writeFile(path, "blob"));
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser));
        }
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({repo});
        const int folders = kFiles / kPerFolder + 3;
        QCOMPARE(outcome.failed, 0);
        QCOMPARE(outcome.succeeded, kFiles + folders);
        QVERIFY2(messagesOf(log).contains(
                     QStringLiteral("没有程序占用, 已立即删除文件夹 “\u2068%1\u2069” 及其中 %2 个文件、%3 个子文件夹")
                         .arg(repo)
                         .arg(kFiles)
                         .arg(folders - 1)),
                 qPrintable(messagesOf(log).join(QLatin1Char('\n'))));
        QVERIFY(!QFileInfo::exists(repo));
        QVERIFY(standin::calls(QStringLiteral("MoveFileExW")).isEmpty());
        QVERIFY(pendingDeletions().isEmpty());
        QVERIFY(stagedBatches().isEmpty());
    }

    // A read-only file that cannot go all the same (a running program's) is marked, and keeps the
    // attribute that was cleared to delete it, and the others it had.
    void aReadOnlyFileThatStaysKeepsItsAttribute_data()
    {
        QTest::addColumn<uint>("flags");
        QTest::addColumn<bool>("unknownIgnored");
        QTest::newRow("read-only flag known") << uint(standin::kAllDispositionFlags) << false;
        QTest::newRow("Windows 10 1607 to 1803") << uint(standin::kAllDispositionFlags & ~0x10u) << false;
        QTest::newRow("Windows 10 1607 to 1803, the read-only flag passed over")
            << uint(standin::kAllDispositionFlags & ~0x10u) << true;
        QTest::newRow("before Windows 10 1607") << 0u << false;
    }
    void aReadOnlyFileThatStaysKeepsItsAttribute()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(uint, flags);
        QFETCH(bool, unknownIgnored);
        standin::setDispositionFlagsKnown(flags, unknownIgnored);
        QTemporaryDir dir;
        REQUIRE_NO_ONE_ELSE_ON_THE_PATH(dir.path());
        const QString path = dir.filePath(QStringLiteral("tool.exe"));
        QVERIFY(writeFile(path, "MZ"));
        constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        QVERIFY(setAttributes(path, kKept));
        QCOMPARE(attributesOf(path) & kKept, kKept);
        OtherProgramHold running(path, QStringLiteral("--running"));
        QVERIFY(running.isHeld());
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({path});
        QCOMPARE(outcome.failed, 0);
        QCOMPARE(messagesOf(log),
                 (QStringList{QStringLiteral("已标记重启后删除: “\u2068%1\u2069”").arg(path),
                              QStringLiteral("延迟删除完成:成功 1 / 失败 0 (系统下次重启时删除 1 项)")}));
        QCOMPARE(attributesOf(path) & kKept, kKept);
        QCOMPARE(pendingDeletions(), QStringList{path});
    }

    // A file another program holds, without and with delete sharing, and a running program's file,
    // where nobody else can change its path and in the user's folder. One whose holder shares
    // delete leaves its folder at once where the system can (POSIX semantics), and is said to be
    // still open in that program, which keeps its content until it closes it; where it cannot, it
    // is said to go when that program closes it, and marked; never "已立即删除" while its name is
    // there, and never "没有程序占用" while a program has it open.
    void aHeldFileIsTakenAsItsHolderAllows_data()
    {
        QTest::addColumn<bool>("userFolder");
        QTest::addColumn<QString>("how"); // the holder: kr-standin hold's option
        QTest::addColumn<bool>("posixDelete");
        QTest::addColumn<QStringList>("lines"); // %1 the file as given (or as staged), %2 the holder
        QTest::addColumn<bool>("nameStays");    // until the holder lets go
        QTest::addColumn<bool>("synced");       // in a folder a cloud files provider syncs
        const QString moved = QStringLiteral("“\u2068%1\u2069” 已移入本程序仅管理员可写的待删除文件夹");
        const QString marked = QStringLiteral("已标记重启后删除: “\u2068%1\u2069”");
        const QString stillOpen =
            QStringLiteral("“\u2068%1\u2069” %2 (该程序允许删除它): 已删除, 但该程序仍打开着它; 它已从"
                           "文件夹中消失, 其内容要等该程序关闭它后才释放");
        const QString lingers =
            QStringLiteral("“\u2068%1\u2069” %2 (该程序允许删除它): 已删除, 但要等该程序关闭它, 它才会从"
                           "文件夹中消失; 同时标记为重启后删除");
        const QString done = QStringLiteral("延迟删除完成:成功 1 / 失败 0 (系统下次重启时删除 1 项)");
        const QString gone = QStringLiteral("删除完成:成功 1 / 失败 0 (立即删除 1 项)");
        QTest::newRow("no delete sharing, where it is")
            << false << QString() << true
            << QStringList{QStringLiteral(
                               "“\u2068%1\u2069” %2, 现在无法删除; 它的路径只有管理员能改动, 在原处标记, 系统下次启动时"
                               "删除它"),
                           marked, done}
            << true << false;
        QTest::newRow("no delete sharing, in the user's folder")
            << true << QString() << true
            << QStringList{QStringLiteral(
                               "无法标记重启后删除 “\u2068%1\u2069”: 它%2, 不能移入仅管理员可写的待删除文件夹"),
                           QStringLiteral("删除完成:成功 0 / 失败 1")}
            << true << false;
        QTest::newRow("delete sharing, where it is")
            << false << QStringLiteral("--share-delete") << true << QStringList{stillOpen, gone} << false << false;
        QTest::newRow("delete sharing, in the user's folder") << true << QStringLiteral("--share-delete") << true
                                                              << QStringList{moved, stillOpen, gone} << false << false;
        QTest::newRow("delete sharing, where it is, no POSIX deletion")
            << false << QStringLiteral("--share-delete") << false << QStringList{lingers, marked, done} << true
            << false;
        QTest::newRow("delete sharing, in the user's folder, no POSIX deletion")
            << true << QStringLiteral("--share-delete") << false << QStringList{moved, lingers, marked, done} << true
            << false;
        QTest::newRow("a running program's file, where it is")
            << false << QStringLiteral("--running") << true << QStringList{marked, done} << true << false;
        QTest::newRow("a running program's file, in the user's folder")
            << true << QStringLiteral("--running") << true << QStringList{moved, marked, done} << true << false;
        // A synced folder and every file in it are placeholders, reparse points that name no
        // other entry: the file is staged or marked as in any other folder.
        QTest::newRow("a running program's file, where it is, in a synced folder")
            << false << QStringLiteral("--running") << true << QStringList{marked, done} << true << true;
        QTest::newRow("a running program's file, in the user's synced folder")
            << true << QStringLiteral("--running") << true << QStringList{moved, marked, done} << true << true;
        QTest::newRow("no delete sharing, where it is, in a synced folder")
            << false << QString() << true
            << QStringList{QStringLiteral(
                               "“\u2068%1\u2069” %2, 现在无法删除; 它的路径只有管理员能改动, 在原处标记, 系统下次启动时"
                               "删除它"),
                           marked, done}
            << true << true;
    }

    void aHeldFileIsTakenAsItsHolderAllows()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(bool, userFolder);
        QFETCH(QString, how);
        QFETCH(bool, posixDelete);
        QFETCH(QStringList, lines);
        QFETCH(bool, nameStays);
        QFETCH(bool, synced);
        if (!posixDelete)
            standin::setDispositionFlagsKnown(0);
        QTemporaryDir dir;
        const QString home = userFolder ? dir.filePath(QStringLiteral("user")) : dir.path();
        if (userFolder)
            QVERIFY(makeUserFolder(home));
        else
            REQUIRE_NO_ONE_ELSE_ON_THE_PATH(home);
        const QString folder = synced ? home + QStringLiteral("/OneDrive/Desktop") : home;
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/held.log");
        QVERIFY(writeFile(path, "log"));
        if (synced)
            QVERIFY(standin::makeCloudFolder(home + QStringLiteral("/OneDrive")));
        OtherProgramHold holder(path, how);
        QVERIFY(holder.isHeld());

        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({path});
        const QStringList messages = messagesOf(log);
        QCOMPARE(messages.size(), lines.size());
        for (int i = 0; i < lines.size(); ++i) {
            const QString line = QString(lines.at(i))
                                     .replace(QStringLiteral("%1"), path)
                                     .replace(QStringLiteral("%2"), holder.holders());
            QVERIFY2(messages.at(i).startsWith(line), qPrintable(messages.at(i)));
            QVERIFY2(!messages.at(i).contains(QStringLiteral("没有程序占用")), qPrintable(messages.at(i)));
        }
        const bool refused = userFolder && how.isEmpty();
        QCOMPARE(outcome.held, refused ? QStringList{path} : QStringList());
        // No longer where it was: moved, or deleted at once.
        const bool goneFromItsPlace = userFolder ? !refused : !nameStays;
        QCOMPARE(outcome.moved, goneFromItsPlace ? QStringList{path} : QStringList());
        // Where it was, or in the administrators' folder.
        const QStringList pending = pendingDeletions();
        const bool waits = lines.contains(QStringLiteral("已标记重启后删除: “\u2068%1\u2069”"));
        if (waits && !userFolder)
            QCOMPARE(pending, QStringList{path});
        for (const QString &mark : pending)
            QVERIFY2(!userFolder || inPendingFolder(mark), qPrintable(mark));
        QCOMPARE(pending.isEmpty(), !waits);
        const QString now = userFolder && !refused ? (pending.isEmpty() ? QString() : pending.first()) : path;
        QCOMPARE(!now.isEmpty() && QFileInfo::exists(now), nameStays);

        // What only waited for the holder is gone once it lets go.
        QVERIFY(holder.letGo());
        if (how == QLatin1String("--share-delete"))
            QVERIFY(now.isEmpty() || !QFileInfo::exists(now));
        rebootSimulatedMachine();
        QCOMPARE(QFileInfo::exists(path), refused);
        QVERIFY(stagedBatches().isEmpty());
    }

    // A folder with a file that another program has open and lets be deleted: the folder and the
    // file go at once, but the folder's line says the file is still open, never "没有程序占用",
    // and the file's own line names the program.
    void aFolderWithAFileStillOpenIsNotSaidFree_data()
    {
        QTest::addColumn<bool>("userFolder");
        QTest::newRow("where it is") << false;
        QTest::newRow("in the user's folder") << true;
    }
    void aFolderWithAFileStillOpenIsNotSaidFree()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(bool, userFolder);
        QTemporaryDir dir;
        const QString home = userFolder ? dir.filePath(QStringLiteral("user")) : dir.path();
        if (userFolder)
            QVERIFY(makeUserFolder(home));
        else
            REQUIRE_NO_ONE_ELSE_ON_THE_PATH(home);
        const QString folder = home + QStringLiteral("/cache");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
        QVERIFY(writeFile(folder + QStringLiteral("/a.bin"), "a"));
        const QString held = folder + QStringLiteral("/sub/held.log");
        QVERIFY(writeFile(held, "log"));
        OtherProgramHold holder(held, QStringLiteral("--share-delete"));
        QVERIFY(holder.isHeld());

        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({folder});
        const QStringList messages = messagesOf(log);
        const QString all = messages.join(QLatin1Char('\n'));
        QCOMPARE(outcome.failed, 0);
        QVERIFY2(messages.contains(
                     QStringLiteral("“\u2068%1\u2069” %2 (该程序允许删除它): 已删除, 但该程序仍打开着它; 它已从"
                                    "文件夹中消失, 其内容要等该程序关闭它后才释放")
                         .arg(held, holder.holders())),
                 qPrintable(all));
        QVERIFY2(messages.contains(
                     QStringLiteral("已立即删除文件夹 “\u2068%1\u2069” 及其中 2 个文件、1 个子文件夹; 其中 1 个文件"
                                    "仍被允许删除它的程序打开着, 其内容要等该程序关闭它后才释放")
                         .arg(folder)),
                 qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("没有程序占用")), qPrintable(all));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(pendingDeletions().isEmpty());
        QVERIFY(holder.letGo());
        QVERIFY(stagedBatches().isEmpty());
    }

    // The next start of the program finishes what an earlier request left in the administrators'
    // folder, and says the request was cut short only when it was (here: the program ended right
    // after the move, before any deletion), naming what it found; a new base made for the folder
    // (the usual one was taken) goes too. A request that ended, leaving a file marked or a folder
    // that waits for another program to close a file in it, is never reported as cut short.
    void theNextStartSpeaksOnlyOfARunCutShort_data()
    {
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("first"); // how the next start's first line begins; empty: no line
        const QString cutShort =
            QStringLiteral("上次的重启后删除没有做完 (程序在处理中被结束或系统断电): 本程序的待删除文件夹 ");
        QTest::newRow("cut short after the move") << "cut short" << cutShort;
        QTest::newRow("cut short after the move into a new base") << "cut short, new base" << cutShort;
        QTest::newRow("ended, a held file marked") << "marked" << QString();
        QTest::newRow("ended, a folder waiting for a file's holder") << "waiting"
                                                                     << "本程序的待删除文件夹 ";
    }
    void theNextStartSpeaksOnlyOfARunCutShort()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, run);
        QFETCH(QString, first);
        // What earlier cases left is no part of this one.
        service().finishInterruptedDeletes();
        QTemporaryDir dir;
        const QString user = dir.filePath(QStringLiteral("user"));
        QVERIFY(makeUserFolder(user));
        const QString app = user + QStringLiteral("/cache");
        QVERIFY(QDir().mkpath(app + QStringLiteral("/sub")));
        QVERIFY(writeFile(app + QStringLiteral("/a.bin"), "a"));
        const QString inner = app + QStringLiteral("/sub/b.log");
        QVERIFY(writeFile(inner, "b"));
        std::unique_ptr<OtherProgramHold> holder;
        bool movedUp = false;
        // Someone else made the usual base first: a new one is made, and written down first.
        const QString base = pendingBase();
        const QString programData = QFileInfo(base).path();
        const auto restoreBase = qScopeGuard([&] { QDir(base).removeRecursively(); });
        if (run == QLatin1String("cut short, new base")) {
            QDir(base).removeRecursively();
            QVERIFY(makeUserFolder(base));
        }
        if (run.startsWith(QLatin1String("cut short"))) {
            // Another start of the program, ended from outside at the first deletion after the move.
            QCOMPARE(runCutShortAt(2, app), 9);
        } else {
            // A system that cannot take a name at once while its holder keeps the file open.
            standin::setDispositionFlagsKnown(0);
            const QString held = run == QLatin1String("marked") ? app + QStringLiteral("/a.bin") : inner;
            holder = std::make_unique<OtherProgramHold>(held, QStringLiteral("--share-delete"));
            QVERIFY(holder->isHeld());
            const QStringList path = run == QLatin1String("marked") ? QStringList{held} : QStringList{app};
            QSignalSpy log(&service(), &FileUnlockService::operationLog);
            const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot(path);
            QCOMPARE(outcome.failed, 0);
            if (run == QLatin1String("waiting")) {
                // Where the administrators' folder lies deep (a simulated drive far down), "sub" is
                // moved up out of the way, the emptied "cache" goes at once, and "sub" is what is
                // left, named by its place in "cache".
                movedUp = !stagedEntries(QStringLiteral("*-sub")).isEmpty();
                QVERIFY2(messagesOf(log).contains(
                             QStringLiteral(
                                 "文件夹 “\u2068%1\u2069”: 已立即删除 1 个文件、%2 个文件夹, 0 项在系统下次启动时删除, "
                                 "%3 项要等占用的程序关闭后才能删除")
                                 .arg(app)
                                 .arg(movedUp ? 1 : 0)
                                 .arg(movedUp ? 2 : 3)),
                         qPrintable(lastLines(messagesOf(log))));
                QVERIFY(holder->letGo());
            }
            standin::setDispositionFlagsKnown(standin::kAllDispositionFlags);
        }
        QVERIFY(!QFileInfo::exists(app + QStringLiteral("/a.bin")));

        // The next start, before the system's.
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        service().finishInterruptedDeletes();
        const QStringList messages = messagesOf(log);
        for (const QString &message : messages)
            QVERIFY2(first.startsWith(QStringLiteral("上次")) || !message.contains(QStringLiteral("没有做完")),
                     qPrintable(message));
        if (first.isEmpty()) {
            QVERIFY2(messages.isEmpty(), qPrintable(firstLine(messages)));
        } else {
            QVERIFY2(messages.value(0).startsWith(first), qPrintable(firstLine(messages)));
            const QString left = movedUp ? native(QStringLiteral("cache/…/sub")) : QStringLiteral("cache");
            QVERIFY2(messages.value(0).contains(QStringLiteral("1 项")) &&
                         messages.value(0).contains(QStringLiteral(": “\u2068%1\u2069”。现在").arg(left)),
                     qPrintable(messages.value(0)));
        }
        // Once is enough: the next start finds nothing to say.
        log.clear();
        service().finishInterruptedDeletes();
        QVERIFY2(log.isEmpty(), qPrintable(firstLine(messagesOf(log))));
        if (holder)
            QVERIFY(holder->letGo() || run == QLatin1String("waiting"));
        rebootSimulatedMachine();
        service().finishInterruptedDeletes();
        QVERIFY(log.isEmpty());
        QVERIFY(stagedBatches().isEmpty());
        QVERIFY(!QFileInfo::exists(run == QLatin1String("marked") ? app + QStringLiteral("/a.bin") : app));
        QCOMPARE(QDir(programData).entryList({QStringLiteral("KelvoRanth-*")}, QDir::AllEntries), QStringList());
    }

    // What this program marked is its own at its next start in every form the system writes the
    // marks in (current builds write a source as "*1\??\C:\…"): it says nothing of them and marks
    // nothing again, and the restart takes them.
    void itsOwnMarksAreKnownInEveryForm_data()
    {
        QTest::addColumn<bool>("numbered");
        QTest::newRow("\\??\\C:\\…") << false;
        QTest::newRow("*1\\??\\C:\\…") << true;
    }
    void itsOwnMarksAreKnownInEveryForm()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(bool, numbered);
        // What earlier cases left is no part of this one.
        service().finishInterruptedDeletes();
        standin::setDelayedMoveSourceNumbered(numbered);
        QTemporaryDir dir;
        const QString user = dir.filePath(QStringLiteral("user"));
        QVERIFY(makeUserFolder(user));
        const QString path = user + QStringLiteral("/tool.exe");
        QVERIFY(writeFile(path, "MZ"));
        OtherProgramHold running(path, QStringLiteral("--running"));
        QVERIFY(running.isHeld());
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({path});
        QCOMPARE(outcome.failed, 0);
        // The file, moved into the administrators' folder, and that folder after it.
        const QStringList marks = pendingStrings();
        QCOMPARE(marks.size(), 4);
        QVERIFY2(marks.at(0).startsWith(numbered ? QStringLiteral("*1\\??\\") : QStringLiteral("\\??\\")),
                 qPrintable(marks.at(0)));
        QVERIFY(marks.at(1).isEmpty() && marks.at(3).isEmpty());

        // The next start, before the system's.
        log.clear();
        service().finishInterruptedDeletes();
        QVERIFY2(log.isEmpty(), qPrintable(firstLine(messagesOf(log))));
        QCOMPARE(pendingStrings(), marks);

        QVERIFY(running.letGo());
        rebootSimulatedMachine();
        QVERIFY(!QFileInfo::exists(path));
        service().finishInterruptedDeletes();
        QVERIFY2(log.isEmpty(), qPrintable(firstLine(messagesOf(log))));
        QVERIFY(stagedBatches().isEmpty());
    }

    // A folder deeper than a walk by recursion survives on a thread with Windows' default stack
    // (1 MB): deeper than any path this host names, so it is never walked by its full paths.
    // It gets a result in words, and nothing of it stays in the administrators' folder unmarked.
    void aFolderOfAnyDepthGetsAResult_data()
    {
        QTest::addColumn<bool>("userFolder");
        QTest::newRow("in a folder nobody else can change") << false;
        QTest::newRow("in the user's folder") << true;
    }
    void aFolderOfAnyDepthGetsAResult()
    {
        KR_REQUIRE_STANDIN();
#ifdef KR_HAVE_STANDIN
        QFETCH(bool, userFolder);
        QTemporaryDir dir;
        const QString home = userFolder ? dir.filePath(QStringLiteral("user")) : dir.path();
        if (userFolder)
            QVERIFY(makeUserFolder(home));
        else
            REQUIRE_NO_ONE_ELSE_ON_THE_PATH(home);
        constexpr int kDepth = 5000;
        const QString deep = home + QStringLiteral("/deep");
        QVERIFY(QDir().mkpath(deep));
        // Made level by level from the folder above, as no full path reaches that far.
        int folder = ::open(QFile::encodeName(deep).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        for (int level = 1; level < kDepth && folder >= 0; ++level) {
            const int made = ::mkdirat(folder, "d", 0755);
            const int next = made == 0 ? ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            ::close(folder);
            folder = next;
        }
        QVERIFY(folder >= 0);
        QVERIFY(::close(::openat(folder, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) == 0);
        ::close(folder);

        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        FileUnlockService::RebootDeleteOutcome outcome;
        QThread *worker = QThread::create([&] { outcome = service().scheduleDeleteOnReboot({deep}); });
        worker->setStackSize(1024 * 1024);
        worker->start();
        QVERIFY(worker->wait(240000));
        delete worker;
        const QStringList messages = messagesOf(log);
        QCOMPARE(outcome.failed, 0);
        QCOMPARE(outcome.succeeded, kDepth + 1);
        QVERIFY2(messages.contains(
                     QStringLiteral("没有程序占用, 已立即删除文件夹 “\u2068%1\u2069” 及其中 1 个文件、%2 个子文件夹")
                         .arg(deep)
                         .arg(kDepth - 1)),
                 qPrintable(messages.join(QLatin1Char('\n'))));
        QVERIFY(!QFileInfo::exists(deep));
        QVERIFY(stagedBatches().isEmpty());
#endif
    }

    // A wide folder costs no mark per file: what no program holds goes at once, and the request
    // tells how far it is while it runs.
    void aWideFolderIsTakenWithoutAMarkPerFile()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir dir;
        const QString user = dir.filePath(QStringLiteral("user"));
        QVERIFY(makeUserFolder(user));
        const QString folder = user + QStringLiteral("/node_modules");
        constexpr int kFiles = 3000;
        for (int i = 0; i < kFiles; ++i) {
            const QString sub = folder + QStringLiteral("/pkg%1").arg(i / 500);
            if (i % 500 == 0)
                QVERIFY(QDir().mkpath(sub));
            QVERIFY(writeFile(sub + QStringLiteral("/f%1.js").arg(i), "x"));
        }
        QSignalSpy progress(&service(), &FileUnlockService::rebootDeleteProgress);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({folder});
        QCOMPARE(outcome.failed, 0);
        QCOMPARE(outcome.succeeded, kFiles + 7);
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(pendingDeletions().isEmpty());
        QVERIFY(standin::calls(QStringLiteral("MoveFileExW")).isEmpty());
        // Counted up to the whole: the files, the folders and the item.
        QVERIFY(!progress.isEmpty());
        int last = 0;
        for (const QList<QVariant> &step : std::as_const(progress)) {
            QVERIFY(step.at(0).toInt() >= last);
            QVERIFY(step.at(0).toInt() <= step.at(1).toInt());
            last = step.at(0).toInt();
        }
        QCOMPARE(progress.last().at(0).toInt(), progress.last().at(1).toInt());
        QVERIFY(last >= kFiles);
    }

    // A folder met deep inside a moved one is moved up on its own, to be walked on from there
    // with short paths: it still counts, and the request is told up to the whole.
    void whatIsMovedUpOnTheWayCounts()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir dir;
        const QString user = dir.filePath(QStringLiteral("user"));
        QVERIFY(makeUserFolder(user));
        const QString folder = user + QStringLiteral("/cache");
        // In the administrators' folder the inner one lies deeper than a walk goes by its own
        // name, however short the way to that folder is.
        const QString deep =
            folder + QLatin1Char('/') + QString(kDeeperThanAWalk, u'a') + QLatin1Char('/') + QString(40, u'b');
        QVERIFY(QDir().mkpath(deep));
        QVERIFY(writeFile(deep + QStringLiteral("/f.bin"), "x"));
        QSignalSpy progress(&service(), &FileUnlockService::rebootDeleteProgress);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({folder});
        QCOMPARE(outcome.failed, 0);
        QCOMPARE(outcome.succeeded, 4);
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(stagedBatches().isEmpty());
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toInt(), progress.last().at(1).toInt());
        QCOMPARE(progress.last().at(0).toInt(), 4);
    }

    // A folder moved up from deep inside an item that still waits for a file's holder when the
    // request ends (or that a run cut short right after its move left) is named at the next start
    // by its place in the item, "cache\…\sub", never by its bare name, which says nothing of
    // where it came from. The tree is deep enough on purpose, wherever the administrators' folder
    // lies.
    void aFolderMovedUpOnTheWayIsNamedByItsPlace_data()
    {
        QTest::addColumn<bool>("cutShort");
        QTest::newRow("ended, waiting for a file's holder") << false;
        QTest::newRow("cut short after the move") << true;
    }
    void aFolderMovedUpOnTheWayIsNamedByItsPlace()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(bool, cutShort);
        // What earlier cases left is no part of this one.
        service().finishInterruptedDeletes();
        QTemporaryDir dir;
        const QString user = dir.filePath(QStringLiteral("user"));
        QVERIFY(makeUserFolder(user));
        const QString folder = user + QStringLiteral("/cache");
        const QString name = QString(kDeeperThanAWalk, u'd');
        const QString deep = folder + QLatin1Char('/') + name;
        QVERIFY(QDir().mkpath(deep));
        QVERIFY(writeFile(folder + QStringLiteral("/a.bin"), "a"));
        const QString held = deep + QStringLiteral("/held.log");
        QVERIFY(writeFile(held, "log"));
        const QString place = native(QStringLiteral("cache/…/") + name);
        const QString movedUp = QStringLiteral("*-") + name.left(40) + QLatin1Char('*');
        // How the next start's first line begins, and the names it gives.
        QString first;
        QString names;
        if (cutShort) {
            // Another start of the program, ended from outside right after the move up (the
            // first move is the item's, then come the deletion of a.bin and the move up).
            QCOMPARE(runCutShortAt(4, folder), 9);
            QCOMPARE(stagedEntries(movedUp).size(), 1);
            // The emptied item had not gone yet.
            first = QStringLiteral("上次的重启后删除没有做完 (程序在处理中被结束或系统断电): 本程序的待删除文件夹 ");
            names = QStringLiteral(" 中有 2 项未标记: “\u2068cache\u2069”、“\u2068%1\u2069”。现在").arg(place);
        } else {
            // A system that cannot take a name at once while its holder keeps the file open.
            standin::setDispositionFlagsKnown(0);
            OtherProgramHold holder(held, QStringLiteral("--share-delete"));
            QVERIFY(holder.isHeld());
            QSignalSpy log(&service(), &FileUnlockService::operationLog);
            const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({folder});
            QCOMPARE(outcome.failed, 0);
            // The emptied item went; the folder moved up waits with the held file.
            QVERIFY2(messagesOf(log).contains(
                         QStringLiteral(
                             "文件夹 “\u2068%1\u2069”: 已立即删除 1 个文件、1 个文件夹, 0 项在系统下次启动时删除, "
                             "2 项要等占用的程序关闭后才能删除")
                             .arg(folder)),
                     qPrintable(lastLines(messagesOf(log))));
            QCOMPARE(stagedEntries(movedUp).size(), 1);
            QVERIFY(holder.letGo());
            standin::setDispositionFlagsKnown(standin::kAllDispositionFlags);
            first = QStringLiteral("本程序的待删除文件夹 ");
            names = QStringLiteral(" 中还留有上次未能删除的 1 项: “\u2068%1\u2069”。现在").arg(place);
        }

        // The next start.
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        service().finishInterruptedDeletes();
        const QStringList messages = messagesOf(log);
        QVERIFY2(messages.value(0).startsWith(first) && messages.value(0).contains(names),
                 qPrintable(firstLine(messages)));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(stagedBatches().isEmpty());
        // Nothing of the places stays written down once their folder is gone.
        QCOMPARE(journalValue(L"Places"), QStringList());
    }

    // A staging folder someone else made first (any user may make folders in ProgramData) is
    // never used, nor a reason to refuse: a new one of a name nobody can guess is made, and the
    // log says so. Again on the next request.
    void aStagingFolderTakenBeforeUsIsNotUsed_data()
    {
        QTest::addColumn<QString>("taken"); // "writable", "link" or "file"
        QTest::newRow("others may write to it") << "writable";
        QTest::newRow("a link to the user's folder") << "link";
        QTest::newRow("a file") << "file";
    }
    void aStagingFolderTakenBeforeUsIsNotUsed()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, taken);
        QTemporaryDir dir;
        const QString user = dir.filePath(QStringLiteral("user"));
        QVERIFY(makeUserFolder(user));
        const QString base = pendingBase();
        QDir(base).removeRecursively();
        QFile::remove(base);
        QVERIFY(QDir().mkpath(QFileInfo(base).path()));
        if (taken == QLatin1String("writable"))
            QVERIFY(makeUserFolder(base));
        else if (taken == QLatin1String("link"))
            QVERIFY(QFile::link(user, base));
        else
            QVERIFY(writeFile(base, "squatter"));
        const auto cleanUp = qScopeGuard([&] {
            QFile::remove(base);
            QDir(base).removeRecursively();
        });

        for (const QString &name : {QStringLiteral("first.log"), QStringLiteral("second.log")}) {
            const QString path = user + QLatin1Char('/') + name;
            QVERIFY(writeFile(path, "log"));
            QSignalSpy log(&service(), &FileUnlockService::operationLog);
            const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({path});
            const QStringList messages = messagesOf(log);
            QCOMPARE(outcome.failed, 0);
            QCOMPARE(outcome.succeeded, 1);
            QVERIFY(!QFileInfo::exists(path));
            const QRegularExpression told(
                QStringLiteral(
                    "^“\u2068%1\u2069” 不是仅管理员可写的文件夹 \\(.+\\), 可能是其他程序抢先建立的, 未使用它; "
                    "改用新建的仅管理员可写的文件夹 “\u2068%1-[0-9a-f]{32}\u2069”$")
                    .arg(QRegularExpression::escape(native(base))));
            QVERIFY2(told.match(messages.value(0)).hasMatch(), qPrintable(messages.join(QLatin1Char('\n'))));
        }
        // Nothing went into the taken one.
        if (taken == QLatin1String("file"))
            QCOMPARE(contentOf(base), QByteArray("squatter"));
        else
            QVERIFY(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }

    // Where no administrators' folder can be had at all (here: ProgramData is not a folder), the
    // refusal says how to go on, and nothing moves.
    void withoutAnyStagingFolderTheRefusalSaysHowToGoOn()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir dir;
        const QString user = dir.filePath(QStringLiteral("user"));
        QVERIFY(makeUserFolder(user));
        const QString path = user + QStringLiteral("/old.log");
        QVERIFY(writeFile(path, "log"));
        const QString programData = platform::knownFolder(platform::KnownFolder::ProgramData);
        const QString aside = programData + QStringLiteral(".aside");
        QVERIFY(QDir().rename(programData, aside));
        QVERIFY(writeFile(programData, "not a folder"));
        const auto restore = qScopeGuard([&] {
            QFile::remove(programData);
            QDir().rename(aside, programData);
        });
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({path});
        QCOMPARE(outcome.failed, 1);
        const QString refusal = messagesOf(log).value(0);
        QVERIFY2(refusal.startsWith(
                     QStringLiteral("无法标记重启后删除 “\u2068%1\u2069”: 没有可用的仅管理员可写的待删除文件夹: ")
                         .arg(path)),
                 qPrintable(refusal));
        QVERIFY2(refusal.endsWith(QStringLiteral("。可以先用「关闭句柄(友好)」或「结束进程(强制)」让占用的程序退出, "
                                                 "再直接删除; 如果这个卷不支持权限 (例如 FAT32、exFAT 格式的 U 盘), "
                                                 "只能这样做")),
                 qPrintable(refusal));
        QCOMPARE(contentOf(path), QByteArray("log"));
    }

    // Names that only the exact form reaches: the system drops a plain name's trailing periods and
    // spaces and takes a reserved name for a device ("a." would be "a", "nul" the null device).
    // Beside files "a" and "b", each such entry is deleted at once when nothing holds it; marked
    // under its own name where its path is the administrators' alone when another program holds
    // it; and, held as a running program's file in a folder the user's programs can change, moved
    // into the administrators' folder and marked there under its own name, which the next start of
    // the program finds marked and the restart deletes. The neighbours stay as they are.
    void namesOnlyTheExactFormReaches_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("how");  // "free", "held" (no delete sharing) or "running"
        QTest::addColumn<QString>("form"); // as given: "plain", "device" ("\\.\C:\…") or "rooted" ("\…")
        const QList<QPair<const char *, QString>> names{{"trailing period", QStringLiteral("a.")},
                                                        {"trailing space", QStringLiteral("b ")},
                                                        {"device name", QStringLiteral("nul")},
                                                        {"device name with an extension", QStringLiteral("aux.c")}};
        for (const auto &[label, name] : names) {
            QTest::addRow("%s, nothing holds it", label) << name << QStringLiteral("free") << QStringLiteral("plain");
            QTest::addRow("%s, held", label) << name << QStringLiteral("held") << QStringLiteral("plain");
            QTest::addRow("%s, a running program's file in the user's folder", label)
                << name << QStringLiteral("running") << QStringLiteral("plain");
        }
        // The system normalises a "\\.\" path as a plain one ("\\.\C:\x\a." names "a"): the
        // program takes the name as written, as it does a plain path's.
        for (const auto &[label, name] : names.mid(0, 2)) {
            QTest::addRow("%s, given in the device form, nothing holds it", label)
                << name << QStringLiteral("free") << QStringLiteral("device");
            QTest::addRow("%s, given in the device form, held", label)
                << name << QStringLiteral("held") << QStringLiteral("device");
        }
        // "\…" takes the current drive, which the user does not see: refused in words.
        QTest::newRow("trailing period, rooted at the current drive")
            << QStringLiteral("a.") << QStringLiteral("free") << QStringLiteral("rooted");
        QTest::newRow("trailing period, rooted at the current drive, held")
            << QStringLiteral("a.") << QStringLiteral("held") << QStringLiteral("rooted");
    }
    void namesOnlyTheExactFormReaches()
    {
        QFETCH(QString, name);
        QFETCH(QString, how);
        QFETCH(QString, form);
        if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
            KR_SKIP_UNDER_WINE("GetFinalPathNameByHandleW names an entry without its trailing period or space, so "
                               "the program finds it elsewhere than asked");
        if (how != QLatin1String("free"))
            KR_REQUIRE_STANDIN();
        KR_REQUIRE_THROWAWAY_MACHINE();
        QTemporaryDir temporary;
        QString dir = temporary.path();
#ifdef Q_OS_WIN
        // Wine reports every folder as the user's: one made as the administrators' folders are,
        // judged as Windows reports it.
        QString problem;
        dir = platform::createAdminFolder(platform::knownFolder(platform::KnownFolder::ProgramData) +
                                              QStringLiteral("/KelvoRanth-tests"),
                                          QStringLiteral("names-"), &problem);
        QVERIFY2(!dir.isEmpty(), qPrintable(problem));
        if (krtest::runningUnderWine())
            service().setRemoverCheck(&wineRemover);
        const auto removeDir = qScopeGuard([&] { QDir(dir).removeRecursively(); });
        QString windowsDir = dir;
#else
        // The simulated C: drive, for a path given with its letter.
        QTemporaryDir onDriveC(standin::driveC() + QStringLiteral("/names-XXXXXX"));
        QString windowsDir = dir;
        if (form != QLatin1String("plain")) {
            dir = onDriveC.path();
            windowsDir = QStringLiteral("C:") + dir.mid(standin::driveC().size());
        }
        if (how == QLatin1String("running")) {
            dir = temporary.filePath(QStringLiteral("user"));
            QVERIFY(makeUserFolder(dir));
        } else {
            REQUIRE_NO_ONE_ELSE_ON_THE_PATH(dir);
        }
#endif
        const QString path = dir + QLatin1Char('/') + name;
        // The name as the program names it in its messages and marks, and as it is given.
        const QString windowsPath = windowsDir + QLatin1Char('/') + name;
        QString given = native(path);
        if (form == QLatin1String("device"))
            given = QStringLiteral("\\\\.\\") + QString(windowsPath).replace(QLatin1Char('/'), QLatin1Char('\\'));
        else if (form == QLatin1String("rooted"))
            given = QString(windowsPath.mid(windowsPath.indexOf(QLatin1Char('/'))))
                        .replace(QLatin1Char('/'), QLatin1Char('\\'));
        // As the system writes a path: a Windows one with backslashes on every host.
        const QString shown = form == QLatin1String("device") ? writtenPath(windowsPath) : native(path);
        QVERIFY(writeFile(dir + QStringLiteral("/a"), "neighbour a"));
        QVERIFY(writeFile(dir + QStringLiteral("/b"), "neighbour b"));
        QVERIFY(writeExactly(path, "target"));
        std::unique_ptr<OtherProgramHold> hold;
        if (how != QLatin1String("free")) {
            hold = std::make_unique<OtherProgramHold>(
                path, how == QLatin1String("running") ? QStringLiteral("--running") : QString());
            QVERIFY(hold->isHeld());
        }

        const QStringList pendingBefore = pendingDeletions();
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({given});
        const QStringList messages = messagesOf(log);
        const QString marked = QStringLiteral("已标记重启后删除: “\u2068%1\u2069”").arg(shown);
        const QString done = QStringLiteral("延迟删除完成:成功 1 / 失败 0 (系统下次重启时删除 1 项)");
        if (form == QLatin1String("rooted")) {
            QCOMPARE(messages,
                     QStringList({QStringLiteral("无法标记重启后删除 “\u2068%1\u2069”: 不是完整路径: 以 \\ 开头的路径"
                                                 "取决于当前所在的驱动器, 请写出盘符, 例如 C:\\文件夹")
                                      .arg(given),
                                  QStringLiteral("删除完成:成功 0 / 失败 1")}));
            QVERIFY(existsExactly(path));
            QCOMPARE(pendingDeletions(), pendingBefore);
        } else if (how == QLatin1String("free")) {
            QCOMPARE(messages, QStringList({QStringLiteral("没有程序占用, 已立即删除: “\u2068%1\u2069”").arg(shown),
                                            QStringLiteral("删除完成:成功 1 / 失败 0 (立即删除 1 项)")}));
            QVERIFY(!existsExactly(path));
            QCOMPARE(pendingDeletions(), pendingBefore);
        } else if (how == QLatin1String("held")) {
            // The Restart Manager takes plain names only, which reach the neighbour or the device
            // here: it is asked about none, and names no holder.
            QCOMPARE(
                messages,
                QStringList({QStringLiteral("“\u2068%1\u2069” %2, 现在无法删除; 它的路径只有管理员能改动, 在原处标记, "
                                            "系统下次启动时删除它")
                                 .arg(shown, QStringLiteral("正被其他程序占用")),
                             marked, done}));
            // Marked under its own name, never the plain form's neighbour.
            QCOMPARE(pendingDeletions(), QStringList{windowsPath});
            QVERIFY(existsExactly(path));
        } else {
            QCOMPARE(messages,
                     QStringList(
                         {QStringLiteral("“\u2068%1\u2069” 已移入本程序仅管理员可写的待删除文件夹").arg(native(path)),
                          marked, done}));
            // The entry under its own name in the administrators' folder, then that folder.
            const QStringList pending = pendingDeletions();
            QCOMPARE(pending.size(), 2);
            QVERIFY2(inPendingFolder(pending.first()) && pending.first().endsWith(QStringLiteral("/1-") + name),
                     qPrintable(pending.first()));
            QVERIFY(existsExactly(pending.first()));
            QVERIFY(!existsExactly(path));
            // The next start of the program finds it marked: nothing to tell, nothing to do.
            FileUnlockService nextStart;
            QSignalSpy nextLog(&nextStart, &FileUnlockService::operationLog);
            nextStart.finishInterruptedDeletes();
            QCOMPARE(messagesOf(nextLog), QStringList());
            QCOMPARE(pendingDeletions(), pending);
            QVERIFY(hold->letGo());
            rebootSimulatedMachine();
            QVERIFY(!existsExactly(pending.first()));
        }
        QCOMPARE(outcome.failed, form == QLatin1String("rooted") ? 1 : 0);
        QCOMPARE(contentOf(dir + QStringLiteral("/a")), QByteArray("neighbour a"));
        QCOMPARE(contentOf(dir + QStringLiteral("/b")), QByteArray("neighbour b"));
    }

    // Nothing on a network share waits for the restart: the system cannot reach a share that early.
    // A file nothing holds on a mapped drive goes at once, and so does a folder with what it holds,
    // although the system names what is opened through the drive by the share, not by the drive's
    // letter; a held one is refused in words, and nothing is moved, staged or marked, although the
    // share's folder is one the user's programs can change.
    void aFileOnANetworkShareIsNeverMarked_data()
    {
        QTest::addColumn<QString>("item"); // below the drive's root
        QTest::addColumn<bool>("held");
        // The share's name: "<folder>" names it after its folder ("\\tmp\…\share"), which the
        // host reaches by the name the system gives it whether or not the two leading separators
        // stay; another name is reached only as the share it is.
        QTest::addColumn<QString>("shareName");
        for (const QString &share : {QStringLiteral("<folder>"), QStringLiteral("\\\\server\\docs$")}) {
            const char *named = share.startsWith(QLatin1Char('<')) ? "named after its folder" : "\\\\server\\docs$";
            QTest::addRow("a file nothing holds, share %s", named)
                << QStringLiteral("docs/report.txt") << false << share;
            QTest::addRow("a file held by another program, share %s", named)
                << QStringLiteral("docs/report.txt") << true << share;
        }
        // Only by its folder's name: here folders are listed by the host's own listing, which
        // knows no shares.
        QTest::newRow("a folder, nothing held in it") << QStringLiteral("docs") << false << QStringLiteral("<folder>");
    }
    void aFileOnANetworkShareIsNeverMarked()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, item);
        QFETCH(bool, held);
        QFETCH(QString, shareName);
        QTemporaryDir dir;
        const QString share = dir.filePath(QStringLiteral("share"));
        QVERIFY(makeUserFolder(share + QStringLiteral("/docs")));
        if (shareName == QLatin1String("<folder>"))
            shareName = QStringLiteral("\\\\") + native(share).mid(1);
        QVERIFY(standin::mapNetworkDrive(QStringLiteral("M:"), shareName, share));
        const auto unmap = qScopeGuard([] { standin::mapNetworkDrive(QStringLiteral("M:"), QString(), QString()); });
        const QString file = share + QStringLiteral("/docs/report.txt");
        QVERIFY(writeFile(file, "report"));
        QVERIFY(writeFile(share + QStringLiteral("/docs/other.txt"), "other"));
        QVERIFY(writeFile(share + QStringLiteral("/kept.txt"), "kept"));
        std::unique_ptr<OtherProgramHold> hold;
        if (held) {
            hold = std::make_unique<OtherProgramHold>(file, QString());
            QVERIFY(hold->isHeld());
        }

        const QString path = QStringLiteral("M:/") + item;
        // As the system writes it, whatever the separators it was given with.
        const QString written = QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({path});
        const QStringList messages = messagesOf(log);
        if (held) {
            QCOMPARE(messages,
                     QStringList({QStringLiteral("网络共享上的文件无法在重启后删除: “\u2068%1\u2069” %2, 现在无法删除; "
                                                 "系统启动时还连不上网络共享, 不能标记到重启后。请先用「关闭"
                                                 "句柄(友好)」或「结束进程(强制)」让占用的程序退出, 之后就可以"
                                                 "直接删除")
                                      .arg(written, hold->holders()),
                                  QStringLiteral("删除完成:成功 0 / 失败 1")}));
            QCOMPARE(outcome.held, QStringList{path});
            QCOMPARE(contentOf(file), QByteArray("report"));
            QCOMPARE(contentOf(share + QStringLiteral("/docs/other.txt")), QByteArray("other"));
        } else if (item.endsWith(QLatin1String(".txt"))) {
            QCOMPARE(messages, QStringList({QStringLiteral("没有程序占用, 已立即删除: “\u2068%1\u2069”").arg(written),
                                            QStringLiteral("删除完成:成功 1 / 失败 0 (立即删除 1 项)")}));
            QVERIFY(!QFileInfo::exists(file));
            QCOMPARE(contentOf(share + QStringLiteral("/docs/other.txt")), QByteArray("other"));
        } else {
            QCOMPARE(messages,
                     QStringList({QStringLiteral(
                                      "没有程序占用, 已立即删除文件夹 “\u2068%1\u2069” 及其中 2 个文件、0 个子文件夹")
                                      .arg(written),
                                  QStringLiteral("删除完成:成功 3 / 失败 0 (立即删除 3 项)")}));
            QVERIFY(!QFileInfo::exists(share + QStringLiteral("/docs")));
        }
        QVERIFY(pendingDeletions().isEmpty());
        QVERIFY(stagedBatches().isEmpty());
        QCOMPARE(contentOf(share + QStringLiteral("/kept.txt")), QByteArray("kept"));
    }

    // A subst drive is a name of the logon session that made it, which the system's start does not know,
    // and a short (8.3) name is not the name the system gives what it opened: what lies there is
    // taken by its real path. A file nothing holds goes at once; a held one whose path only the
    // administrators can change is marked by the real path, never by the drive's letter or the
    // short name, and the restart deletes it; the neighbours stay.
    void whatADriveOrShortNameStandsForIsTakenByItsRealPath_data()
    {
        QTest::addColumn<QString>("given"); // "<real>" stands for the folder the drive stands for
        QTest::addColumn<bool>("held");
        const QList<QPair<const char *, QString>> ways{
            {"on a subst drive", QStringLiteral("S:/docs/report.txt")},
            {"by short names", QStringLiteral("<real>/DOCS~1/REPORT~1.TXT")},
            {"by short names on a subst drive", QStringLiteral("S:/DOCS~1/report.txt")}};
        for (const auto &[label, given] : ways) {
            QTest::addRow("%s, nothing holds it", label) << given << false;
            QTest::addRow("%s, held", label) << given << true;
        }
    }
    void whatADriveOrShortNameStandsForIsTakenByItsRealPath()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, given);
        QFETCH(bool, held);
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("real"));
        QVERIFY(QDir().mkpath(real + QStringLiteral("/docs")));
        REQUIRE_NO_ONE_ELSE_ON_THE_PATH(real);
        const QString file = real + QStringLiteral("/docs/report.txt");
        QVERIFY(writeFile(file, "report"));
        QVERIFY(writeFile(real + QStringLiteral("/docs/other.txt"), "other"));
        QVERIFY(writeFile(real + QStringLiteral("/docs/report"), "neighbour"));
        QVERIFY(standin::substDrive(QStringLiteral("S:"), real));
        QVERIFY(standin::setShortName(real + QStringLiteral("/docs"), QStringLiteral("DOCS~1")));
        QVERIFY(standin::setShortName(file, QStringLiteral("REPORT~1.TXT")));
        const auto undo = qScopeGuard([&] {
            standin::substDrive(QStringLiteral("S:"), QString());
            standin::setShortName(real + QStringLiteral("/docs"), QString());
            standin::setShortName(file, QString());
        });
        std::unique_ptr<OtherProgramHold> hold;
        if (held) {
            hold = std::make_unique<OtherProgramHold>(file, QString());
            QVERIFY(hold->isHeld());
        }

        const QString path = QString(given).replace(QStringLiteral("<real>"), real);
        const QString written = writtenPath(path);
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({path});
        const QStringList messages = messagesOf(log);
        QCOMPARE(outcome.failed, 0);
        if (held) {
            QCOMPARE(
                messages,
                QStringList({QStringLiteral("“\u2068%1\u2069” %2, 现在无法删除; 它的路径只有管理员能改动, 在原处标记, "
                                            "系统下次启动时删除它")
                                 .arg(written, hold->holders()),
                             QStringLiteral("已标记重启后删除: “\u2068%1\u2069”").arg(written),
                             QStringLiteral("延迟删除完成:成功 1 / 失败 0 (系统下次重启时删除 1 项)")}));
            QCOMPARE(pendingDeletions(), QStringList{file});
            QVERIFY(hold->letGo());
            rebootSimulatedMachine();
        } else {
            QCOMPARE(messages, QStringList({QStringLiteral("没有程序占用, 已立即删除: “\u2068%1\u2069”").arg(written),
                                            QStringLiteral("删除完成:成功 1 / 失败 0 (立即删除 1 项)")}));
            QVERIFY(pendingDeletions().isEmpty());
        }
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(contentOf(real + QStringLiteral("/docs/other.txt")), QByteArray("other"));
        QCOMPARE(contentOf(real + QStringLiteral("/docs/report")), QByteArray("neighbour"));
    }

    // The elevated program's drive S: stands for the user's folder. Another user's program, started
    // unelevated as the user's own programs are, points S: at a system folder holding an entry of
    // the same name and back, in a loop, from a process of its own: it can do so only in the
    // desktop user's logon session, whose drive letters the elevated program does not share
    // ("Local and Global MS-DOS Device Names"; "DefineDosDeviceW function"), while the confirmed
    // S:\x\victim.bin is deleted now or, a running program's file, marked for the restart. Every
    // request reaches the very file the user confirmed; the system's entry is never deleted nor
    // marked.
    void aDriveRepointedInTheUsersSessionLeavesTheProgramsAlone_data()
    {
        QTest::addColumn<bool>("running"); // a running program's file, which waits for the restart
        QTest::newRow("deleted now") << false;
        QTest::newRow("marked for the restart") << true;
    }
    void aDriveRepointedInTheUsersSessionLeavesTheProgramsAlone()
    {
        KR_REQUIRE_STANDIN();
#ifdef KR_HAVE_STANDIN
        QFETCH(bool, running);
        QTemporaryDir dir;
        const QString user = dir.filePath(QStringLiteral("user"));
        QVERIFY(makeUserFolder(user) && makeUserFolder(user + QStringLiteral("/x")));
        const QString mine = user + QStringLiteral("/x/victim.bin");
        const QString system = standin::hostPath(QStringLiteral("C:\\Windows\\System32\\kr-drive"));
        QVERIFY(QDir().mkpath(system + QStringLiteral("/x")));
        const QString protectedFile = system + QStringLiteral("/x/victim.bin");
        QVERIFY(writeFile(protectedFile, "system"));
        const auto removeSystem = qScopeGuard([&] { QDir(system).removeRecursively(); });
        const QMap<QString, QByteArray> systemBefore = treeOf(system);
        const QString given = QStringLiteral("S:\\x\\victim.bin");
        const std::wstring drive = L"S:";
        // Defined by this program, elevated: in its own session.
        QVERIFY(DefineDosDeviceW(0, drive.c_str(), user.toStdWString().c_str()));
        const auto undefine = qScopeGuard([&] {
            while (DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr)) {
            }
        });

        QSet<platform::FileIdentity> confirmedFiles;
        int marks = 0;
        // One confirmed request for the user's file, made anew; true when it is gone.
        const auto deleteOnce = [&](const QString &round) {
            if (!QFileInfo::exists(mine) && !writeFile(mine, "user"))
                return false;
            // What S:\x\victim.bin named when the user confirmed it: the user's file.
            const platform::FileIdentity confirmed = platform::entryIdentity(mine);
            confirmedFiles.insert(confirmed);
            std::unique_ptr<OtherProgramHold> image;
            if (running) {
                image = std::make_unique<OtherProgramHold>(mine, QStringLiteral("--running"));
                if (!image->isHeld())
                    return false;
            }
            QSignalSpy log(&service(), &FileUnlockService::operationLog);
            const FileUnlockService::RebootDeleteOutcome outcome =
                service().scheduleDeleteOnReboot({given}, {confirmed});
            const QStringList messages = messagesOf(log);
            const QString context = round + QLatin1String(": ") + messages.join(QLatin1Char('\n'));
            const bool gone = !QFileInfo::exists(mine);
            [&] {
                QCOMPARE(contentOf(protectedFile), QByteArray("system"));
                QVERIFY2(treeOf(system) == systemBefore, qPrintable(context));
                const QStringList marked = pendingDeletions();
                for (const QString &mark : marked) {
                    QVERIFY2(inPendingFolder(mark), qPrintable(context + QLatin1String("\nmarked: ") + mark));
                    // A marked file is one the user confirmed.
                    if (QFileInfo(mark).isFile())
                        QVERIFY2(confirmedFiles.contains(platform::entryIdentity(mark)),
                                 qPrintable(context + QLatin1String("\nmarked: ") + mark));
                }
                QCOMPARE(outcome.succeeded + outcome.failed, 1);
                // The program's S: is its own: the user's file goes, whatever the user's S: is.
                QVERIFY2(gone && outcome.succeeded == 1, qPrintable(context));
                if (running) {
                    QVERIFY2(marked.size() > marks, qPrintable(context));
                    marks = int(marked.size());
                }
            }();
            return gone;
        };

        QVERIFY(deleteOnce(QStringLiteral("unattacked")));
        if (QTest::currentTestFailed())
            return;

        krtest::FolderSwapper repointer;
        QString skip;
        if (!repointer.repoint(QStringLiteral("S:"), system,
                               krstandin::sessionDevicesFolder(krstandin::LogonSession::DesktopUser), standin::root(),
                               &skip))
            QSKIP(qPrintable(skip));
        // Enough requests that the user's drive is pointed elsewhere while one is under way,
        // bounded by a count.
        constexpr int kEnough = 40;
        const auto [landed, gone, refused] =
            requestUnderAttack([&repointer] { return repointer.changesSoFar(); }, deleteOnce,
                               [](const AttackedRounds &so) { return so.landed >= kEnough; });
        if (QTest::currentTestFailed())
            return;
        const qint64 changes = repointer.stop();
        qInfo("%lld drive changes in the user's session; %d of %d requests had one land while under way; %d deleted "
              "the user's file, %d were refused",
              static_cast<long long>(changes), landed, gone + refused, gone, refused);
        QVERIFY(changes > 0);
        QVERIFY(landed > 0);
        QCOMPARE(refused, 0);
        QCOMPARE(treeOf(system), systemBefore);
        QCOMPARE(contentOf(protectedFile), QByteArray("system"));
#endif
    }

    // Where the identity taken at the confirmation still matters: the program's own drive S:, which
    // stood for the user's folder when the user confirmed S:\x\victim.bin, is pointed at a system
    // folder holding an entry of the same name before the request runs (another elevated program,
    // an administrator's script, can). The request is refused in words, the system's entry stays,
    // and nothing is marked.
    void aDriveRepointedInTheProgramsSessionAfterTheConfirmationIsRefused_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("free") << false;
        QTest::newRow("a running program's file") << true;
    }
    void aDriveRepointedInTheProgramsSessionAfterTheConfirmationIsRefused()
    {
        KR_REQUIRE_STANDIN();
#ifdef KR_HAVE_STANDIN
        QFETCH(bool, running);
        QTemporaryDir dir;
        const QString user = dir.filePath(QStringLiteral("user"));
        QVERIFY(makeUserFolder(user) && makeUserFolder(user + QStringLiteral("/x")));
        const QString mine = user + QStringLiteral("/x/victim.bin");
        QVERIFY(writeFile(mine, "user"));
        const QString system = standin::hostPath(QStringLiteral("C:\\Windows\\System32\\kr-drive"));
        QVERIFY(QDir().mkpath(system + QStringLiteral("/x")));
        const QString protectedFile = system + QStringLiteral("/x/victim.bin");
        QVERIFY(writeFile(protectedFile, "system"));
        const auto removeSystem = qScopeGuard([&] { QDir(system).removeRecursively(); });
        std::unique_ptr<OtherProgramHold> image;
        if (running) {
            image = std::make_unique<OtherProgramHold>(protectedFile, QStringLiteral("--running"));
            QVERIFY(image->isHeld());
        }
        const std::wstring drive = L"S:";
        QVERIFY(DefineDosDeviceW(0, drive.c_str(), user.toStdWString().c_str()));
        const auto undefine = qScopeGuard([&] {
            while (DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr)) {
            }
        });
        const QString given = QStringLiteral("S:\\x\\victim.bin");
        const QList<platform::FileIdentity> confirmed = FileUnlockService::confirmedIdentities({given});
        QCOMPARE(confirmed.value(0), platform::entryIdentity(mine));
        QVERIFY(DefineDosDeviceW(0, drive.c_str(), system.toStdWString().c_str()));
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({given}, confirmed);
        const QStringList messages = messagesOf(log);
        QCOMPARE(outcome.failed, 1);
        QVERIFY2(messages.first().contains(QStringLiteral("它已不是确认删除时的那一项")),
                 qPrintable(messages.join('\n')));
        QCOMPARE(contentOf(protectedFile), QByteArray("system"));
        QCOMPARE(contentOf(mine), QByteArray("user"));
        QVERIFY(pendingDeletions().isEmpty());
#endif
    }

    // A UNC path is a share as written, wherever it leads: refused in words when it cannot go now.
    void aUncPathIsNeverMarked()
    {
        const QString path = QStringLiteral("\\\\kr-no-such-server.invalid\\share\\report.txt");
        const QStringList pendingBefore = pendingDeletions();
        const QStringList stagedBefore = stagedBatches();
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({path});
        const QStringList messages = messagesOf(log);
        QCOMPARE(messages.size(), 2);
        QVERIFY2(messages.first().startsWith(
                     QStringLiteral("网络共享上的文件无法在重启后删除: “\u2068%1\u2069” 现在无法删除 (").arg(path)),
                 qPrintable(messages.first()));
        QVERIFY2(messages.first().endsWith(QStringLiteral("); 系统启动时还连不上网络共享, 不能标记到重启后")),
                 qPrintable(messages.first()));
        QCOMPARE(outcome.failed, 1);
        QVERIFY(outcome.moved.isEmpty());
        QCOMPARE(pendingDeletions(), pendingBefore);
        QCOMPARE(stagedBatches(), stagedBefore);
    }

#ifdef Q_OS_WIN
    // Under the system's own share modes (Wine keeps them as Windows does): a file another
    // program holds open without delete sharing, in a folder only the administrators can change
    // and in a folder the user's programs can change.
    void aHeldFileUnderTheSystemsShareModes_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("administrators' folder") << "admin";
        QTest::newRow("user's folder") << "user";
        QTest::newRow("in a folder in the user's folder") << "inside";
    }
    void aHeldFileUnderTheSystemsShareModes()
    {
        KR_REQUIRE_THROWAWAY_MACHINE();
        QFETCH(QString, place);
        if (krtest::runningUnderWine())
            service().setRemoverCheck(&wineRemover);
        QTemporaryDir dir;
        QString item;
        QString path;
        QString adminFolder;
        const QString user = dir.filePath(QStringLiteral("user"));
        if (place == QLatin1String("admin")) {
            // "C:\ProgramData" is the system's; a folder made there as createAdminFolder makes
            // them is the administrators' alone.
            QString problem;
            adminFolder = platform::createAdminFolder(platform::knownFolder(platform::KnownFolder::ProgramData) +
                                                          QStringLiteral("/KelvoRanth-tests"),
                                                      QStringLiteral("held-"), &problem);
            QVERIFY2(!adminFolder.isEmpty(), qPrintable(problem));
            item = path = adminFolder + QStringLiteral("/held.dll");
        } else {
            QVERIFY(makeUserFolder(user));
            item = path = user + QStringLiteral("/held.dll");
            if (place == QLatin1String("inside")) {
                item = user + QStringLiteral("/app");
                path = item + QStringLiteral("/data/held.dll");
                QVERIFY(QDir().mkpath(item + QStringLiteral("/data")));
                QVERIFY(writeFile(item + QStringLiteral("/a.txt"), "a"));
            }
        }
        auto holder = startHolder(path);
        QVERIFY(holder);
        const auto cleanUp = qScopeGuard([&] {
            holder->kill();
            holder->waitForFinished(30000);
            if (!adminFolder.isEmpty())
                QDir(adminFolder).removeRecursively();
        });
        // The holder's handle refuses the delete access a move needs.
        {
            const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
            const HANDLE handle =
                CreateFileW(name.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            const DWORD error = GetLastError();
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
            QCOMPARE(handle, INVALID_HANDLE_VALUE);
            QCOMPARE(error, DWORD(ERROR_SHARING_VIOLATION));
        }
        const QStringList pendingBefore = pendingDeletions();

        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::RebootDeleteOutcome outcome = service().scheduleDeleteOnReboot({native(item)});
        const QStringList messages = messagesOf(log);
        QStringList pendingNow = pendingDeletions();
        for (const QString &earlier : pendingBefore)
            pendingNow.removeOne(earlier);
        // The Restart Manager names the holder where it can (under Wine it names none).
        const QString holders = QStringLiteral("正被其他程序占用");
        const QString holderNamed = QStringLiteral("正被 kr-testhelper (PID %1) 占用").arg(holder->processId());
        const auto withHolder = [&](const QString &expected) {
            return messages.first() == expected.arg(holders) || messages.first() == expected.arg(holderNamed);
        };
        if (place == QLatin1String("admin")) {
            QCOMPARE(messages.size(), 3);
            QVERIFY2(
                withHolder(QStringLiteral("“\u2068%1\u2069” %2, 现在无法删除; 它的路径只有管理员能改动, 在原处标记, "
                                          "系统下次启动时删除它")
                               .arg(native(path), QStringLiteral("%1"))),
                qPrintable(messages.first()));
            QCOMPARE(messages.at(1), QStringLiteral("已标记重启后删除: “\u2068%1\u2069”").arg(native(path)));
            QVERIFY(outcome.held.isEmpty());
            QCOMPARE(pendingNow.size(), 1);
            QCOMPARE(pendingNow.first().compare(path, Qt::CaseInsensitive), 0);
        } else {
            QCOMPARE(messages.size(), 2);
            const QString what = place == QLatin1String("user")
                                     ? QStringLiteral("它")
                                     : QStringLiteral("其中的 “\u2068%1\u2069” ").arg(native(path));
            QVERIFY2(messages.first().startsWith(
                         QStringLiteral("无法标记重启后删除 “\u2068%1\u2069”: %2正被").arg(native(item), what)),
                     qPrintable(messages.first()));
            // Refused for the user's folder, which Everyone may change.
            QVERIFY2(
                messages.first().contains(
                    QStringLiteral("而路径上的 “\u2068%1\u2069” 普通用户的程序也能改动 (Everyone ").arg(native(user))),
                qPrintable(messages.first()));
            QVERIFY2(messages.first().endsWith(QStringLiteral("请先用「关闭句柄(友好)」或「结束进程(强制)」让占用的程序"
                                                              "退出, 之后就可以直接删除")),
                     qPrintable(messages.first()));
            QCOMPARE(outcome.held, QStringList{native(item)});
            QVERIFY2(pendingNow.isEmpty(), qPrintable(pendingNow.join(QLatin1Char('\n'))));
            if (place == QLatin1String("inside"))
                QCOMPARE(contentOf(item + QStringLiteral("/a.txt")), QByteArray("a"));
        }
        QVERIFY(QFileInfo(path).isFile());
    }
#endif

private:
    FileUnlockService &service()
    {
        return *m_service;
    }

    // The stand-in's start of the machine: what is pending until then is carried out.
    static void rebootSimulatedMachine()
    {
        QProcess tool;
        tool.start(standin::toolProgram(), {QStringLiteral("reboot")});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
    }

    // A fresh service per test: no session or shown process carries over from another.
    std::unique_ptr<FileUnlockService> m_service;
};

QTEST_GUILESS_MAIN(TestFileUnlockService)
#include "tst_fileunlockservice.moc"
