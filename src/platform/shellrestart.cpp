#include "platform/shellrestart.h"

#include <windows.h>

#include <tlhelp32.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

#include <vector>

#include "platform/deelevation.h"
#include "platform/processidentity.h"
#include "platform/processlaunch.h"
#include "platform/systemfolders.h"

namespace kelvoranth::platform {

namespace {

QString normalisedPath(const QString &path)
{
    return QDir::cleanPath(QString(path.trimmed()).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

// A process judged for ending, with the handle it was judged through: while it is held the
// system does not give the PID to another process.
struct HeldCandidate {
    ShellCandidate candidate;
    UniqueHandle handle;
    bool mayTerminate = false;
};

std::vector<HeldCandidate> listCandidates(const QString &imageName)
{
    std::vector<HeldCandidate> listed;
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return listed;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        // The name narrows the list cheaply; the full image path decides.
        if (QString::fromWCharArray(entry.szExeFile).compare(imageName, Qt::CaseInsensitive) != 0)
            continue;
        HeldCandidate held;
        held.candidate.pid = entry.th32ProcessID;
        held.handle.reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                      entry.th32ProcessID));
        held.mayTerminate = static_cast<bool>(held.handle);
        if (!held.handle)
            held.handle.reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (!held.handle)
            continue; // gone, or not even to be asked: not ours to judge
        held.candidate.imagePath = imagePathOfProcess(held.handle.get());
        DWORD session = 0;
        // "ProcessIdToSessionId function" (Win32 documentation): the Remote Desktop Services
        // session of the process, asked with query rights on it (a process that cannot be
        // asked is left alone); with the handle held, of the very process judged here. Wine
        // treats every account as one user, so it cannot show another user's shell.
        if (!ProcessIdToSessionId(entry.th32ProcessID, &session))
            continue;
        held.candidate.sessionId = session;
        listed.push_back(std::move(held));
    }
    return listed;
}

} // namespace

QList<quint32> shellProcessesToEnd(const QList<ShellCandidate> &processes, quint32 ownSession,
                                   const QString &shellImage)
{
    QList<quint32> selected;
    if (shellImage.trimmed().isEmpty())
        return selected;
    const QString shell = normalisedPath(shellImage);
    for (const ShellCandidate &process : processes) {
        if (process.pid == 0 || process.sessionId != ownSession || process.imagePath.trimmed().isEmpty())
            continue;
        if (normalisedPath(process.imagePath).compare(shell, Qt::CaseInsensitive) == 0)
            selected.append(process.pid);
    }
    return selected;
}

bool shellCameBack(quint32 shellPid, const QList<quint32> &ended)
{
    return shellPid != 0 && !ended.contains(shellPid);
}

ShellStart shellStartAfterWaiting(bool shellBack, bool haveUnelevatedToken)
{
    if (shellBack)
        return ShellStart::NotNeeded;
    return haveUnelevatedToken ? ShellStart::WithSavedToken : ShellStart::Refused;
}

QString shellHandOffCommandLine(const QString &explorer, const QString &argument, ShellHandOff how, QString *problem)
{
    const auto refuse = [problem](const QString &why) {
        if (problem)
            *problem = why;
        return QString();
    };
    if (explorer.isEmpty() || argument.isEmpty())
        return refuse(QStringLiteral("没有可交给资源管理器的路径"));
    if (argument.contains(QLatin1Char('"')) || explorer.contains(QLatin1Char('"')))
        return refuse(QStringLiteral("路径含有双引号, 无法安全地交给资源管理器"));
    // Backslashes just before a closing quote are doubled ("Parsing C++ command-line
    // arguments"): the root of a drive, C:\, would otherwise escape the quote.
    QString quoted = argument;
    int trailing = 0;
    while (trailing < quoted.size() && quoted.at(quoted.size() - 1 - trailing) == QLatin1Char('\\'))
        ++trailing;
    quoted.append(QString(trailing, QLatin1Char('\\')));
    // Explorer splits "/select," from the path itself, at the comma ("Explorer command-line
    // switches"); the quotes keep spaces and commas of the path in it.
    const QString commandLine = QLatin1Char('"') + explorer + QStringLiteral("\" ") +
                                (how == ShellHandOff::Select ? QStringLiteral("/select,") : QString()) +
                                QLatin1Char('"') + quoted + QLatin1Char('"');
    if (commandLine.size() > kLongestTokenCommandLine)
        return refuse(QStringLiteral("路径过长: 交给资源管理器的命令行有 %1 个字符, 超过系统允许的 %2 个字符")
                          .arg(commandLine.size())
                          .arg(kLongestTokenCommandLine));
    if (problem)
        problem->clear();
    return commandLine;
}

bool handToShell(const QString &argument, ShellHandOff how, QString *problem)
{
    // By the Windows folder's path, never searched for by name. Started with this program's
    // token instead of the shell's, the new Explorer would become an elevated desktop shell
    // whenever none runs ("GetShellWindow function", Win32 documentation: no shell, no shell
    // window); without a running shell there is no token to copy, and nothing starts.
    const QString folder = windowsFolder();
    if (folder.isEmpty()) {
        if (problem)
            *problem = QStringLiteral("找不到 Windows 文件夹");
        return false;
    }
    const QString commandLine = shellHandOffCommandLine(
        QDir::toNativeSeparators(folder + QStringLiteral("/explorer.exe")), argument, how, problem);
    if (commandLine.isEmpty())
        return false;
    quint32 error = 0;
    if (startCommandLineUnelevated(commandLine, &error))
        return true;
    if (problem)
        *problem = error == ERROR_NOT_FOUND
                       ? QStringLiteral("桌面外壳 (资源管理器) 未在运行, 无法以桌面用户的身份打开")
                       : QStringLiteral("以桌面用户的身份启动资源管理器失败 (错误码 %1)").arg(error);
    return false;
}

bool ownSessionId(quint32 *session)
{
    DWORD own = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &own))
        return false;
    *session = own;
    return true;
}

QList<ShellCandidate> runningShellCandidates()
{
    QList<ShellCandidate> candidates;
    const QString shellImage = systemShellImage();
    if (shellImage.isEmpty())
        return candidates;
    for (const HeldCandidate &held : listCandidates(QFileInfo(shellImage).fileName()))
        candidates.append(held.candidate);
    return candidates;
}

EndedShells endOwnSessionShells(int waitMs)
{
    EndedShells result;
    const QString shellImage = systemShellImage();
    if (shellImage.isEmpty())
        return result;
    quint32 session = 0;
    if (!ownSessionId(&session)) {
        result.sessionUnknown = true;
        return result;
    }
    std::vector<HeldCandidate> listed = listCandidates(QFileInfo(shellImage).fileName());
    QList<ShellCandidate> candidates;
    for (const HeldCandidate &held : listed)
        candidates.append(held.candidate);
    const QList<quint32> selected = shellProcessesToEnd(candidates, session, shellImage);

    std::vector<HANDLE> ending;
    for (HeldCandidate &held : listed) {
        if (!selected.contains(held.candidate.pid))
            continue;
        // "TerminateProcess function" (Win32 documentation): the call only starts the end and
        // returns at once; the handle is signalled when the process is gone.
        if (held.mayTerminate && TerminateProcess(held.handle.get(), 1)) {
            result.ended.append(held.candidate.pid);
            ending.push_back(held.handle.get());
        } else {
            result.failed.append(held.candidate.pid);
        }
    }
    const QDeadlineTimer deadline(qMax(waitMs, 0));
    for (HANDLE process : ending)
        WaitForSingleObject(process, static_cast<DWORD>(qMax<qint64>(deadline.remainingTime(), 0)));
    return result;
}

} // namespace kelvoranth::platform
