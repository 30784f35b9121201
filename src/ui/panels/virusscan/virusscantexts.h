#pragma once
// What the Defender page says, as pure functions of what the scanner reports: the status
// card, the status lines of a run, the threat cells and their colours, and the journal's
// detail. Everything Defender or the file system wrote is outside text here: escaped where
// it goes into the card's rich text, its control and bidi characters shown where it goes
// into a plain label or cell.
#include <QString>

#include "services/defenderstatus.h"
#include "services/virusscanner.h"
#include "services/virusthreatitem.h"

namespace kelvoranth::virusscanpage {

// The card's rich text for a finished run's status: versions (escaped, "未知" when empty)
// and the coloured real-time word, or the unavailable sentence.
QString statusCardText(const DefenderStatus &status);
// The card's rich text after a failed status check.
QString statusFailedCardText(const QString &error);
// The card's style sheet in the given background, border and text colours.
QString cardStyleSheet(const char *background, const char *border, const char *text);

// "快速扫描" / "全盘扫描" for the whole-machine kinds; empty for the others.
QString targetOfKind(VirusScanner::Kind kind);
// The status line when a user scan starts.
QString scanningLine(VirusScanner::Kind kind);
QString heartbeatLine(int seconds);
// The per-file line ("扫描中 3/10 · 当前: a.exe"), or the counting message as it came when
// total is 0 or less.
QString fileProgressLine(int done, int total, const QString &text);
// The finished line for n threats; `target` is what the scan was aimed at, `isPath` when
// the user named it (a path is outside text).
QString finishedLine(int threats, const QString &target, bool isPath);
// The journal entry's detail for n threats.
QString finishedDetail(int threats);
QString failedLine(const QString &error);
QString missingTargetLine(const QString &path);

// Outside text for a plain label: its marks shown and the field isolated; empty stays empty.
QString shown(const QString &text);
// A tool tip that shows outside text literally: tool tips guess rich text from a tag, so the
// text goes in escaped, as the paragraph of a plain text.
QString plainToolTip(const QString &text);

// Cell texts of the threat table.
QString severityCell(const QString &severity);
QString actionCell(const QString &action);
// The colour of a severity word (exact match): danger, warning, secondary or primary text.
const char *severityColour(const QString &severity);
// Ordering of the severity words, highest first when sorted descending.
int severityRank(const QString &severity);

} // namespace kelvoranth::virusscanpage
