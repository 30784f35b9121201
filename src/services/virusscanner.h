#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

#include "services/defenderstatus.h"
#include "services/virusthreatitem.h"

namespace kelvoranth {

// Drives Defender for one run: status, quick or full scan through the PowerShell cmdlets,
// or a per-file scan with MpCmdRun.exe followed by collecting the detections. Moved to a
// thread of its own; every run ends with exactly one of finished, failed or cancelled.
class VirusScanner : public QObject
{
    Q_OBJECT
public:
    enum Kind {
        Status = 0,
        Custom = 1,
        Quick = 2,
        Full = 3,
    };
    Q_ENUM(Kind)

    VirusScanner(Kind kind, const QString &targetPath, QObject *parent = nullptr);

    // The longest the run may take before the scanner stops waiting for it (tests shorten it);
    // by default virusscan::timeLimitMs of the kind.
    void setTimeLimitMs(qint64 limitMs) { timeLimitMs = limitMs; }

public slots:
    void process();
    // Called directly from the requesting thread; takes effect at the next polling point.
    void cancel();

signals:
    void heartbeat(int seconds);
    void fileProgress(int done, int total, const QString &text);
    void finished(const kelvoranth::DefenderStatus &status, const QList<kelvoranth::VirusThreatItem> &threats);
    void failed(const QString &message);
    void cancelled();

private:
    void processDefenderScan();
    void processCustomPerFile();
    // Runs the collect script and reports; shared by the custom flow.
    void finishWithOutput(const QByteArray &standardOutput, const QByteArray &standardError);

    Kind kind;
    QString targetPath;
    qint64 timeLimitMs = 0;
    std::atomic<bool> cancelRequested{false};
};

namespace virusscan {

// PowerShell's absolute path in the system folder (an elevated program never searches
// for it by name), native separators.
QString powerShellProgram();
// "-NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand <script>".
QStringList psArgs();
// The highest-versioned MpCmdRun.exe of the Defender platform folders, else the one in
// Program Files; empty when there is none. Native separators.
QString findMpCmdRun();
// How long a status query (minutes), a quick scan (hours) or a full scan (a day) may run before
// the scanner gives up on it: far beyond what each takes on a slow disk, but not for ever. 0,
// no limit of its own, for the per-file scan, whose steps have their own.
qint64 timeLimitMs(VirusScanner::Kind kind);
// "2 小时", "5 分钟", "30 秒": whole units, the largest that fits.
QString durationText(qint64 ms);
// What the user is told when a run of `kind` passed `limitMs`.
QString timeLimitText(VirusScanner::Kind kind, qint64 limitMs);
// Parses the script's output; returns true on FAILURE (with `error` set), false on success.
bool parseScanJson(const QByteArray &standardOutput, const QByteArray &standardError, DefenderStatus *status,
                   QList<VirusThreatItem> *threats, QString *error);

} // namespace virusscan

} // namespace kelvoranth
