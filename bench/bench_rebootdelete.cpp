// Delete at restart of a wide folder: a folder of many files (20 000 by default; the count is the
// first argument) in a folder the user's own programs can change, as a dependency folder or a
// game's cache is; with "read-only" as the second argument every file is read-only, as the
// objects of a version-control checkout are. Prints the time the request takes, what it came
// to, and how large the system's list of what waits for the next start has grown.
#include <windows.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "inventory/fileunlockservice.h"

using namespace kelvoranth;

namespace {

// The system's list of what waits for the next start: its size in bytes and its entries (pairs of
// a source and a destination).
struct PendingList {
    DWORD bytes = 0;
    int entries = 0;
};

PendingList pendingList()
{
    PendingList list;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return list;
    DWORD type = 0;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &list.bytes) != ERROR_SUCCESS)
        list.bytes = 0;
    std::vector<WCHAR> units(list.bytes / sizeof(WCHAR) + 1, L'\0');
    DWORD size = list.bytes;
    if (list.bytes > 0 && RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type,
                                           reinterpret_cast<LPBYTE>(units.data()), &size) == ERROR_SUCCESS) {
        // A source is never empty: the strings up to the first empty source, two by two.
        size_t at = 0;
        int strings = 0;
        while (at < units.size()) {
            size_t end = at;
            while (end < units.size() && units[end] != L'\0')
                ++end;
            if (end == at && strings % 2 == 0)
                break;
            ++strings;
            at = end + 1;
        }
        list.entries = strings / 2;
    }
    RegCloseKey(key);
    return list;
}

} // namespace

// The stand-in takes its root when it is first used, which may be before main(): the benchmark
// runs again in a fresh root of its own, chosen by the environment it is started with.
int runIsolated(char **argv)
{
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/kr-bench-rebootdelete-XXXXXX"));
    if (!root.isValid())
        return 2;
    qputenv("KR_BENCH_REBOOTDELETE_ROOT", QFile::encodeName(root.path()));
    qputenv("KELVORANTH_STANDIN_ROOT", QFile::encodeName(root.filePath(QStringLiteral("standin"))));
    qputenv("KELVORANTH_STANDIN_NOSEED", "1");
    for (const char *name : {"SystemRoot", "windir", "SystemDrive", "ProgramData", "ALLUSERSPROFILE", "ProgramFiles",
                             "ProgramFiles(x86)", "USERPROFILE", "LOCALAPPDATA", "APPDATA"})
        qunsetenv(name);
    const pid_t child = fork();
    if (child == 0) {
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0)
        return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("KR_BENCH_REBOOTDELETE_ROOT"))
        return runIsolated(argv);
    const QString root = qEnvironmentVariable("KR_BENCH_REBOOTDELETE_ROOT");
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
    const bool readOnly = argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("read-only");
    if (count <= 0)
        return 2;

    // The user's folder: others may write to it, so the folder is moved out of their reach first.
    const QString user = root + QStringLiteral("/user");
    const QString folder = user + QStringLiteral("/node_modules");
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(user).constData(), 0777) != 0)
        return 2;
    constexpr int kPerFolder = 500;
    for (int i = 0; i < count; ++i) {
        const QString sub = folder + QStringLiteral("/pkg%1").arg(i / kPerFolder);
        if (i % kPerFolder == 0 && !QDir().mkpath(sub))
            return 2;
        QFile file(sub + QStringLiteral("/f%1.js").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write("module.exports = 1;\n") <= 0)
            return 2;
        file.close();
        if (readOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadUser))
            return 2;
    }

    FileUnlockService service;
    QElapsedTimer clock;
    clock.start();
    const FileUnlockService::RebootDeleteOutcome outcome = service.scheduleDeleteOnReboot({folder});
    const qint64 ms = clock.elapsed();
    const PendingList pending = pendingList();
    out << "delete at restart of a folder of " << count << (readOnly ? " read-only" : "") << " files ("
        << (count + kPerFolder - 1) / kPerFolder << " sub-folders): " << ms << " ms; succeeded " << outcome.succeeded
        << ", failed " << outcome.failed << "; PendingFileRenameOperations " << pending.entries << " entries, "
        << pending.bytes << " bytes; folder " << (QFile::exists(folder) ? "still there" : "gone") << Qt::endl;
    return outcome.failed == 0 ? 0 : 1;
}
