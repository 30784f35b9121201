#pragma once
// What the clipboard history page shows of an entry: its time, its text on one line, and the
// whole text as a tool tip. The texts are whatever was copied: outside text, shown literally.
#include <QDateTime>
#include <QString>

namespace kelvoranth::clipboardpage {

// "MM-dd HH:mm:ss".
QString timeText(const QDateTime &time);
// The text on one line: line feeds as blanks, carriage returns dropped, other control and
// bidi characters shown; never shortened.
QString oneLine(const QString &text);
// The whole text, line by line, shown literally in a tool tip.
QString fullToolTip(const QString &text);
// Whether the entry is shown for the search text (trimmed; plain substring, any letter case).
bool matches(const QString &text, const QString &search);
// "共 3 条历史".
QString countText(int count);

} // namespace kelvoranth::clipboardpage
