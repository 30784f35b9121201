#pragma once
// Caps for texts that come from outside and are kept: a journal line, a clipboard entry.
#include <QString>

namespace kelvoranth {

// `text` whole when it has at most `maxChars` characters; otherwise its beginning with a
// visible mark that it was cut and how long it was, the whole at most `maxChars` long (never
// splitting a surrogate pair).
QString cappedText(const QString &text, qsizetype maxChars);

// True when `text` carries the mark cappedText appends.
bool isCappedText(const QString &text);

} // namespace kelvoranth
