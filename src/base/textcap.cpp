#include "base/textcap.h"

namespace kelvoranth {

namespace {

const QString kMarkStart = QStringLiteral("…(已截断,原文共 ");

} // namespace

QString cappedText(const QString &text, qsizetype maxChars)
{
    return cappedText(text, maxChars, text.size());
}

QString cappedText(const QString &beginning, qsizetype maxChars, qsizetype wholeLength)
{
    if (wholeLength <= maxChars && beginning.size() <= maxChars)
        return beginning;
    const QString mark = kMarkStart + QStringLiteral("%1 字符)").arg(qMax(wholeLength, beginning.size()));
    qsizetype keep = qMin(beginning.size(), qMax<qsizetype>(0, maxChars - mark.size()));
    if (keep > 0 && beginning.at(keep - 1).isHighSurrogate())
        --keep;
    return beginning.left(keep) + mark;
}

bool isCappedText(const QString &text)
{
    const qsizetype at = text.lastIndexOf(kMarkStart);
    return at >= 0 && text.endsWith(QStringLiteral(" 字符)"));
}

} // namespace kelvoranth
