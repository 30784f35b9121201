#pragma once
// Text the program did not write itself (file and process names, paths, registry values, AI
// replies, requests of AI clients, server messages) must not rewrite the program's own text
// around it. A right-to-left override in a file name would reverse the rest of the line
// ("invoice\u202Efdp.exe" reads as "invoiceexe.pdf"), a line break would start a line of its own.
#include <QString>

namespace kelvoranth {

// Each control character shown as its visible picture (U+2400 block, "␊" for a line feed),
// each bidi formatting character (embeddings, overrides, isolates, marks) and each line or
// paragraph separator as "<U+202E>", and the whole wrapped in a first-strong isolate
// (U+2068 … U+2069), so that it neither takes nor gives direction to the text beside it. For plain-text labels, tool
// tips and reports.
QString untrustedText(const QString &text);

// The same without the isolate: for a field that stands alone (a table cell, a line edit).
// Isolates that come in pairs stay (they cannot reach the text around them), so a text made
// safe once is shown the same when it passes here again.
QString visibleMarks(const QString &text);

// True when the text holds control or bidi formatting characters.
bool hasHiddenMarks(const QString &text);

} // namespace kelvoranth
