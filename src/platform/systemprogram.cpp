#include "platform/systemprogram.h"

#include <QDir>
#include <QProcess>

#include "platform/hiddenprocess.h"
#include "platform/processlaunch.h"
#include "platform/systemfolders.h"

namespace kelvoranth::platform {

SystemProgramRun runSystemProgram(const QString &program, const QStringList &arguments, int timeoutMs)
{
    SystemProgramRun run;
    const QString folder = systemFolder();
    if (folder.isEmpty())
        return run;
    QProcess process;
    hideConsoleWindow(process);
    if (!useMachineEnvironment(process))
        return run;
    process.start(QDir::toNativeSeparators(folder + QLatin1Char('/') + program), arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(qMax(timeoutMs, 1)))
        return run;
    if (!process.waitForFinished(qMax(timeoutMs, 1)) && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(3000);
        run.outcome = SystemProgramRun::Outcome::TimedOut;
        run.exitCode = -1;
        return run;
    }
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    if (process.exitStatus() != QProcess::NormalExit) {
        run.outcome = SystemProgramRun::Outcome::Crashed;
        run.exitCode = -1;
        return run;
    }
    run.outcome = SystemProgramRun::Outcome::Finished;
    run.exitCode = process.exitCode();
    return run;
}

} // namespace kelvoranth::platform
