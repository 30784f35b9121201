#pragma once
// What the startup page says, as pure functions of the entries it shows: labels, advice and
// impact texts, the journal record of a switch, the status lines, the two clipboard reports
// and the program behind a command line for its icon. No widget is touched here, so every
// text is tested on crafted entries without a window.
#include <QList>
#include <QString>

#include <optional>

#include "appcore/operationrecord.h"
#include "base/setenabledresult.h"
#include "base/signaturestatus.h"
#include "inventory/startupitem.h"

namespace kelvoranth::startuppage {

// "—", "已签名 ✓", "签名无效", "未签名", "未知"; empty for a value outside the five states.
QString signatureLabel(SignatureStatus state);
// The signature cell's tooltip; for signed files the signer follows when it is known.
QString signatureToolTip(SignatureStatus state, const QString &signer);
// Unsigned or badly signed: what the advice, the badges and the suspicious filter single out.
bool isSuspicious(SignatureStatus state);
// Where the entry is kept, as the dialog and the detail report name it.
QString locationText(const StartupItem &item);
// The scope and location lines of the source cell's tooltip.
QString sourceToolTip(const StartupItem &item);
// The command, or the executable when no command is stored.
QString commandText(const StartupItem &item);
// The fixed advice rule of the page (no AI service is asked).
QString advice(const StartupItem &item, SignatureStatus state);
// The impact badge: a fixed rule from the entry's row, nothing is measured.
QString costLabel(const StartupItem &item, int row, SignatureStatus state);

// The journal record of one switch, undoable only after a success.
OperationRecord toggleRecord(const StartupItem &item, bool enable, const SetEnabledResult &result);
// What a press on an entry's switch says when the entry is no longer as its card showed it:
// `now` is its state in the registry at the press (none: the entry is gone), `wanted` the state
// the press asks for. Empty when the press goes ahead; otherwise nothing is switched or
// journalled.
QString unchangedSwitchText(const StartupItem &item, std::optional<bool> now, bool wanted);

// The counts over the visible entries that the status texts and the snapshot report.
struct Counts {
    int enabled = 0;
    int disabled = 0;
    int suggested = 0; // enabled and suspicious
    int trusted = 0;
    int untrusted = 0;
    int unsignedCount = 0;
    int unverified = 0;
    void add(const StartupItem &item, SignatureStatus state);
    int savingSeconds() const { return suggested * 2; }
};

// The bottom summary line; `selected` is the selected entry or a default one.
QString statusLine(int visible, int total, const StartupItem &selected, const Counts &counts);
// The label at the right end of the tab row.
QString tabRowLabel(const Counts &counts);

// One visible entry as the reports read it.
struct ReportEntry {
    StartupItem item;
    int row = -1; // the model row, which the impact text depends on
    SignatureStatus state = SignatureStatus::NotChecked;
    QString signer;
};
QString detailReport(const ReportEntry &entry);
QString snapshotReport(const QList<ReportEntry> &visible, int total, const QString &search, bool suspiciousOnly,
                       const QString &time);

// The existing executable a command line or path names, for its icon; empty when none is found.
QString resolveExeForIcon(const QString &text);

} // namespace kelvoranth::startuppage
