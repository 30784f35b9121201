/*
 * Converts between QString and UTF-16LE bytes one code unit at a time, so surrogates, even
 * unpaired ones, pass through unchanged; the list functions build on encode and decode.
 */
#include "utf16le.h"

namespace krstandin::utf16le {

QByteArray encode(const QString &text, bool terminate)
{
    QByteArray out;
    out.reserve(2 * (text.size() + 1));
    for (QChar c : text)
        appendUnit(out, c.unicode());
    if (terminate)
        appendUnit(out, 0);
    return out;
}

QString decode(const QByteArray &bytes)
{
    QString text;
    const qsizetype units = bytes.size() / 2;
    text.reserve(units);
    for (qsizetype i = 0; i < units; ++i)
        text.append(QChar(unitAt(bytes, i)));
    return text;
}

QString decodeUntilNull(const QByteArray &bytes)
{
    const QString text = decode(bytes);
    const qsizetype end = text.indexOf(QChar(0));
    return end < 0 ? text : text.left(end);
}

QByteArray encodeList(const QStringList &items)
{
    QByteArray out;
    // An empty item would write a lone zero unit, which decodeList takes for the end, losing the
    // items after it.
    for (const QString &item : items)
        if (!item.isEmpty())
            out += encode(item, true);
    appendUnit(out, 0);
    return out;
}

QStringList decodeList(const QByteArray &bytes)
{
    QStringList list;
    QString current;
    const QString text = decode(bytes);
    for (QChar c : text) {
        if (c != QChar(0)) {
            current.append(c);
            continue;
        }
        // A zero unit with nothing gathered ends the list: units a 0 0 b give just "a".
        if (current.isEmpty())
            break;
        list.append(current);
        current.clear();
    }
    // Keeps a last text that has no zero unit after it.
    if (!current.isEmpty())
        list.append(current);
    return list;
}

} // namespace krstandin::utf16le
