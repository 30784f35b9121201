#include "base/untrustedtext.h"

namespace kelvoranth {

namespace {

bool isBidiFormat(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

// Line and paragraph separators break a label's line like a line feed does.
bool isSeparator(char16_t c)
{
    return c == 0x2028 || c == 0x2029;
}

bool isControl(char16_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

} // namespace

QString visibleMarks(const QString &text)
{
    if (!hasHiddenMarks(text))
        return text;
    QString shown;
    shown.reserve(text.size() + 8);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x20)
            shown += QChar(char16_t(0x2400 + c));
        else if (c == 0x7F)
            shown += QChar(char16_t(0x2421));
        else if (isControl(c) || isBidiFormat(c) || isSeparator(c))
            shown += QStringLiteral("<U+%1>").arg(
                QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        else
            shown += ch;
    }
    return shown;
}

QString untrustedText(const QString &text)
{
    return QChar(char16_t(0x2068)) + visibleMarks(text) + QChar(char16_t(0x2069));
}

bool hasHiddenMarks(const QString &text)
{
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (isControl(c) || isBidiFormat(c) || isSeparator(c))
            return true;
    }
    return false;
}

} // namespace kelvoranth
