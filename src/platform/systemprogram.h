#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kelvoranth::platform {

// How a run of one of the system's own command-line tools ended.
struct SystemProgramRun {
    enum class Outcome { Finished, NotStarted, Crashed, TimedOut };
    Outcome outcome = Outcome::NotStarted;
    // The exit code, or what QProcess::execute reports instead: -2 not started, -1 crashed
    // (also for a run ended at its time limit).
    int exitCode = -2;
    QByteArray standardOutput;
    QByteArray standardError;

    bool succeeded() const { return outcome == Outcome::Finished && exitCode == 0; }
};

// Runs `program` (a file name such as "ipconfig.exe") from the system folder the system
// itself names, never one found by name on the search path or under a SystemRoot an
// unelevated process could have set, without a console window, and waits for it. A run
// that is still going after `timeoutMs` is ended and reported as TimedOut.
SystemProgramRun runSystemProgram(const QString &program, const QStringList &arguments, int timeoutMs);

} // namespace kelvoranth::platform
