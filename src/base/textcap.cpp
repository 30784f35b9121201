#include "base/textcap.h"

namespace kelvoranth {

namespace {

const QString kMarkStart = QStringLiteral("…(已截断,原文共 ");

} // namespace

QString cappedText(const QString &text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    const QString mark = kMarkStart + QStringLiteral("%1 字符)").arg(text.size());
    qsizetype keep = qMax<qsizetype>(0, maxChars - mark.size());
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + mark;
}

bool isCappedText(const QString &text)
{
    const qsizetype at = text.lastIndexOf(kMarkStart);
    return at >= 0 && text.endsWith(QStringLiteral(" 字符)"));
}

} // namespace kelvoranth
