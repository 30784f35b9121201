#include "base/jsonarrayscan.h"

namespace kelvoranth {

bool jsonArrayElements(const QByteArray &text, QList<JsonSpan> *elements)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size && isSpace(text.at(i)))
        ++i;
    if (i == size || text.at(i) != '[')
        return false;
    ++i;
    bool expectElement = true; // after "[" or ","
    bool first = true;
    for (;;) {
        while (i < size && isSpace(text.at(i)))
            ++i;
        if (i == size)
            return false;
        if (text.at(i) == ']') {
            if (expectElement && !first)
                return false; // "[1,]"
            ++i;
            break;
        }
        if (!expectElement) {
            if (text.at(i) != ',')
                return false;
            ++i;
            expectElement = true;
            continue;
        }
        // One element: up to the "," or "]" outside strings and brackets.
        const qsizetype begin = i;
        int depth = 0;
        bool inString = false;
        for (; i < size; ++i) {
            const char c = text.at(i);
            if (inString) {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
                continue;
            }
            if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (depth == 0)
                    break;
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        if (i >= size || inString || depth != 0)
            return false;
        qsizetype end = i;
        while (end > begin && isSpace(text.at(end - 1)))
            --end;
        if (end == begin)
            return false;
        elements->append({begin, end});
        expectElement = false;
        first = false;
    }
    while (i < size && isSpace(text.at(i)))
        ++i;
    return i == size;
}

} // namespace kelvoranth
