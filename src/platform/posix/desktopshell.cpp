#include "platform/shellrestart.h"

#include <QFileInfo>

#include "platform/deelevation.h"
#include "platform/desktopusertoken.h"

namespace kelvoranth::platform {

// This host has no shell window: the simulated machine's shell is running while a process
// runs its Windows folder's explorer.exe in this program's session.
quint32 desktopShellPid()
{
    quint32 session = 0;
    if (!ownSessionId(&session))
        return 0;
    const QList<quint32> shells = shellProcessesToEnd(runningShellCandidates(), session, systemShellImage());
    return shells.isEmpty() ? 0 : shells.first();
}

// The simulated machine has one user, at its desktop and running this program: the null token
// of the calls names that user.
bool desktopUserToken(UniqueHandle *token)
{
    token->reset();
    return true;
}

// The program counts as elevated here (the stand-in's default), so, as on Windows, the
// user's token is there to be taken only while a shell runs. What it stands for is the
// de-elevated start of launchDeElevated.
SavedShellToken SavedShellToken::take()
{
    SavedShellToken saved;
    saved.m_valid = desktopShellPid() != 0;
    return saved;
}

bool SavedShellToken::startShell(const QString &shellPath) const
{
    if (!m_valid || !QFileInfo::exists(shellPath))
        return false;
    return launchDeElevated(shellPath);
}

} // namespace kelvoranth::platform
