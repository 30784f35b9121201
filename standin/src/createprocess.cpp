// CreateProcessW: the command line is read by the Windows rules, the program is found on
// the simulated drive, the call is recorded with its exact command line, and a program
// that is there and executable (a stand-in program) runs. Nothing goes through a shell.
#include <windows.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cmdline.h"
#include "handles.h"
#include "kr_standin.h"

extern char **environ;

namespace krstandin {

namespace {

// What a started program's handles share: signalled once the program has ended.
struct ChildState {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int exitCode = 0;
};

class ChildObject : public KernelObject
{
public:
    explicit ChildObject(std::shared_ptr<ChildState> state) : m_state(std::move(state)) {}
    bool waitFor(DWORD ms) override
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        auto done = [this] { return m_state->done; };
        if (ms == INFINITE) {
            m_state->ended.wait(lock, done);
            return true;
        }
        return m_state->ended.wait_for(lock, std::chrono::milliseconds(ms), done);
    }
    bool trySignalled() override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->done;
    }

private:
    std::shared_ptr<ChildState> m_state;
};

// "A=B\0C=D\0\0" in wide or narrow characters; entries starting with '=' are the
// per-drive current directories of Windows and mean nothing here.
std::vector<std::string> environmentFrom(LPVOID block, bool unicode)
{
    std::vector<std::string> entries;
    if (unicode) {
        for (auto *p = static_cast<const wchar_t *>(block); *p; p += wcslen(p) + 1)
            if (*p != L'=')
                entries.push_back(QString::fromWCharArray(p).toStdString());
    } else {
        for (auto *p = static_cast<const char *>(block); *p; p += strlen(p) + 1)
            if (*p != '=')
                entries.emplace_back(p);
    }
    return entries;
}

// Reaps the program when it ends, so no zombie stays behind a caller that never waits.
void watchChild(pid_t pid, const std::shared_ptr<ChildState> &state)
{
    std::thread([pid, state] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        state->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        state->ended.notify_all();
    }).detach();
}

} // namespace

} // namespace krstandin

using namespace krstandin;

BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL, DWORD dwCreationFlags, LPVOID lpEnvironment,
                           LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation)
{
    KR_STANDIN_FAULT("CreateProcessW", FALSE);
    if (!lpStartupInfo || !lpProcessInformation || (!lpApplicationName && !lpCommandLine))
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    const QString application = lpApplicationName ? QString::fromWCharArray(lpApplicationName) : QString();
    const QString commandLine = lpCommandLine ? QString::fromWCharArray(lpCommandLine) : QString();
    const QString directory = lpCurrentDirectory ? QString::fromWCharArray(lpCurrentDirectory) : QString();

    QString programText;
    QString programHost;
    DWORD error = ERROR_SUCCESS;
    if (lpApplicationName) {
        // An application name is taken as it is: no search, nothing appended.
        programText = application;
        programHost = cmdline::existingHostPath(application);
        if (programHost.isEmpty() || !QFileInfo(programHost).isFile())
            error = ERROR_FILE_NOT_FOUND;
    } else {
        error = cmdline::findProgram(commandLine,
                                     {QStringLiteral("C:\\Windows\\System32"), QStringLiteral("C:\\Windows\\System"),
                                      QStringLiteral("C:\\Windows")},
                                     &programText, &programHost);
    }
    QString directoryHost;
    if (error == ERROR_SUCCESS && lpCurrentDirectory) {
        directoryHost = cmdline::existingHostPath(directory);
        if (directoryHost.isEmpty() || !QFileInfo(directoryHost).isDir())
            error = ERROR_DIRECTORY;
    }
    if (error == ERROR_SUCCESS && !QFileInfo(programHost).isExecutable())
        error = ERROR_BAD_EXE_FORMAT;
    // The new process runs with our token, so it is elevated as we are, unless the caller hands
    // it a block whose stand-in switch says otherwise (the stand-in's way of starting a program
    // with another token). A block without the switch gets ours, so the program sees the token
    // it runs with.
    std::vector<std::string> envStorage;
    if (lpEnvironment)
        envStorage = environmentFrom(lpEnvironment, (dwCreationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
    bool childElevated = isElevated();
    bool switchGiven = false;
    static const std::string_view kSwitch = "KELVORANTH_STANDIN_ELEVATED=";
    for (const std::string &entry : envStorage) {
        if (entry.compare(0, kSwitch.size(), kSwitch) == 0) {
            const QByteArray value = QByteArray::fromStdString(entry.substr(kSwitch.size())).toLower();
            childElevated = value.isEmpty() || (value != "0" && value != "false" && value != "no");
            switchGiven = true;
        }
    }
    if (lpEnvironment && !switchGiven && !childElevated)
        envStorage.push_back(std::string(kSwitch) + "0");
    if (error == ERROR_SUCCESS && !childElevated && requiresAdministrator(programHost))
        error = ERROR_ELEVATION_REQUIRED;

    // The program sees the command line as its C runtime would split it.
    QStringList arguments = cmdline::split(lpCommandLine ? commandLine : application);
    if (!arguments.isEmpty())
        arguments.removeFirst();
    recordCall(
        QStringLiteral("CreateProcessW"),
        QJsonObject{{QStringLiteral("applicationName"), lpApplicationName ? QJsonValue(application) : QJsonValue()},
                    {QStringLiteral("commandLine"), lpCommandLine ? QJsonValue(commandLine) : QJsonValue()},
                    {QStringLiteral("program"), programText},
                    {QStringLiteral("args"), QJsonArray::fromStringList(arguments)},
                    {QStringLiteral("currentDirectory"), directory},
                    {QStringLiteral("creationFlags"), static_cast<double>(dwCreationFlags)},
                    {QStringLiteral("environment"), lpEnvironment != nullptr},
                    {QStringLiteral("error"), static_cast<double>(error)}});
    if (error != ERROR_SUCCESS)
        return failWith(error, FALSE);

    // argv[0] is the program's own path, whose file name selects a stand-in program's role.
    std::vector<std::string> argvStorage{QFile::encodeName(programHost).toStdString()};
    for (const QString &argument : arguments)
        argvStorage.push_back(argument.toStdString());
    std::vector<char *> argv;
    argv.reserve(argvStorage.size() + 1);
    for (std::string &s : argvStorage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    std::vector<char *> envp;
    if (lpEnvironment) {
        for (std::string &s : envStorage)
            envp.push_back(s.data());
        envp.push_back(nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directoryHost.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, QFile::encodeName(directoryHost).constData());
    pid_t pid = 0;
    const int spawnError =
        ::posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), lpEnvironment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0)
        return failWith(spawnError == EACCES ? DWORD(ERROR_ACCESS_DENIED) : DWORD(ERROR_BAD_EXE_FORMAT), FALSE);

    auto state = std::make_shared<ChildState>();
    watchChild(pid, state);
    lpProcessInformation->hProcess = insertHandle(std::make_shared<ChildObject>(state));
    lpProcessInformation->hThread = insertHandle(std::make_shared<ChildObject>(state));
    lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
    lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}
