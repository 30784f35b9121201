#pragma once
// What the file unlocker page says, without widgets: chip labels, log entries, the report,
// and the questions before closing, killing or deleting at reboot, which name every target.
#include <QDateTime>
#include <QFontMetrics>
#include <QList>
#include <QString>
#include <QStringList>

#include "inventory/processinfo.h"

namespace kelvoranth::unlockertexts {

// A chip's text: the file name, or the whole path where it has none (a drive root); with
// control and bidi characters shown.
QString chipLabel(const QString &path);

// The text a chip shows of `label` (its chipLabel) in `width` pixels of `metrics`: the whole
// label when it fits; otherwise elided so that what tells it from the other chips' labels in
// `labels` stays in view: a little of the beginning the labels share, the part where they part
// ways (with as much around it as fits), and the extension they share ("quar…nt-Q3-final….xlsx").
// A label that shares neither beginning nor end with another is cut in the middle.
QString chipText(const QString &label, const QStringList &labels, const QFontMetrics &metrics, int width);

// One log entry as the log view's HTML: time, tag coloured by level (0 info, 1 warning,
// 2 error), and the message escaped so that markup in a path is shown as text.
QString logEntryHtml(const QString &time, int level, const QString &message);

struct ReportInput {
    QStringList targets;
    QStringList removedPaths;
    QList<ProcessInfo> rows;
    QList<quint32> checkedPids;
    QString logText; // the log view's plain text
    QDateTime generated;
};
// The clipboard report, lines joined with "\n".
QString report(const ReportInput &input);

// "name (PID n) · path" for confirmations and log lines.
QString processLine(const ProcessInfo &process);

struct Question {
    QString text;
    QString details; // the full list when the text shows only the first entries
};

// The forced kill's question, naming each ticked process.
Question killQuestion(const QList<ProcessInfo> &processes);

struct DeleteTarget {
    QString path;
    bool folder = false;
    // What the path names where it is acted on (FileUnlockService::actedOnPath), when that is
    // not the path as given ("S:\x" on a subst drive: "C:\Windows\Temp\x"); else empty.
    QString actedOn;
    // The entry beside it whose name is the pasted one with the white space at its end, which
    // the paste left out ("b " for a pasted "b "); else empty.
    QString trimmedNeighbour;
};
// The delete-on-reboot question, naming each path, and what it names where that differs
// ("S:\x → C:\Windows\Temp\x"); `protectedFolders` are the Windows and program folders, and a
// target whose path or acted-on path lies inside one of them, or holds one, gets a warning of its
// own. A target pasted without the white space at its name's end says so beside the neighbour
// that has it.
Question deleteQuestion(const QList<DeleteTarget> &targets, const QStringList &protectedFolders);
// The targets that lie in one of `folders` or contain one, in target order.
QStringList protectedHits(const QStringList &targets, const QStringList &folders);

// Asked before services among the ticked holders are asked to stop.
Question serviceCloseQuestion(const QList<ProcessInfo> &services);
// Asked when the system can only close every holder at once, not just the ticked ones.
Question closeAllQuestion(const QList<ProcessInfo> &all, int ticked);

// Whether the holders found now differ from those shown (by PID and start time, in any order).
bool holdersChanged(const QList<ProcessInfo> &shown, const QList<ProcessInfo> &now);

} // namespace kelvoranth::unlockertexts
