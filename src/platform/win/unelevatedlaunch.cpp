#include "platform/processlaunch.h"

#include <windows.h>

#include <QDir>

#include <string>
#include <vector>

#include <userenv.h>

#include "platform/deelevation.h"
#include "platform/environmentblock.h"
#include "platform/shellrestart.h"
#include "platform/unelevatedroute.h"
#include "platform/win/shelltoken.h"
#include "platform/winhandle.h"

namespace kelvoranth::platform {

namespace {

bool fail(quint32 *error)
{
    if (error)
        *error = GetLastError();
    return false;
}

bool startCommandLineUnelevatedIn(const QString &commandLine, const QProcessEnvironment *environment, quint32 *error);

} // namespace

// The desktop shell runs with the user's normal token; a copy of that token starts the
// program, so an elevated KelvoRanth never lends its rights to a line the user's
// unelevated programs could have written. Going through the shell's token rather than
// asking Explorer to open a file keeps the command line's arguments intact.
bool startCommandLineUnelevated(const QString &commandLine, quint32 *error)
{
    return startCommandLineUnelevatedIn(commandLine, nullptr, error);
}

bool startCommandLineUnelevated(const QString &commandLine, const QProcessEnvironment &environment, quint32 *error)
{
    return startCommandLineUnelevatedIn(commandLine, &environment, error);
}

namespace {

// True when the process runs with an elevated token this program can read. A token that cannot
// even be opened is not this program's (which it could open): it is the user's.
bool runsWithOpenElevatedToken(HANDLE process)
{
    UniqueHandle token;
    if (!OpenProcessToken(process, TOKEN_QUERY, token.out()))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size) &&
           elevation.TokenIsElevated != 0;
}

// Starts the line with the desktop shell as the new process's parent ("UpdateProcThreadAttribute
// function", PROC_THREAD_ATTRIBUTE_PARENT_PROCESS: the parent must be opened with
// PROCESS_CREATE_PROCESS, and the new process inherits its token). "OpenProcess function": with
// the debug privilege, which the program enables at start, a process is opened whatever its
// security descriptor says. The new process is held until it is seen not to carry this
// program's elevated token. On failure the Windows error is set and *failed says where.
bool startWithShellAsParent(const std::wstring &application, std::wstring &buffer, const std::wstring *block,
                            ShellParentStep *failed)
{
    *failed = ShellParentStep::OpenShell;
    const DWORD shellPid = desktopShellPid();
    if (shellPid == 0) {
        SetLastError(ERROR_NOT_FOUND);
        return false;
    }
    const UniqueHandle shell(OpenProcess(PROCESS_CREATE_PROCESS, FALSE, shellPid));
    if (!shell)
        return false;
    *failed = ShellParentStep::Attributes;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<BYTE> storage(size);
    auto *attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (size == 0 || !InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return false;
    HANDLE parent = shell.get();
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process{};
    const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_DEFAULT_ERROR_MODE | CREATE_SUSPENDED |
                        (block ? CREATE_UNICODE_ENVIRONMENT : 0);
    bool created = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, &parent,
                                             sizeof(parent), nullptr, nullptr);
    if (created) {
        *failed = ShellParentStep::Create;
        created = CreateProcessW(application.c_str(), buffer.data(), nullptr, nullptr, FALSE, flags,
                                 block ? const_cast<wchar_t *>(block->data()) : nullptr, nullptr, &startup.StartupInfo,
                                 &process);
    }
    const DWORD createError = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!created) {
        SetLastError(createError);
        return false;
    }
    const UniqueHandle thread(process.hThread);
    const UniqueHandle child(process.hProcess);
    if (runsWithOpenElevatedToken(child.get())) {
        *failed = ShellParentStep::CheckToken;
        TerminateProcess(child.get(), 1);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        *failed = ShellParentStep::Resume;
        const DWORD resumeError = GetLastError();
        TerminateProcess(child.get(), 1);
        SetLastError(resumeError);
        return false;
    }
    return true;
}

bool isExistingFile(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(QDir::toNativeSeparators(path).toStdWString().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool startCommandLineUnelevatedIn(const QString &commandLine, const QProcessEnvironment *environment, quint32 *error)
{
    if (!runsElevated()) {
        // Not elevated, this program's environment is the user's own, and the program runs with
        // the user's rights either way.
        QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
        if (environment)
            own.insert(*environment);
        return startCommandLine(commandLine, own, error);
    }
    UniqueHandle userToken;
    const bool copied = copyShellToken(&userToken);
    const DWORD copyError = copied ? ERROR_SUCCESS : GetLastError();
    const ShellTokenCopy copy = copied                             ? ShellTokenCopy::Copied
                                : copyError == ERROR_ACCESS_DENIED ? ShellTokenCopy::Refused
                                                                   : ShellTokenCopy::Unavailable;
    const UnelevatedRoute route =
        unelevatedRoute(true, copy, environment != nullptr, commandLineStartsImage(commandLine, systemShellImage()));

    // The program by its full path, so that neither start searches for it (see
    // tokenApplicationName); a line that names none so is not started.
    const QString program = tokenApplicationName(commandLine, isExistingFile);
    if (program.isEmpty()) {
        SetLastError(ERROR_BAD_PATHNAME);
        return fail(error);
    }
    const std::wstring application = QDir::toNativeSeparators(program).toStdWString();
    // Written into by the call, like CreateProcessW's: a copy of its own.
    std::wstring buffer = commandLine.toStdWString();
    // Without a block of the caller's, the process gets the one of the token's user. With
    // variables to add, the block is that same user's, made from the token ("CreateEnvironmentBlock
    // function": the user's and the system's variables, not this process's, which are the
    // administrator's TEMP, APPDATA and USERPROFILE, or whatever an unelevated parent chose),
    // with the variables added. Its PATH is the registry's too, so the program started must find
    // its DLLs beside itself, as an installed one does. Without the shell's token (the shell as
    // parent) the block holds the system's variables only: still none of this process's.
    std::wstring block;
    if (environment) {
        LPVOID userBlock = nullptr;
        if (!CreateEnvironmentBlock(&userBlock, userToken.get(), FALSE))
            return fail(error);
        const QStringList entries = environmentBlockEntries(static_cast<const wchar_t *>(userBlock));
        DestroyEnvironmentBlock(userBlock);
        block = environmentBlock(withVariables(entries, *environment));
    }
    switch (route) {
    case UnelevatedRoute::OwnToken:
    case UnelevatedRoute::ShellToken:
        break;
    case UnelevatedRoute::ShellAsParent: {
        ShellParentStep failed = ShellParentStep::OpenShell;
        const bool started = startWithShellAsParent(application, buffer, environment ? &block : nullptr, &failed);
        // Only a failure that means the user's rights are out of reach is reported as such;
        // a missing program or folder is named by its own error.
        const DWORD startError = started ? ERROR_SUCCESS : GetLastError();
        noteDesktopTokenRefused(!started && shellParentFailureIsRefusal(failed, startError));
        if (!started) {
            SetLastError(startError);
            return fail(error);
        }
        if (error)
            *error = ERROR_SUCCESS;
        return true;
    }
    case UnelevatedRoute::Refused:
        noteDesktopTokenRefused(copy == ShellTokenCopy::Refused);
        SetLastError(copyError);
        return fail(error);
    }
    noteDesktopTokenRefused(false);
    // Refused here rather than cut short by the system ("CreateProcessWithTokenW function",
    // lpCommandLine: at most 1 024 characters).
    if (!tokenCommandLineProblem(commandLine).isEmpty()) {
        if (error)
            *error = kTokenCommandLineTooLong;
        return false;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const DWORD flags = CREATE_DEFAULT_ERROR_MODE | (environment ? CREATE_UNICODE_ENVIRONMENT : 0);
    if (!CreateProcessWithTokenW(userToken.get(), 0, application.c_str(), buffer.data(), flags,
                                 environment ? static_cast<LPVOID>(block.data()) : nullptr, nullptr, &startup,
                                 &process))
        return fail(error);
    // Started and not waited for: neither handle is needed.
    const UniqueHandle thread(process.hThread);
    const UniqueHandle child(process.hProcess);
    if (error)
        *error = ERROR_SUCCESS;
    return true;
}

} // namespace

} // namespace kelvoranth::platform
