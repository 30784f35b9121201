/*
 * Turns model replies, profiles and sessions into text and rich-text HTML for the chat page.
 * renderMarkdown walks a reply line by line, collects paragraphs, lists and fenced code, and
 * passes inline text to renderInline; splitMarkdown cuts a long reply into pieces that keep their
 * code blocks fenced. Inline text is handled in a fixed order: hidden characters are made visible,
 * code spans are set aside, the rest is escaped, and only then are tags added. The remaining
 * functions build button, menu, tooltip, session and clipboard texts from the records they are
 * given.
 */
#include "ui/panels/aichat/aichattexts.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include "ai/aiservice.h"
#include "base/untrustedtext.h"
#include "ui/theme/theme.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth::aichat {

namespace {

// Uses the same translation context as the prompt builders, so a string that occurs in both places
// shares one translation.
QString tr(const char *text)
{
    return QCoreApplication::translate("AiChatPanel", text);
}

// The code-span placeholders set inside a line while bold and links are made. The reply's own
// control characters are already shown as visible marks, so these never occur in its text.
constexpr char16_t kSpanOpen = 0x0002;
constexpr char16_t kSpanClose = 0x0003;

// Covers these six ASCII characters only. Other Unicode spaces, such as U+3000, do not end a link
// target in replaceLinks.
bool isAsciiSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\v' || u == '\f' || u == '\r';
}

// "**text**" (the shortest text of at least one character) becomes bold, left to right.
// A plain scan instead of a pattern, so that a long line of asterisks costs one pass.
QString replaceBold(const QString &text)
{
    const QString marker = QStringLiteral("**");
    QString out;
    out.reserve(text.size() + 16);
    qsizetype pos = 0;
    while (true) {
        const qsizetype open = text.indexOf(marker, pos);
        if (open < 0)
            break;
        // Any later opening would look for its end in a subset of this range.
        const qsizetype close = text.indexOf(marker, open + 3);
        if (close < 0)
            break;
        out += QStringView(text).mid(pos, open - pos);
        out += QLatin1String("<b>");
        out += QStringView(text).mid(open + 2, close - open - 2);
        out += QLatin1String("</b>");
        pos = close + 2;
    }
    out += QStringView(text).mid(pos);
    return out;
}

// "[label](http(s)://target)" becomes a link when the target has no white space and no ")".
// The text is already escaped, so the target cannot leave the attribute. Linear: every "["
// before the same "]" shares that bracket's fate, so the scan jumps past it.
QString replaceLinks(const QString &text)
{
    const qsizetype n = text.size();
    QString out;
    out.reserve(n + 32);
    // `pos` marks the first character not yet copied and `from` the place where the next "[" is
    // looked for. A rejected candidate moves only `from`, so its text is later copied unchanged.
    qsizetype pos = 0;
    qsizetype from = 0;
    qsizetype deadUntil = -1;
    while (true) {
        const qsizetype open = text.indexOf(QLatin1Char('['), from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1Char(']'), open + 1);
        if (close < 0)
            break;
        from = close + 1;
        // Rejects an empty label and a "]" that is not followed directly by "(". The bounds test
        // comes before the at() call, which must not read past the end.
        if (close == open + 1 || close + 1 >= n || text.at(close + 1) != QLatin1Char('('))
            continue;
        const qsizetype urlStart = close + 2;
        const QStringView rest = QStringView(text).mid(urlStart);
        qsizetype schemeLength = 0;
        // Only these two schemes become links; a target of any other kind stays visible as plain
        // text.
        if (rest.startsWith(QLatin1String("http://")))
            schemeLength = 7;
        else if (rest.startsWith(QLatin1String("https://")))
            schemeLength = 8;
        else
            continue;
        const qsizetype targetStart = urlStart + schemeLength;
        // A target scan that ran into a stop other than ")" fails every later target that
        // starts before that stop as well; only targets beyond it are scanned again.
        if (targetStart <= deadUntil)
            continue;
        qsizetype end = targetStart;
        while (end < n) {
            const QChar c = text.at(end);
            // The span placeholders end a target as well. Otherwise the HTML of a code span,
            // quotes included, would later be put inside the href attribute.
            if (isAsciiSpace(c) || c == QLatin1Char(')') || c.unicode() == kSpanOpen || c.unicode() == kSpanClose)
                break;
            ++end;
        }
        // The scan met no stop up to the end of the text, so no later target can find its ")"
        // either. The rest is copied as it is.
        if (end >= n)
            break;
        if (end == targetStart || text.at(end) != QLatin1Char(')')) {
            if (text.at(end) != QLatin1Char(')'))
                deadUntil = end;
            continue;
        }
        out += QStringView(text).mid(pos, open - pos);
        out += QLatin1String("<a href=\"");
        out += QStringView(text).mid(urlStart, end - urlStart);
        out += QLatin1String("\">");
        out += QStringView(text).mid(open + 1, close - open - 1);
        out += QLatin1String("</a>");
        // Both positions move past the ")", since everything up to there has been written.
        pos = from = end + 1;
    }
    out += QStringView(text).mid(pos);
    return out;
}

// Receives the raw code and escapes it here, because renderInline sets spans aside before it
// escapes the rest. The two-argument arg() fills both places in one pass, so a "%1" inside the
// code stays as typed.
QString codeSpanHtml(const QString &code)
{
    return QStringLiteral("<code style=\"background:%1; border-radius:4px; padding:0 4px;\">%2</code>")
        .arg(QLatin1String(theme::bgHover()), code.toHtmlEscaped());
}

// Every value other than OpenAiCompatible is named "anthropic", unknown ones included.
QString dialectName(int apiStyle)
{
    return apiStyle == static_cast<int>(AiApiStyle::OpenAiCompatible) ? QStringLiteral("openai_compatible")
                                                                      : QStringLiteral("anthropic");
}

} // namespace

// Splits at line breaks and tabs so that these never reach visibleMarks and come back in their
// places. Text without hidden marks is returned at once.
QString shownText(const QString &text)
{
    if (!hasHiddenMarks(text))
        return text;
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        QStringList cells = line.split(QLatin1Char('\t'));
        for (QString &cell : cells)
            cell = visibleMarks(cell);
        line = cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

// Code spans are replaced by numbered placeholders first, so that asterisks and brackets inside
// code are not read as markup. The other text is escaped before replaceBold and replaceLinks add
// tags; escaping afterwards would turn those tags into visible text. At the end each placeholder
// is exchanged for its span.
QString renderInline(const QString &input)
{
    const QString line = shownText(input);
    QStringList spans;
    QString out;
    out.reserve(line.size() + 16);
    qsizetype pos = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = line.indexOf(QLatin1Char('`'), from);
        if (open < 0)
            break;
        const qsizetype close = line.indexOf(QLatin1Char('`'), open + 1);
        if (close < 0)
            break;
        if (close == open + 1) {
            from = close; // "``" holds no span; the second backtick may open one
            continue;
        }
        out += line.mid(pos, open - pos).toHtmlEscaped();
        // The number is the index the span gets in the list on the next line, so the placeholder
        // must be written before the span is appended.
        out += QChar(kSpanOpen) + QString::number(spans.size()) + QChar(kSpanClose);
        spans << line.mid(open + 1, close - open - 1);
        pos = from = close + 1;
    }
    out += line.mid(pos).toHtmlEscaped();
    // Shortcut for plain lines: without spans, "**" or "](" neither replacement could change
    // anything.
    if (spans.isEmpty() && !out.contains(QLatin1String("**")) && !out.contains(QLatin1String("](")))
        return out;

    out = replaceLinks(replaceBold(out));
    if (spans.isEmpty())
        return out;

    QString done;
    done.reserve(out.size() + spans.size() * 80);
    qsizetype at = 0;
    while (at < out.size()) {
        const qsizetype open = out.indexOf(QChar(kSpanOpen), at);
        if (open < 0)
            break;
        // Needs no check for a missing end, because the two marks are written as a pair and the
        // bold and link steps do not separate them.
        const qsizetype close = out.indexOf(QChar(kSpanClose), open + 1);
        done += QStringView(out).mid(at, open - at);
        const int index = QStringView(out).mid(open + 1, close - open - 1).toInt();
        done += codeSpanHtml(spans.value(index));
        at = close + 1;
    }
    done += QStringView(out).mid(at);
    return done;
}

// Aims at pieces of at least sliceChars characters. With 100, a piece that has reached 100 is
// closed at the next blank line outside code, and one that has reached 200 is closed at the end of
// whatever line it is on. The size is raised to at least 1, since the loop over a long line
// advances by it and would not end with 0.
QStringList splitMarkdown(const QString &markdown, int sliceChars)
{
    const int slice = qMax(1, sliceChars);
    QStringList pieces;
    QString piece;
    bool inCode = false;
    // Inside a code block the piece gets a closing fence and the next one starts with an opening
    // fence. Without this the rest of the code would be read as ordinary Markdown. The reopened
    // block does not repeat a language name.
    const auto cut = [&] {
        if (inCode)
            piece += QLatin1String("```\n");
        pieces.append(piece);
        piece = inCode ? QStringLiteral("```\n") : QString();
    };
    const QList<QStringView> lines = QStringView(markdown).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines.at(i);
        const bool last = i + 1 == lines.size();
        if (line.size() > slice) {
            // A line longer than a piece (a flood of one character) is cut within.
            for (qsizetype at = 0; at < line.size(); at += slice) {
                // Cuts once the piece is longer than one slice. With 100 and a line of 250
                // characters on an empty piece, two parts are joined to 200, then a cut follows
                // and the last 50 start the next piece.
                if (!piece.isEmpty() && piece.size() + slice > 2 * slice)
                    cut();
                piece += line.mid(at, slice);
            }
            if (!last)
                piece += QLatin1Char('\n');
            continue;
        }
        if (line.trimmed().startsWith(QLatin1String("```")))
            inCode = !inCode;
        piece += line;
        if (!last)
            piece += QLatin1Char('\n');
        if (piece.size() >= slice && ((!inCode && line.trimmed().isEmpty()) || piece.size() >= 2 * slice))
            cut();
    }
    // After a cut inside code, the remainder can be nothing but the reopened fence; it holds no
    // text and is dropped.
    if (!piece.isEmpty() && piece != QLatin1String("```\n"))
        pieces.append(piece);
    return pieces;
}

// A line-by-line pass with three pieces of state: the waiting paragraph lines, the kind of list
// that is open, and whether a fence is open. Blocks are tested in a fixed order, fence first, so
// that "#" or "-" at the start of a code line is not taken for a heading or list. Whatever begins
// a new block writes out the waiting paragraph first, which keeps the output in source order.
QString renderMarkdown(const QString &markdown)
{
    static const QRegularExpression headingRe(QStringLiteral("^(#{1,6})\\s+(.*)$"));
    // White space is required after the marker, so a line that starts with "**bold**" is not taken
    // for a bullet.
    static const QRegularExpression ulRe(QStringLiteral("^\\s*[-*+]\\s+(.*)$"));
    static const QRegularExpression olRe(QStringLiteral("^\\s*\\d+[.)]\\s+(.*)$"));

    QString text = markdown;
    // Pairs are replaced before single "\r" characters; the other way round, each "\r\n" would
    // become two line breaks and end paragraphs.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'));

    QString html;
    QStringList paragraph;
    int listState = 0; // 0 none, 1 bullets, 2 numbers
    bool inCode = false;
    QString code;

    // Single line breaks within a paragraph are kept as <br>. Each line is rendered on its own, so
    // bold text, links and code spans do not reach across lines.
    const auto flushParagraph = [&] {
        if (paragraph.isEmpty())
            return;
        QStringList rendered;
        rendered.reserve(paragraph.size());
        for (const QString &line : std::as_const(paragraph))
            rendered << renderInline(line);
        html += QStringLiteral("<div style=\"margin:3px 0;\">%1</div>").arg(rendered.join(QLatin1String("<br>")));
        paragraph.clear();
    };
    const auto closeList = [&] {
        if (listState == 1)
            html += QLatin1String("</ul>");
        else if (listState == 2)
            html += QLatin1String("</ol>");
        listState = 0;
    };
    const auto flushCode = [&] {
        // Long code lines wrap: the bubble has a fixed width and would cut them off.
        html += QStringLiteral("<pre style=\"background:%1; border:1px solid %2; border-radius:6px; padding:8px 10px; "
                               "margin:6px 0; white-space:pre-wrap;\">%3</pre>")
                    .arg(QLatin1String(theme::bgSurface()), QLatin1String(theme::borderLight()),
                         shownText(code).toHtmlEscaped());
        code.clear();
    };

    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("```"))) {
            if (inCode) {
                flushCode();
                inCode = false;
            } else {
                flushParagraph();
                closeList();
                // Any text after the opening fence, such as a language name, is not shown.
                code.clear();
                inCode = true;
            }
            continue;
        }
        // Comes before the test for empty lines, so that a blank line inside code does not end the
        // block.
        if (inCode) {
            if (!code.isEmpty())
                code += QLatin1Char('\n');
            code += line;
            continue;
        }
        if (trimmed.isEmpty()) {
            flushParagraph();
            closeList();
            continue;
        }
        // A cheap first test that avoids running the pattern on most lines. "#tag" passes it but
        // lacks the white space the pattern needs, so it goes on as normal text.
        if (line.startsWith(QLatin1Char('#'))) {
            const QRegularExpressionMatch heading = headingRe.match(line);
            if (heading.hasMatch()) {
                flushParagraph();
                closeList();
                const int level = int(heading.capturedLength(1));
                // Levels 3 to 6 share one size.
                const int size = level == 1 ? 16 : level == 2 ? 15 : 14;
                html += QStringLiteral("<div style=\"font-size:%1px; font-weight:400; color:%2; margin:9px 0 3px 0;\">"
                                       "%3</div>")
                            .arg(QString::number(size), QLatin1String(theme::textPrimary()),
                                 renderInline(heading.captured(2)));
                continue;
            }
        }
        const QRegularExpressionMatch bullet = ulRe.match(line);
        if (bullet.hasMatch()) {
            flushParagraph();
            // Consecutive items of the same kind share one list; a change from numbers to bullets
            // closes the old list first.
            if (listState != 1) {
                closeList();
                html += QLatin1String("<ul style=\"margin:4px 0;\">");
                listState = 1;
            }
            html += QStringLiteral("<li>%1</li>").arg(renderInline(bullet.captured(1)));
            continue;
        }
        // The number in the source is dropped, and the <ol> counts for itself.
        const QRegularExpressionMatch numbered = olRe.match(line);
        if (numbered.hasMatch()) {
            flushParagraph();
            if (listState != 2) {
                closeList();
                html += QLatin1String("<ol style=\"margin:4px 0;\">");
                listState = 2;
            }
            html += QStringLiteral("<li>%1</li>").arg(renderInline(numbered.captured(1)));
            continue;
        }
        paragraph << line;
    }
    // A reply can end inside a code block, for example while it is still incomplete. The code
    // collected so far is then shown as if the fence had been closed.
    if (inCode)
        flushCode();
    flushParagraph();
    closeList();
    return html;
}

QString modelButtonText(const AiProfile &profile)
{
    return modelButtonLabel(shownText(profile.model));
}

QString modelButtonLabel(const QString &shownModel)
{
    return literalAmpersands(shownModel) + QStringLiteral("  \u25BE");
}

QString modelButtonToolTip(const AiProfile &profile)
{
    QString base = profile.baseUrl.trimmed();
    if (base.isEmpty()) {
        const bool known = profile.apiStyle == static_cast<int>(AiApiStyle::Anthropic) ||
                           profile.apiStyle == static_cast<int>(AiApiStyle::OpenAiCompatible);
        // The default address is looked up only for the two known styles; another value leaves the
        // address empty.
        base = known ? AiService::defaultBaseUrl(profile.apiStyle) : QString();
    }
    return tr("Provider: %1  ·  Base: %2\n点击切换 / 管理模型").arg(dialectName(profile.apiStyle), untrustedText(base));
}

QString modelMenuText(const AiProfile &profile)
{
    QString text = profile.name.trimmed();
    if (text.isEmpty())
        text = dialectName(profile.apiStyle);
    // The model is left out when it equals the name already chosen, so that the entry does not
    // show the same word twice. The comparison uses the raw text, before shownText changes it.
    if (!profile.model.isEmpty() && profile.model != text)
        text += QStringLiteral("  ·  ") + profile.model;
    return literalAmpersands(shownText(text));
}

// The first user turn decides. If it holds nothing but white space, the default title is returned
// without looking at later turns. simplified() also joins several lines into one.
QString sessionTitleCandidate(const Turns &view)
{
    for (const auto &turn : view) {
        if (turn.first == QLatin1String("user")) {
            const QString title = turn.second.simplified();
            return title.isEmpty() ? tr("新会话") : title;
        }
    }
    return tr("新会话");
}

// A round is counted per user turn, so a question still without an answer counts too. An invalid
// time leaves the date part empty.
QString sessionDetailText(const ChatSession &session)
{
    int rounds = 0;
    for (const auto &turn : session.view)
        rounds += turn.first == QLatin1String("user") ? 1 : 0;
    const QString when =
        session.updatedAt.isValid() ? session.updatedAt.toString(QStringLiteral("MM-dd HH:mm")) : QString();
    return tr("%1 · %2 轮").arg(when, QString::number(rounds));
}

namespace {

// Megabytes to a tenth, rounded up or down: a file just over the limit never reads as its
// equal.
QString tenthsOfMegabytes(qint64 bytes, bool roundUp)
{
    constexpr qint64 kMiB = 1024 * 1024;
    // Works in whole tenths to avoid floating point. With a limit of 8388608 bytes, a file one
    // byte larger gives 81 tenths when rounded up and shows as "8.1", while the limit gives 80 and
    // shows as "8".
    const qint64 tenths = roundUp ? (bytes * 10 + kMiB - 1) / kMiB : bytes * 10 / kMiB;
    if (tenths % 10 == 0)
        return QString::number(tenths / 10);
    return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
}

} // namespace

// The file size is rounded up and the limit down, so the two numbers in the message differ
// whenever the file is over the limit.
QString tooLargeSessionsNotice(qint64 bytes, qint64 maxBytes)
{
    return tr("历史会话文件过大 (%1 MB, 上限 %2 MB), 未读取。下次保存会话前会把它原样另存一份, 不会覆盖。")
        .arg(tenthsOfMegabytes(bytes, true), tenthsOfMegabytes(maxBytes, false));
}

// A turn without its own display text shows the first 48 UTF-16 units of the trimmed prompt
// instead.
QString promptDisplayText(const QString &display, const QString &prompt)
{
    const QString shown = display.trimmed();
    return shown.isEmpty() ? prompt.trimmed().left(48) : shown;
}

// Every role other than "assistant" is labelled as the user. Both parts go in through one arg()
// call, so a "%1" in a message is copied as typed.
QString conversationCopyText(const Turns &history)
{
    QStringList blocks;
    blocks.reserve(history.size());
    for (const auto &turn : history) {
        const QString who = turn.first == QLatin1String("assistant") ? QStringLiteral("AI") : tr("用户");
        blocks << QStringLiteral("[%1]\n%2").arg(who, turn.second.trimmed());
    }
    return blocks.join(QLatin1String("\n\n"));
}

} // namespace kelvoranth::aichat
