#include "platform/processlaunch.h"

#include <windows.h>

#include <QDir>
#include <QProcess>

#include <string>

#include <userenv.h>

#include "platform/environmentblock.h"
#include "platform/systemfolders.h"
#include "platform/winhandle.h"

namespace kelvoranth::platform {

namespace {

bool hasVariable(const QStringList &entries, const QString &name)
{
    const QString prefix = name + QLatin1Char('=');
    for (const QString &entry : entries) {
        if (entry.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool machineEntries(QStringList *entries, quint32 *error)
{
    LPVOID block = nullptr;
    if (!CreateEnvironmentBlock(&block, nullptr, FALSE)) {
        if (error)
            *error = GetLastError();
        return false;
    }
    *entries = environmentBlockEntries(static_cast<const wchar_t *>(block));
    DestroyEnvironmentBlock(block);
    QProcessEnvironment missing;
    const QString windows = QDir::toNativeSeparators(windowsFolder());
    const QString system = QDir::toNativeSeparators(systemFolder());
    if (!hasVariable(*entries, QStringLiteral("SystemRoot")) && !windows.isEmpty())
        missing.insert(QStringLiteral("SystemRoot"), windows);
    if (!hasVariable(*entries, QStringLiteral("Path")) && !system.isEmpty())
        missing.insert(QStringLiteral("Path"), system + QLatin1Char(';') + windows);
    *entries = withVariables(*entries, missing);
    return true;
}

// `environment` is a Unicode environment block, or null to pass ours on; `folder` the working
// folder, or empty for ours.
bool startWithEnvironmentBlock(const QString &commandLine, WCHAR *environment, const QString &folder, quint32 *error)
{
    // CreateProcessW may write into the command line, so it gets a copy of its own.
    std::wstring buffer = commandLine.toStdWString();
    const std::wstring directory = QDir::toNativeSeparators(folder).toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const DWORD flags = CREATE_DEFAULT_ERROR_MODE | (environment ? CREATE_UNICODE_ENVIRONMENT : 0);
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, flags, environment,
                        folder.isEmpty() ? nullptr : directory.c_str(), &startup, &process)) {
        if (error)
            *error = GetLastError();
        return false;
    }
    // Started and not waited for: neither handle is needed.
    const UniqueHandle thread(process.hThread);
    const UniqueHandle child(process.hProcess);
    if (error)
        *error = ERROR_SUCCESS;
    return true;
}

} // namespace

bool machineEnvironment(QProcessEnvironment *environment, quint32 *error)
{
    QStringList entries;
    if (!machineEntries(&entries, error))
        return false;
    QProcessEnvironment made;
    for (const QString &entry : entries) {
        // Entries whose name begins with '=' are the per-drive current folders: none of the
        // machine's.
        const int equals = static_cast<int>(entry.indexOf(QLatin1Char('=')));
        if (equals > 0)
            made.insert(entry.left(equals), entry.mid(equals + 1));
    }
    *environment = made;
    if (error)
        *error = ERROR_SUCCESS;
    return true;
}

QString machineWorkingFolder()
{
    return systemFolder();
}

bool useMachineEnvironment(QProcess &process, const QProcessEnvironment &additions)
{
    QProcessEnvironment environment;
    const QString folder = machineWorkingFolder();
    if (folder.isEmpty() || !machineEnvironment(&environment))
        return false;
    environment.insert(additions);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    return true;
}

bool startCommandLine(const QString &commandLine, quint32 *error)
{
    QStringList entries;
    if (!machineEntries(&entries, error))
        return false;
    const QString folder = machineWorkingFolder();
    if (folder.isEmpty()) {
        if (error)
            *error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    std::wstring block = environmentBlock(entries);
    return startWithEnvironmentBlock(commandLine, block.data(), folder, error);
}

bool startCommandLine(const QString &commandLine, const QProcessEnvironment &environment, quint32 *error)
{
    std::wstring block = environmentBlock(environment.toStringList());
    return startWithEnvironmentBlock(commandLine, block.data(), QString(), error);
}

} // namespace kelvoranth::platform
