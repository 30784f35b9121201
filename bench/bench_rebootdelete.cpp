// Delete at restart of a wide folder: a folder of many files (20 000 by default; the count is the
// first argument) in a folder the user's own programs can change, as a dependency folder or a
// game's cache is. Prints the time the request takes, what it came to, and how large the
// system's list of what waits for the next start has grown.
#include <windows.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "inventory/fileunlockservice.h"

using namespace kelvoranth;

namespace {

DWORD pendingListBytes()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return 0;
    DWORD size = 0;
    DWORD type = 0;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        size = 0;
    RegCloseKey(key);
    return size;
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
    }

    FileUnlockService service;
    QElapsedTimer clock;
    clock.start();
    const FileUnlockService::RebootDeleteOutcome outcome = service.scheduleDeleteOnReboot({folder});
    const qint64 ms = clock.elapsed();
    out << "delete at restart of a folder of " << count << " files (" << (count + kPerFolder - 1) / kPerFolder
        << " sub-folders): " << ms << " ms; succeeded " << outcome.succeeded << ", failed " << outcome.failed
        << "; PendingFileRenameOperations " << pendingListBytes() << " bytes; folder "
        << (QFile::exists(folder) ? "still there" : "gone") << Qt::endl;
    return outcome.failed == 0 ? 0 : 1;
}
