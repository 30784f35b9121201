#pragma once
// What the file unlocker page says, without widgets: chip labels, log entries, the report,
// and the questions before closing, killing or deleting at reboot, which name every target.
#include <QDateTime>
#include <QFontMetrics>
#include <QList>
#include <QString>
#include <QStringList>

#include "inventory/processinfo.h"

namespace kelvoranth {

// A pasted line (or URL) that names no entry the program takes, and why, in words.
struct RefusedPaste {
    QString line;
    QString reason;
};

} // namespace kelvoranth

namespace kelvoranth::unlockertexts {

// A chip's text: the file name, or the whole path where it has none (a drive root); with
// control and bidi characters shown. The chip shows it (or what chipText keeps of it) quoted
// (chipShown), as every message names a path.
QString chipLabel(const QString &path);
// What a chip shows of `text` (its label or chipText of it): in visible quotes, so a blank or a
// period at the name's end shows.
QString chipShown(const QString &text);

// The text a chip shows of `label` (its chipLabel) in `width` pixels of `metrics`: the whole
// label when it fits; otherwise elided so that what tells it from the other chips' labels in
// `labels` stays in view: a little of the beginning the labels share, the part where they part
// ways (with as much around it as fits), and the extension they share ("quar…nt-Q3-final….xlsx").
// A label that shares neither beginning nor end with another is cut in the middle.
QString chipText(const QString &label, const QStringList &labels, const QFontMetrics &metrics, int width);

// `text` with break marks (pathtext::breakable) wherever a run of it, a path mostly, is wider than
// a narrow line in `metrics`: a wrapped label (a question, the status line) then breaks it as the
// path label does, instead of drawing its end, closing quote and all, past its edge. The marks
// only allow a break; a line as wide as the label still fills it.
QString wrappable(const QString &text, const QFontMetrics &metrics);

// The log's lines for the refused lines of a paste: each quoted as given, with its reason; the
// first few, and how many more.
QStringList refusedPasteLines(const QList<RefusedPaste> &refused);
// The status line of a paste that named nothing (`told` says so): with the one refused line and
// its reason, or the count of them.
QString refusedPasteStatus(const QString &told, const QList<RefusedPaste> &refused);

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
// What the latest listing of the targets' holders found: how many processes hold them (-1: not
// known), and how many files could not be asked about.
struct Holding {
    int processes = -1;
    int unaskedFiles = 0;
};
// The delete-on-reboot question, naming each path, and what it names where that differs
// ("S:\x → C:\Windows\Temp\x"), and saying when they go: what nobody holds at once, what a
// program holds at the next restart. `protectedFolders` are the Windows and program folders, and a
// target whose path or acted-on path lies inside one of them, or holds one, gets a warning of its
// own. A target pasted without the white space at its name's end says so beside the neighbour
// that has it.
Question deleteQuestion(const QList<DeleteTarget> &targets, const QStringList &protectedFolders,
                        const Holding &holding = {});
// The targets that lie in one of `folders` or contain one, in target order.
QStringList protectedHits(const QStringList &targets, const QStringList &folders);

// Asked before services among the ticked holders are asked to stop.
Question serviceCloseQuestion(const QList<ProcessInfo> &services);
// Asked when the system can only close every holder at once, not just the ticked ones.
Question closeAllQuestion(const QList<ProcessInfo> &all, int ticked);

// Whether the holders found now differ from those shown (by PID and start time, in any order).
bool holdersChanged(const QList<ProcessInfo> &shown, const QList<ProcessInfo> &now);

} // namespace kelvoranth::unlockertexts
