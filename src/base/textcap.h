#pragma once
// Caps for texts that come from outside and are kept: a journal line, a clipboard entry.
#include <QString>

namespace kelvoranth {

// `text` whole when it has at most `maxChars` characters; otherwise its beginning with a
// visible mark that it was cut and how long it was, the whole at most `maxChars` long (never
// splitting a surrogate pair).
QString cappedText(const QString &text, qsizetype maxChars);
// As above, for a text of which only the beginning was read: `beginning` holds its first
// characters (more than `maxChars` of them when it is longer), and the mark tells
// `wholeLength`, the whole text's length.
QString cappedText(const QString &beginning, qsizetype maxChars, qsizetype wholeLength);

// True when `text` carries the mark cappedText appends.
bool isCappedText(const QString &text);

} // namespace kelvoranth
