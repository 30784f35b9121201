#include "base/untrustedtext.h"

#include <vector>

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

// Isolates that open and close in pairs (FSI, LRI or RLI … PDI) cannot reach the text around
// them: they stay, so a text already made safe (untrustedText) keeps its isolate when it is
// shown once more. Any other bidi character, an isolate without its partner included, shows.
std::vector<bool> balancedIsolates(const QString &text)
{
    std::vector<bool> balanced(size_t(text.size()), false);
    std::vector<qsizetype> open;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x2066 && c <= 0x2068) {
            open.push_back(i);
        } else if (c == 0x2069 && !open.empty()) {
            balanced[size_t(open.back())] = true;
            balanced[size_t(i)] = true;
            open.pop_back();
        } else if (c == 0x2029 || c == 0x000A || c == 0x000D) {
            // A paragraph ends every isolate still open.
            open.clear();
        }
    }
    return balanced;
}

} // namespace

QString visibleMarks(const QString &text)
{
    if (!hasHiddenMarks(text))
        return text;
    const std::vector<bool> keep = balancedIsolates(text);
    QString shown;
    shown.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        const char16_t c = ch.unicode();
        if (keep[size_t(i)])
            shown += ch;
        else if (c < 0x20)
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
