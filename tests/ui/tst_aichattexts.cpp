// The AI page's texts without a window: the reply renderer on every block and inline rule and
// on replies that try to smuggle in markup, the model button and menu texts, the session
// rows' texts and the conversation copy.
#include <QRegularExpression>
#include <QTest>

#include "ai/aiservice.h"
#include "ui/panels/aichat/aichattexts.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;
using namespace kelvoranth::aichat;

namespace {

// The renderer's style attributes carry theme colours; the cases below read the structure.
QString withoutStyles(QString html)
{
    // The space before the attribute goes too, so a styled list tag compares equal to a bare one.
    // The match ends at the next double quote, which works because quotes in reply text arrive
    // escaped and cannot be mistaken for the end of an attribute.
    static const QRegularExpression style(QStringLiteral(" style=\"[^\"]*\""));
    return html.remove(style);
}

} // namespace

// Each slot ending in _data fills a table, and Qt Test runs the slot of the same name once per
// row. Markup tables are compared without styles; markdownStyles() is the place that pins the
// style strings themselves.
class TestAiChatTexts : public QObject
{
    Q_OBJECT

private slots:
    void markdownBlocks_data();
    void markdownBlocks();
    void markdownStyles();
    void inlineRules_data();
    void inlineRules();
    void outsideTextStaysText_data();
    void outsideTextStaysText();
    void modelTexts();
    void sessionTexts();
    void conversationCopy();
    void longRepliesSplit_data();
    void longRepliesSplit();
    void tooLargeNotice_data();
    void tooLargeNotice();
};

// The size of a sessions file too large to read never reads as the limit itself.
void TestAiChatTexts::tooLargeNotice_data()
{
    // The constant is qint64 because the values streamed into a row must have exactly the type of
    // their column; a plain int would not match.
    constexpr qint64 kMiB = 1024 * 1024;
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("sizes");
    // Sizes round up to the next tenth. One byte over 64 MB is shown as 64.1, since normal
    // rounding would give 64 MB with a limit of 64 MB and make the notice contradict itself.
    QTest::newRow("one byte over") << 64 * kMiB + 1 << 64 * kMiB << QStringLiteral("64.1 MB, 上限 64 MB");
    QTest::newRow("a tenth over") << 64 * kMiB + kMiB / 10 << 64 * kMiB << QStringLiteral("64.1 MB, 上限 64 MB");
    // One byte short of 65 MB rounds up to 65.0, and a zero decimal is dropped, hence 65 MB.
    QTest::newRow("just under the next tenth")
        << 64 * kMiB + kMiB - 1 << 64 * kMiB << QStringLiteral("65 MB, 上限 64 MB");
    QTest::newRow("far over") << 300 * kMiB << 64 * kMiB << QStringLiteral("300 MB, 上限 64 MB");
    // A limit that is not a whole number keeps its decimal: 10.5 MB plus one byte gives 10.6
    // against 10.5.
    QTest::newRow("odd limit") << 10 * kMiB + kMiB / 2 + 1 << 10 * kMiB + kMiB / 2
                               << QStringLiteral("10.6 MB, 上限 10.5 MB");
}

void TestAiChatTexts::tooLargeNotice()
{
    QFETCH(qint64, bytes);
    QFETCH(qint64, limit);
    QFETCH(QString, sizes);
    QCOMPARE(tooLargeSessionsNotice(bytes, limit),
             QStringLiteral("历史会话文件过大 (%1), 未读取。下次保存会话前会把它原样另存一份, 不会覆盖。").arg(sizes));
}

// A long reply renders piece by piece: every piece stays near the slice size, a cut never
// leaves a code block open or a line of code outside it, and what the pieces render is what the
// whole renders (up to the block borders added at each cut).
void TestAiChatTexts::longRepliesSplit_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<int>("slice");
    QString paragraphs;
    // Every paragraph is 18 to 20 characters long and ends in a blank line, so a slice of 256 has
    // many natural places to cut.
    for (int i = 0; i < 200; ++i)
        paragraphs += QStringLiteral("第 %1 段 **重点** 文字。\n\n").arg(i);
    QString code = QStringLiteral("```\n");
    // One arg() call replaces both markers, giving lines such as int x7 = 7;. The text after the
    // closing fence checks that the splitter leaves code mode again after many cuts inside the
    // block.
    for (int i = 0; i < 300; ++i)
        code += QStringLiteral("int x%1 = %1;\n").arg(i);
    code += QStringLiteral("```\n后记");
    QTest::newRow("short") << QStringLiteral("一段") << 100;
    QTest::newRow("paragraphs") << paragraphs << 256;
    QTest::newRow("one long code block") << code << 256;
    // A single line of 5000 characters offers no line break to cut at, so the splitter must cut
    // within the line to meet the size bound.
    QTest::newRow("one line of brackets") << QString(5000, QLatin1Char('[')) << 256;
    // 400 list lines without a blank line between them: cuts have to fall at plain line ends.
    QTest::newRow("list without blank lines") << QStringLiteral("- 一项\n").repeated(400) << 256;
}

void TestAiChatTexts::longRepliesSplit()
{
    QFETCH(QString, markdown);
    QFETCH(int, slice);
    const QStringList pieces = aichat::splitMarkdown(markdown, slice);
    QVERIFY(!pieces.isEmpty());
    QString joined;
    for (const QString &piece : pieces) {
        // A piece may run past the slice size, but not beyond twice that plus 16, which is 528 for
        // a slice of 256. Fence lines added at both ends of a piece take eight of those
        // characters.
        QVERIFY2(piece.size() <= 2 * slice + 16, qPrintable(QString::number(piece.size())));
        // Fences pair up within every piece.
        int fences = 0;
        // Lines are trimmed first because the renderer accepts indented fences too. An odd count
        // would mean a code block left open at the end of the piece.
        for (const QString &line : piece.split(QLatin1Char('\n')))
            fences += line.trimmed().startsWith(QLatin1String("```")) ? 1 : 0;
        QCOMPARE(fences % 2, 0);
        joined += piece;
    }
    // Without the fences added at the cuts, the pieces are the reply.
    QString plain = joined;
    // A cut inside code closes the block at the end of one piece and reopens it at the start of
    // the next, so the joined text shows the two fences back to back. Removing them must restore
    // the reply exactly. This holds as long as no row contains that sequence itself, such as an
    // empty code block followed by a newline.
    plain.remove(QStringLiteral("```\n```\n"));
    QCOMPARE(plain, markdown);
    // A reply that fits into one slice must not be cut at all.
    if (markdown.size() <= slice)
        QCOMPARE(pieces.size(), 1);
    // Each added fence pair ends one block and starts another. A code block cut three times
    // therefore renders as four pre elements, one more for every pair counted in the joined text.
    const QString code = pieces.join(QString());
    QCOMPARE(aichat::renderMarkdown(code).count(QLatin1String("<pre")),
             aichat::renderMarkdown(markdown).count(QLatin1String("<pre")) +
                 int(joined.count(QLatin1String("```\n```\n"))));
}

void TestAiChatTexts::markdownBlocks_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("html");

    QTest::newRow("empty") << QString() << QString();
    // Lines of spaces and tabs count as blank and must not leave empty div elements behind.
    QTest::newRow("blank lines only") << QStringLiteral("\n  \n\t\n") << QString();
    QTest::newRow("paragraph lines joined")
        << QStringLiteral("a\nb\n\nc") << QStringLiteral("<div>a<br>b</div><div>c</div>");
    // All three line endings are treated alike, so a Windows line break does not give two breaks.
    QTest::newRow("crlf and cr") << QStringLiteral("a\r\nb\rc") << QStringLiteral("<div>a<br>b<br>c</div>");
    QTest::newRow("heading 1") << QStringLiteral("# T") << QStringLiteral("<div>T</div>");
    // Headings have one to six hashes, start in the first column and need a space after the
    // hashes. A line that misses one of these rules stays a paragraph with its characters intact,
    // including the leading space.
    QTest::newRow("seven hashes are text") << QStringLiteral("####### T") << QStringLiteral("<div>####### T</div>");
    QTest::newRow("space before hash is text") << QStringLiteral(" # T") << QStringLiteral("<div> # T</div>");
    QTest::newRow("hash without space is text") << QStringLiteral("#T") << QStringLiteral("<div>#T</div>");
    QTest::newRow("heading closes paragraph and list")
        << QStringLiteral("p\n- i\n## H") << QStringLiteral("<div>p</div><ul><li>i</li></ul><div>H</div>");
    QTest::newRow("three bullet kinds one list")
        << QStringLiteral("- a\n* b\n+ c") << QStringLiteral("<ul><li>a</li><li>b</li><li>c</li></ul>");
    // The numbers written in the reply are dropped: 3. and 7) both become plain items, and the
    // list counts them as 1 and 2. Either a dot or a closing bracket may follow the number.
    QTest::newRow("numbered list counts from one")
        << QStringLiteral("3. a\n7) b") << QStringLiteral("<ol><li>a</li><li>b</li></ol>");
    QTest::newRow("bullet then number switches list")
        << QStringLiteral("- a\n1. b") << QStringLiteral("<ul><li>a</li></ul><ol><li>b</li></ol>");
    // A plain line after an item does not close the list. It is placed as a div inside the list,
    // after the item.
    QTest::newRow("plain line continues list")
        << QStringLiteral("- a\nmore") << QStringLiteral("<ul><li>a</li><div>more</div></ul>");
    // Bullets may be indented, unlike headings.
    QTest::newRow("indented bullet") << QStringLiteral("   - a") << QStringLiteral("<ul><li>a</li></ul>");
    QTest::newRow("dash without space is text") << QStringLiteral("-a") << QStringLiteral("<div>-a</div>");
    QTest::newRow("fence with language") << QStringLiteral("```cpp\nint x;\n```")
                                         << QStringLiteral("<pre>int x;</pre>");
    QTest::newRow("empty fence") << QStringLiteral("```\n```") << QStringLiteral("<pre></pre>");
    // Blank lines are dropped just after the opening fence, but those between code lines are part
    // of the code.
    QTest::newRow("leading blank code lines dropped, inner kept")
        << QStringLiteral("```\n\n\na\n\nb\n```") << QStringLiteral("<pre>a\n\nb</pre>");
    // Without a closing fence the block runs to the end of the reply, as happens when an answer is
    // cut off. Everything inside stays code: the indentation survives, tags are escaped, and # z
    // does not become a heading.
    QTest::newRow("unterminated fence keeps indentation and tags")
        << QStringLiteral("x\n```\n  <b>y</b>\n# z")
        << QStringLiteral("<div>x</div><pre>  &lt;b&gt;y&lt;/b&gt;\n# z</pre>");
    // A fence closes the open list, so the bullet after it starts a new one.
    QTest::newRow("fence closes list") << QStringLiteral("- a\n```\nc\n```\n- b")
                                       << QStringLiteral("<ul><li>a</li></ul><pre>c</pre><ul><li>b</li></ul>");
    QTest::newRow("indented fence") << QStringLiteral("  ```\nq\n  ```") << QStringLiteral("<pre>q</pre>");
}

void TestAiChatTexts::markdownBlocks()
{
    QFETCH(QString, markdown);
    QFETCH(QString, html);
    QCOMPARE(withoutStyles(renderMarkdown(markdown)), html);
}

void TestAiChatTexts::markdownStyles()
{
    // Reads the first font size in the rendered text. If there is none, the empty capture converts
    // to 0 and the comparison fails.
    const auto sizeOf = [](const QString &markdown) {
        static const QRegularExpression size(QStringLiteral("font-size:(\\d+)px"));
        return size.match(renderMarkdown(markdown)).captured(1).toInt();
    };
    // Sizes go down from 16 to 14 pixels and stop there, so levels three to six look the same.
    QCOMPARE(sizeOf(QStringLiteral("# a")), 16);
    QCOMPARE(sizeOf(QStringLiteral("## a")), 15);
    QCOMPARE(sizeOf(QStringLiteral("### a")), 14);
    QCOMPARE(sizeOf(QStringLiteral("###### a")), 14);

    // Full strings are compared here, because the other tests strip styles. Colours are fetched
    // from the theme at run time, so a new palette does not break these checks, while a changed
    // margin or size does.
    QCOMPARE(renderMarkdown(QStringLiteral("# a")),
             QStringLiteral("<div style=\"font-size:16px; font-weight:400; color:%1; margin:9px 0 3px 0;\">a</div>")
                 .arg(theme::textPrimary()));
    QCOMPARE(renderMarkdown(QStringLiteral("```\nx\n```")),
             QStringLiteral("<pre style=\"background:%1; border:1px solid %2; border-radius:6px; padding:8px 10px; "
                            "margin:6px 0; white-space:pre-wrap;\">x</pre>")
                 .arg(theme::bgSurface(), theme::borderLight()));
    QCOMPARE(renderMarkdown(QStringLiteral("- a")), QStringLiteral("<ul style=\"margin:4px 0;\"><li>a</li></ul>"));
    QCOMPARE(renderInline(QStringLiteral("`c`")),
             QStringLiteral("<code style=\"background:%1; border-radius:4px; padding:0 4px;\">c</code>")
                 .arg(theme::bgHover()));
}

void TestAiChatTexts::inlineRules_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("html");

    QTest::newRow("bold") << QStringLiteral("a **b** c") << QStringLiteral("a <b>b</b> c");
    // Bold takes the shortest match. A greedy one would swallow the words in between and give a
    // single bold run.
    QTest::newRow("bold shortest") << QStringLiteral("**a** and **b**") << QStringLiteral("<b>a</b> and <b>b</b>");
    QTest::newRow("lone bold marker") << QStringLiteral("**a") << QStringLiteral("**a");
    // Bold needs at least one character between its markers. Four asterisks have nothing inside
    // and stay text; the fifth one becomes the bold content.
    QTest::newRow("four asterisks") << QStringLiteral("****") << QStringLiteral("****");
    QTest::newRow("five asterisks") << QStringLiteral("*****") << QStringLiteral("<b>*</b>");
    // Code spans win over bold and links, so markers inside them are shown as typed.
    QTest::newRow("bold inside code stays literal")
        << QStringLiteral("`**x**`") << QStringLiteral("<code>**x**</code>");
    QTest::newRow("two code spans") << QStringLiteral("`a` b `c`") << QStringLiteral("<code>a</code> b <code>c</code>");
    // An empty span does not count. The first backtick stays text, the second pairs with the third
    // around the x, and the fourth is left alone after y.
    QTest::newRow("empty backticks") << QStringLiteral("`` x `y`") << QStringLiteral("`<code> x </code>y`");
    QTest::newRow("lone backtick") << QStringLiteral("a ` b") << QStringLiteral("a ` b");
    QTest::newRow("link") << QStringLiteral("[doc](https://example.com/a)")
                          << QStringLiteral("<a href=\"https://example.com/a\">doc</a>");
    QTest::newRow("http link") << QStringLiteral("[d](http://x.test)")
                               << QStringLiteral("<a href=\"http://x.test\">d</a>");
    QTest::newRow("ampersand in target") << QStringLiteral("[q](https://x.test/?a=1&b=2)")
                                         << QStringLiteral("<a href=\"https://x.test/?a=1&amp;b=2\">q</a>");
    // A space ends the search for a target, and the whole construct stays text.
    QTest::newRow("space in target") << QStringLiteral("[q](https://x .test)")
                                     << QStringLiteral("[q](https://x .test)");
    // After a failed link the scan must go on behind it, or the valid link later in the line would
    // be lost.
    QTest::newRow("failed target, later link")
        << QStringLiteral("[a](http://x [b](http://y)") << QStringLiteral("[a](http://x <a href=\"http://y\">b</a>");
    // Without a space the target runs to the first closing parenthesis, brackets included, so the
    // second link becomes part of the first one's address.
    QTest::newRow("target runs over brackets")
        << QStringLiteral("[a](http://x[b](http://y)") << QStringLiteral("<a href=\"http://x[b](http://y\">a</a>");
    QTest::newRow("other scheme") << QStringLiteral("[q](ftp://x.test)") << QStringLiteral("[q](ftp://x.test)");
    QTest::newRow("upper-case scheme") << QStringLiteral("[q](HTTPS://x.test)")
                                       << QStringLiteral("[q](HTTPS://x.test)");
    QTest::newRow("no closing parenthesis")
        << QStringLiteral("[q](https://x.test") << QStringLiteral("[q](https://x.test");
    QTest::newRow("scheme only") << QStringLiteral("[q](https://)") << QStringLiteral("[q](https://)");
    QTest::newRow("empty label") << QStringLiteral("[](https://x.test)") << QStringLiteral("[](https://x.test)");
    QTest::newRow("image is bang and link")
        << QStringLiteral("![i](https://x.test/i.png)") << QStringLiteral("!<a href=\"https://x.test/i.png\">i</a>");
    // The label starts at the first open bracket, not at the nearest one, so it reads a [b.
    QTest::newRow("label runs from the first bracket")
        << QStringLiteral("[a [b](https://x.test)") << QStringLiteral("<a href=\"https://x.test\">a [b</a>");
    QTest::newRow("link inside code stays literal")
        << QStringLiteral("`[a](https://x.test)`") << QStringLiteral("<code>[a](https://x.test)</code>");
    // Code is recognised before links. Once the backticks have become a code span, the address is
    // broken and no link is made.
    QTest::newRow("code in a target is no link")
        << QStringLiteral("[a](https://x`y`)") << QStringLiteral("[a](https://x<code>y</code>)");
    QTest::newRow("bold label") << QStringLiteral("[**a**](https://x.test)")
                                << QStringLiteral("<a href=\"https://x.test\"><b>a</b></a>");
    QTest::newRow("tables and quotes are text")
        << QStringLiteral("> |a|_b_ ~c~ *d*") << QStringLiteral("&gt; |a|_b_ ~c~ *d*");
}

void TestAiChatTexts::inlineRules()
{
    QFETCH(QString, line);
    QFETCH(QString, html);
    QCOMPARE(withoutStyles(renderInline(line)), html);
}

void TestAiChatTexts::outsideTextStaysText_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("html");

    // Tags from a reply must be displayed, not interpreted. The rows below repeat this for each
    // place where text enters the markup: paragraphs, bold, code, link labels and link targets.
    QTest::newRow("image tag") << QStringLiteral("<img src=x>") << QStringLiteral("<div>&lt;img src=x&gt;</div>");
    QTest::newRow("file link tag") << QStringLiteral("<a href=\"file:///c:/x\">x</a>")
                                   << QStringLiteral("<div>&lt;a href=&quot;file:///c:/x&quot;&gt;x&lt;/a&gt;</div>");
    QTest::newRow("script scheme link") << QStringLiteral("[x](javascript:alert(1))")
                                        << QStringLiteral("<div>[x](javascript:alert(1))</div>");
    QTest::newRow("file scheme link") << QStringLiteral("[x](file:///c:/x)")
                                      << QStringLiteral("<div>[x](file:///c:/x)</div>");
    QTest::newRow("tag in bold") << QStringLiteral("**<b>**") << QStringLiteral("<div><b>&lt;b&gt;</b></div>");
    QTest::newRow("tag in code") << QStringLiteral("`<i>`") << QStringLiteral("<div><code>&lt;i&gt;</code></div>");
    // The quotes in the address must become entities. Left raw, the first one would end the href
    // value and the rest would become an attribute of its own.
    QTest::newRow("quote breaking out of href")
        << QStringLiteral("[x](https://a.test/\"onclick=\"y)")
        << QStringLiteral("<div><a href=\"https://a.test/&quot;onclick=&quot;y\">x</a></div>");
    QTest::newRow("tag in link label") << QStringLiteral("[<img src=x>](https://a.test)")
                                       << QStringLiteral("<div><a href=\"https://a.test\">&lt;img src=x&gt;</a></div>");
    QTest::newRow("marker characters shown")
        << QStringLiteral("`a` \u00020\u0003") << QStringLiteral("<div><code>a</code> \u24020\u2403</div>");
    QTest::newRow("marker characters in code")
        << QStringLiteral("`\u00021\u0003`") << QStringLiteral("<div><code>\u24021\u2403</code></div>");
    // U+202E reverses the display order of what follows and could make a file name look like
    // another type. It is spelled out as visible text instead.
    QTest::newRow("bidi override shown") << QStringLiteral("invoice\u202Efdp.exe")
                                         << QStringLiteral("<div>invoice&lt;U+202E&gt;fdp.exe</div>");
    // The ampersand is escaped as well, so an entity in the reply is shown as typed and does not
    // turn into a tag character.
    QTest::newRow("entity stays text") << QStringLiteral("&lt;b&gt;") << QStringLiteral("<div>&amp;lt;b&amp;gt;</div>");
    // A tab is a control character too, but code needs it for indentation and it is kept.
    QTest::newRow("tab kept in code") << QStringLiteral("```\n\tx\n```") << QStringLiteral("<pre>\tx</pre>");
}

void TestAiChatTexts::outsideTextStaysText()
{
    QFETCH(QString, markdown);
    QFETCH(QString, html);
    QCOMPARE(withoutStyles(renderMarkdown(markdown)), html);
}

void TestAiChatTexts::modelTexts()
{
    // The API style is left at its default, which the tooltip below reports as anthropic.
    AiProfile named;
    named.name = QStringLiteral("Work");
    named.model = QStringLiteral("claude-x");
    AiProfile unnamed;
    unnamed.apiStyle = static_cast<int>(AiApiStyle::OpenAiCompatible);
    unnamed.model = QStringLiteral("gpt-4o");
    // When name and model are equal the menu shows the text once.
    AiProfile sameAsModel;
    sameAsModel.name = QStringLiteral("gpt-4o");
    sameAsModel.model = QStringLiteral("gpt-4o");
    // Qt menus take a single ampersand as the mark of a shortcut key and hide it, so it has to be
    // doubled in both parts.
    AiProfile ampersand;
    ampersand.name = QStringLiteral("R&D");
    ampersand.model = QStringLiteral("m&m");

    QCOMPARE(modelMenuText(named), QStringLiteral("Work  ·  claude-x"));
    // A profile without a name is listed under its provider's identifier.
    QCOMPARE(modelMenuText(unnamed), QStringLiteral("openai_compatible  ·  gpt-4o"));
    QCOMPARE(modelMenuText(sameAsModel), QStringLiteral("gpt-4o"));
    QCOMPARE(modelMenuText(ampersand), QStringLiteral("R&&D  ·  m&&m"));
    QCOMPARE(modelButtonText(unnamed), QStringLiteral("gpt-4o  \u25BE"));

    // An empty base address shows the provider's default. The characters U+2068 and U+2069 isolate
    // the address, so its text direction cannot reorder the words around it.
    QCOMPARE(modelButtonToolTip(named),
             QStringLiteral("Provider: anthropic  ·  Base: \u2068%1\u2069\n点击切换 / 管理模型")
                 .arg(AiService::defaultBaseUrl(0)));
    // An address typed by the user is shown without its surrounding spaces.
    unnamed.baseUrl = QStringLiteral("  https://llm.example/v1 ");
    QCOMPARE(modelButtonToolTip(unnamed),
             QStringLiteral(
                 "Provider: openai_compatible  ·  Base: \u2068https://llm.example/v1\u2069\n点击切换 / 管理模型"));
    // A style number outside the known ones falls back to the anthropic label, but no default
    // address is made up for it.
    AiProfile odd;
    odd.apiStyle = 7;
    QCOMPARE(modelButtonToolTip(odd),
             QStringLiteral("Provider: anthropic  ·  Base: \u2068\u2069\n点击切换 / 管理模型"));
}

void TestAiChatTexts::sessionTexts()
{
    QCOMPARE(sessionTitleCandidate({}), QStringLiteral("新会话"));
    QCOMPARE(sessionTitleCandidate({{QStringLiteral("assistant"), QStringLiteral("hi")}}), QStringLiteral("新会话"));
    // The title comes from the first user message, skipping the assistant's greeting. Line breaks
    // and runs of spaces shrink to one space so that the title fits on one line; a blank message
    // gives the default title.
    QCOMPARE(sessionTitleCandidate({{QStringLiteral("assistant"), QStringLiteral("hi")},
                                    {QStringLiteral("user"), QStringLiteral("  为什么\n  很慢 \t ")},
                                    {QStringLiteral("user"), QStringLiteral("second")}}),
             QStringLiteral("为什么 很慢"));
    QCOMPARE(sessionTitleCandidate({{QStringLiteral("user"), QStringLiteral(" \n ")}}), QStringLiteral("新会话"));

    // A round is counted per user message, so three messages with two from the user make two
    // rounds.
    ChatSession session;
    session.updatedAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6));
    session.view = {{QStringLiteral("user"), QStringLiteral("a")},
                    {QStringLiteral("assistant"), QStringLiteral("b")},
                    {QStringLiteral("user"), QStringLiteral("c")}};
    QCOMPARE(sessionDetailText(session), QStringLiteral("03-04 05:06 · 2 轮"));
    // An invalid time leaves the date part empty but keeps the separator and the count.
    session.updatedAt = QDateTime();
    QCOMPARE(sessionDetailText(session), QStringLiteral(" · 2 轮"));

    QCOMPARE(promptDisplayText(QStringLiteral("  shown "), QStringLiteral("prompt")), QStringLiteral("shown"));
    // The prompt is trimmed before it is cut to 48 characters. In the other order the two leading
    // spaces would use up part of the limit and 46 letters would remain.
    const QString longPrompt = QStringLiteral("  ") + QString(60, QLatin1Char('x')) + QStringLiteral("  ");
    QCOMPARE(promptDisplayText(QStringLiteral(" "), longPrompt), QString(48, QLatin1Char('x')));
}

void TestAiChatTexts::conversationCopy()
{
    QCOMPARE(conversationCopyText({}), QString());
    // Texts are trimmed, and a blank line separates the messages with none after the last. Any
    // role other than assistant is labelled as the user, which the system message shows.
    QCOMPARE(conversationCopyText({{QStringLiteral("user"), QStringLiteral(" q1 \n")},
                                   {QStringLiteral("assistant"), QStringLiteral("a1")},
                                   {QStringLiteral("system"), QStringLiteral("s")}}),
             QStringLiteral("[用户]\nq1\n\n[AI]\na1\n\n[用户]\ns"));
}

QTEST_MAIN(TestAiChatTexts)
#include "tst_aichattexts.moc"
