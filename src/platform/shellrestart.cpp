#include "platform/shellrestart.h"

#include <windows.h>

#include <tlhelp32.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

#include <vector>

#include "platform/deelevation.h"
#include "platform/processidentity.h"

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

QString shellHandOffCommandLine(const QString &explorer, const QString &argument)
{
    if (explorer.isEmpty() || argument.isEmpty() || argument.contains(QLatin1Char('"')) ||
        explorer.contains(QLatin1Char('"')))
        return QString();
    // Backslashes just before a closing quote are doubled ("Parsing C++ command-line
    // arguments"): the root of a drive, C:\, would otherwise escape the quote.
    QString quoted = argument;
    int trailing = 0;
    while (trailing < quoted.size() && quoted.at(quoted.size() - 1 - trailing) == QLatin1Char('\\'))
        ++trailing;
    quoted.append(QString(trailing, QLatin1Char('\\')));
    return QLatin1Char('"') + explorer + QStringLiteral("\" \"") + quoted + QLatin1Char('"');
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
