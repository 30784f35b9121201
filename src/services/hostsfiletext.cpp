/*
 * Turns the bytes of a hosts file into editable text and back without damaging lines that are not
 * valid UTF-8. decode() gives text with plain line feeds, and encode() takes the edited text
 * together with the current bytes, so it can reuse the original bytes of unchanged lines. The
 * caller supplies the line end, which lineEndOf() can derive from those same bytes.
 */
#include "services/hostsfiletext.h"

#include <QHash>
#include <QList>
#include <QStringDecoder>

namespace kelvoranth {

namespace {

// Lines without their ends; a final line end leaves an empty last line, so joining the
// lines again gives the file back.
QList<QByteArray> rawLines(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result becomes a QString, so hasError() means nothing
    // before this assignment.
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

} // namespace

QString HostsFileText::decode(const QByteArray &bytes)
{
    const QList<QByteArray> lines = rawLines(bytes);
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text.append(QLatin1Char('\n'));
        // Decoded line by line, just as encode() builds its lookup keys, so an untouched line
        // finds its original bytes again.
        text.append(QString::fromUtf8(lines.at(i)));
    }
    return text;
}

QByteArray HostsFileText::lineEndOf(const QByteArray &current)
{
    // Only the first line feed decides: "a\r\nb\n" gives CRLF, and so do bytes without a line
    // feed.
    const qsizetype feed = current.indexOf('\n');
    if (feed == 0 || (feed > 0 && current.at(feed - 1) != '\r'))
        return QByteArrayLiteral("\n");
    return QByteArrayLiteral("\r\n");
}

HostsFileText::Encoded HostsFileText::encode(const QByteArray &current, const QString &text, const QByteArray &lineEnd)
{
    Encoded result;
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (isUtf8(current)) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                result.bytes.append(lineEnd);
            result.bytes.append(lines.at(i).toUtf8());
        }
        result.ok = true;
        return result;
    }

    // Every original line under the text it reads as, in file order; equal texts with
    // different bytes are handed out one after the other.
    QHash<QString, QList<QByteArray>> originals;
    for (const QByteArray &raw : rawLines(current))
        originals[QString::fromUtf8(raw)].append(raw);

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        QByteArray bytes;
        auto found = originals.find(line);
        if (found != originals.end()) {
            // The last original stays in the list: with originals A and B reading alike, three
            // such lines get A, B, B.
            bytes = found->first();
            if (found->size() > 1)
                found->removeFirst();
        } else if (line.contains(QChar::ReplacementCharacter)) {
            result.refusal =
                QStringLiteral("hosts 文件不是 UTF-8 编码(常见于含中文注释的本地编码文件),第 %1 "
                               "行含有无法识别的字符(�)且已被修改,无法按原编码保存。已取消写入,原文件未改动;"
                               "请只修改其他行,或先把 hosts 转为 UTF-8 编码。")
                    .arg(i + 1);
            // A refusal returns no partial output, and `ok` is not set.
            result.bytes.clear();
            return result;
        } else {
            bytes = line.toUtf8();
        }
        if (i > 0)
            result.bytes.append(lineEnd);
        result.bytes.append(bytes);
    }
    result.ok = true;
    return result;
}

} // namespace kelvoranth
