#pragma once
// What the process page says, as pure functions of the records it shows: cell texts, the
// detail pane, the clipboard reports, the confirmation requests and the status lines. No
// widget is touched here, so every text is tested on crafted records without a window.
#include <QList>
#include <QString>
#include <QUrl>

#include "base/signaturestatus.h"
#include "inventory/processsnapshot.h"
#include "mcp/consentrequest.h"

namespace kelvoranth::processpage {

// "—" without a sample, else one decimal and "%".
QString cpuText(double cpuPercent);
// The signature state as every part of the page names it ("—", "已签名 ✓", …).
QString signatureText(SignatureStatus state);
// The signature cell's tooltip; the signer line follows for signed files when a name is known.
QString signatureToolTip(SignatureStatus state, const QString &signer);
// The name of a state in the snapshot's count line and the filter combo ("未验证", "已签名", …).
QString signatureFilterName(SignatureStatus state);
// A sum of bytes: "0 MB", megabytes below 1024, gigabytes with two decimals from there.
QString totalText(qint64 bytes);

// An unsigned or badly signed file, or one that runs from a temporary or per-user folder.
bool looksRisky(const ProcessSnapshot &process, SignatureStatus state);

// The six texts of the detail pane for one process (or its empty state for PID 0).
struct DetailTexts {
    QString title;
    QString subtitle;
    QString path;
    QString metrics;
    QString clues;
    QString hint;
    bool risky = false;
};
DetailTexts detailTexts(const ProcessSnapshot &process, SignatureStatus state, const QString &signer);

// "KelvoRanth 进程详情" and nine lines about one process, for the clipboard.
QString detailsReport(const ProcessSnapshot &process, SignatureStatus state, const QString &signer);

// One visible row of the snapshot report, with what the signature caches hold for it.
struct SnapshotRow {
    ProcessSnapshot process;
    SignatureStatus state = SignatureStatus::NotChecked;
    QString signer;
};
// The snapshot of what the table shows, in the table's order. `generatedAt` is the ISO time
// text; `search` and `filterName` are the conditions as the user set them.
QString snapshotReport(const QList<SnapshotRow> &rows, int totalRows, const QString &search, const QString &filterName,
                       const QString &generatedAt);

// The status line's count part, with the selected process when there is one (PID ≠ 0).
QString statusText(int visible, int total, const ProcessSnapshot &selected);

// The commit-charge line: its text and the theme colour it takes.
struct CommitLine {
    QString text;
    enum class Tone { Muted, Normal, Warning, Danger } tone = Tone::Muted;
};
CommitLine commitLine(quint64 usedBytes, quint64 totalBytes, double percent);

// The confirmation shown before a process is ended.
consent::Request killRequest(const ProcessSnapshot &process);
// The confirmation shown before the desktop shell is ended and started again; names the
// system's own shell program that will be started.
consent::Request restartShellRequest(const ProcessSnapshot &process, const QString &shellPath);

// True when `exePath` is the system's own shell `shellImage` (separators, "." and ".." and
// letter case do not matter). A shell restart is offered only for that program.
bool isSystemShell(const QString &exePath, const QString &shellImage);

// The web search for a process name: path "/search", key "q", the name percent-encoded.
QUrl searchUrl(const QString &name);

// Why the kill menu entry and button are disabled; empty when the process may be ended.
QString killRefusal(quint32 pid, quint32 ownPid);

} // namespace kelvoranth::processpage
