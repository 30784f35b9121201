#pragma once
// A desktop shell on the stand-in: the recording program at the simulated Windows folder's
// explorer.exe, running until something ends it. A test can make the system "bring it back"
// by starting another one when the first is ended.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QTest>

#include <memory>

#include "standin.h"

namespace krtest {

class StandinShell
{
public:
    StandinShell() = default;
    StandinShell(const StandinShell &) = delete;
    StandinShell &operator=(const StandinShell &) = delete;
    ~StandinShell()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Starts it (or a program of that name elsewhere) and waits until it has recorded its start. Later runs of
    // explorer.exe answer at once again, so a shell the code under test starts does not linger.
    bool start(const QString &windowsPath = QStringLiteral("C:\\Windows\\explorer.exe"))
    {
        // A copy of the recording program rather than a link to it: it keeps its identity when
        // a test removes the file while it runs.
        const QString path = standin::hostPath(windowsPath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        if (standin::recorderProgram().isEmpty() || !QFile::copy(standin::recorderProgram(), path))
            return false;
        standin::ProgramAnswer lingering;
        lingering.delayMs = 120000;
        standin::setProgramAnswer(QStringLiteral("explorer.exe"), lingering);
        const auto starts = [] {
            int count = 0;
            for (const QJsonObject &call : standin::calls(QStringLiteral("program")))
                count += call.value(QStringLiteral("program")).toString() == QLatin1String("explorer.exe");
            return count;
        };
        const int before = starts();
        m_process.start(path, {});
        const bool started = m_process.waitForStarted(10000);
        const bool recorded = started && QTest::qWaitFor([&] { return starts() > before; }, 10000);
        standin::setProgramAnswer(QStringLiteral("explorer.exe"), {});
        return recorded;
    }

    quint32 pid() const { return static_cast<quint32>(m_process.processId()); }
    bool running() const { return m_process.state() == QProcess::Running; }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

// Stands in for the system starting the shell again after it was ended: when `shell` ends,
// `comeback` starts.
inline void bringBackWhenEnded(StandinShell &shell, StandinShell &comeback)
{
    QObject::connect(
        &shell.process(), &QProcess::finished, &shell.process(), [&comeback] { comeback.start(); },
        Qt::QueuedConnection);
}

} // namespace krtest
