#include "platform/processlaunch.h"

#include <QProcessEnvironment>

namespace kelvoranth::platform {

// This host has no elevated token to shed. What the Windows stand-in treats as elevation
// is its KELVORANTH_STANDIN_ELEVATED switch, so the program starts with that switch off
// and meets the same refusals an unelevated Windows program would.
bool startCommandLineUnelevated(const QString &commandLine, quint32 *error)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KELVORANTH_STANDIN_ELEVATED"), QStringLiteral("0"));
    return startCommandLine(commandLine, environment, error);
}

bool startCommandLineUnelevated(const QString &commandLine, const QProcessEnvironment &environment, quint32 *error)
{
    // The simulated machine's one user is this program's: its environment is the user's own.
    QProcessEnvironment unelevated = QProcessEnvironment::systemEnvironment();
    unelevated.insert(environment);
    unelevated.insert(QStringLiteral("KELVORANTH_STANDIN_ELEVATED"), QStringLiteral("0"));
    return startCommandLine(commandLine, unelevated, error);
}

} // namespace kelvoranth::platform
