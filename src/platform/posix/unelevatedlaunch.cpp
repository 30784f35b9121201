#include "platform/processlaunch.h"

#include <windows.h>

#include <userenv.h>

#include <QProcessEnvironment>

#include "platform/environmentblock.h"
#include "platform/posix/userenvironment.h"
#include "platform/unelevatedroute.h"

namespace kelvoranth::platform {

QProcessEnvironment desktopUserEnvironment(const QProcessEnvironment &additions)
{
    // The simulated machine's user is this program's: its token names that user.
    LPVOID block = nullptr;
    if (!CreateEnvironmentBlock(&block, GetCurrentProcessToken(), TRUE)) {
        QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
        own.insert(additions);
        return own;
    }
    const QStringList entries = withVariables(environmentBlockEntries(static_cast<const wchar_t *>(block)), additions);
    DestroyEnvironmentBlock(block);
    QProcessEnvironment environment;
    for (const QString &entry : entries) {
        // Entries whose name begins with '=' are Windows' per-drive folders: nothing here.
        const int equals = static_cast<int>(entry.indexOf(QLatin1Char('=')));
        if (equals > 0)
            environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return environment;
}

namespace {

// The start with the user's token takes no longer line on Windows; here it is refused the same
// way, so that what callers say about it can be seen.
bool tooLongForToken(const QString &commandLine, quint32 *error)
{
    if (tokenCommandLineProblem(commandLine).isEmpty())
        return false;
    if (error)
        *error = kTokenCommandLineTooLong;
    return true;
}

} // namespace

// This host has no elevated token to shed. What the Windows stand-in treats as elevation
// is its KELVORANTH_STANDIN_ELEVATED switch, so the program starts with that switch off
// and meets the same refusals an unelevated Windows program would.
bool startCommandLineUnelevated(const QString &commandLine, quint32 *error)
{
    if (tooLongForToken(commandLine, error))
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KELVORANTH_STANDIN_ELEVATED"), QStringLiteral("0"));
    return startCommandLine(commandLine, environment, error);
}

bool startCommandLineUnelevated(const QString &commandLine, const QProcessEnvironment &environment, quint32 *error)
{
    if (tooLongForToken(commandLine, error))
        return false;
    QProcessEnvironment unelevated = desktopUserEnvironment(environment);
    unelevated.insert(QStringLiteral("KELVORANTH_STANDIN_ELEVATED"), QStringLiteral("0"));
    return startCommandLine(commandLine, unelevated, error);
}

} // namespace kelvoranth::platform
