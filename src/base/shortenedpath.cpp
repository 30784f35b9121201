#include "base/shortenedpath.h"

namespace kelvoranth {

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

// `at` moved off the low half of a surrogate pair, towards `step`.
qsizetype whole(const QString &text, qsizetype at, int step)
{
    if (at > 0 && at < text.size() && text.at(at).isLowSurrogate())
        at += step;
    return at;
}

} // namespace

QString shortenedPath(const QString &path, qsizetype maxChars)
{
    const QString mark = QStringLiteral("…");
    if (path.size() <= maxChars || maxChars <= mark.size() + 1)
        return path;
    // The end: from the separator before the name, and further up while a third of the room lasts.
    qsizetype tail = path.size();
    for (qsizetype at = path.size() - 1; at > 0; --at) {
        if (!isSeparator(path.at(at)))
            continue;
        if (tail == path.size() || path.size() - at <= maxChars / 3)
            tail = at;
        if (path.size() - at > maxChars / 3)
            break;
    }
    // A name that takes more than half the room keeps its own end.
    if (path.size() - tail > maxChars / 2)
        tail = whole(path, path.size() - maxChars / 2, 1);
    // The start: as much as is left, up to the last separator in it (kept), past the root.
    const qsizetype room = maxChars - mark.size() - (path.size() - tail);
    qsizetype head = room;
    for (qsizetype at = room; at > 3; --at) {
        if (isSeparator(path.at(at - 1))) {
            head = at;
            break;
        }
    }
    head = whole(path, head, -1);
    return path.left(head) + mark + path.mid(tail);
}

} // namespace kelvoranth
