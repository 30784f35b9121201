#include "ui/widgets/pathtext.h"

#include "base/givenpath.h"

#include <QDir>
#include <QTextBoundaryFinder>

namespace kelvoranth::pathtext {

namespace {

constexpr char16_t kBreak = 0x200B;

bool isSeparator(QChar ch)
{
    return ch == QLatin1Char('\\') || ch == QLatin1Char('/');
}

// A part wider than a line: it may break between any two characters (never inside one a
// combining mark or a surrogate pair makes).
void appendAnywhere(QString &out, const QString &part)
{
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, part);
    qsizetype start = 0;
    for (qsizetype next = characters.toNextBoundary(); next > start; next = characters.toNextBoundary()) {
        if (start > 0)
            out += QChar(kBreak);
        out += QStringView(part).mid(start, next - start);
        start = next;
    }
}

// A run without a place to break, wider than a line: a break after each separator, and parts
// still wider broken anywhere.
void appendBrokenRun(QString &out, const QString &run, int width, const std::function<int(const QString &)> &advance)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < run.size(); ++i) {
        const bool last = i + 1 == run.size();
        if (!last && !isSeparator(run.at(i)))
            continue;
        const QString part = run.mid(start, i + 1 - start);
        if (start > 0)
            out += QChar(kBreak);
        if (advance(part) <= width)
            out += part;
        else
            appendAnywhere(out, part);
        start = i + 1;
    }
}

} // namespace

QString shownPath(const QString &path)
{
    return writtenPath(path);
}

QString breakable(const QString &text, int width, const std::function<int(const QString &)> &advance)
{
    if (width <= 0 || text.isEmpty())
        return text;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    QString out;
    bool changed = false;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = lines.toNextBoundary();
        if (end <= start)
            end = text.size();
        // The spaces (or the line break) a run ends with hang past the line's end.
        qsizetype core = end;
        while (core > start && text.at(core - 1).isSpace())
            --core;
        const QString run = text.mid(start, core - start);
        if (!run.isEmpty() && advance(run) > width) {
            appendBrokenRun(out, run, width, advance);
            changed = true;
        } else {
            out += run;
        }
        out += QStringView(text).mid(core, end - core);
        start = end;
    }
    return changed ? out : text;
}

} // namespace kelvoranth::pathtext
