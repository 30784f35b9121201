#pragma once
// The elements of a JSON array found without parsing them: a stored list of which only some
// entries are kept (the newest, the first 200) has only those parsed, one by one, however
// large the file.
#include <QByteArray>
#include <QList>

#include <utility>

namespace kelvoranth {

// Where one element starts and where it ends (one past its last byte).
using JsonSpan = std::pair<qsizetype, qsizetype>;

// The elements of the array `text` holds, in order. False when the text is no array (an
// unfinished one included); what the elements hold is left to the parser of each.
bool jsonArrayElements(const QByteArray &text, QList<JsonSpan> *elements);

} // namespace kelvoranth
