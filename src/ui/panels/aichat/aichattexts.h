#pragma once
// What the AI page says and shows, as pure functions: the model button and its menu, the
// session rows, the clipboard copy of a conversation, and the one place of the program that
// makes markup from text it did not write, the reply renderer. No widget is touched here.
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

#include "ai/aiprofile.h"
#include "ai/chatsession.h"

namespace kelvoranth::aichat {

using Turns = QList<std::pair<QString, QString>>;

// The model's reply (a small Markdown dialect: headings, bullet and numbered lists, fenced
// code, paragraphs, inline code, bold, http(s) links) as Qt rich text. Every character of the
// reply is escaped before any markup is made, control and bidi characters are shown as
// visible marks, and only http and https targets become links. Empty when the reply yields
// no block.
QString renderMarkdown(const QString &markdown);
// A long reply as pieces of about `sliceChars` characters that render each on their own as
// the whole would: cut at a blank line outside code where one comes, otherwise at a line's end
// (a code block open there is closed and opened again in the next piece), and a line longer
// than a piece on its own is cut within. Every character of the reply is in one piece.
QStringList splitMarkdown(const QString &markdown, int sliceChars);
// One line of text: code spans, bold and links.
QString renderInline(const QString &line);
// A line or text from outside with its control and bidi characters shown as visible marks;
// line breaks and tabs stay what they are.
QString shownText(const QString &text);

// The model button: the model and "  ▾"; its tooltip names the dialect and the base URL.
QString modelButtonText(const AiProfile &profile);
// The same for a model's name as shown (shownText), whole or elided.
QString modelButtonLabel(const QString &shownModel);
QString modelButtonToolTip(const AiProfile &profile);
// A profile's entry in the model menu: its name (or its dialect) and, when it differs, the model.
QString modelMenuText(const AiProfile &profile);

// The title a new session gets from its first user turn ("新会话" without one).
QString sessionTitleCandidate(const Turns &view);
// "MM-dd HH:mm · N 轮" under a session's title.
QString sessionDetailText(const ChatSession &session);
// Under the session list when the stored sessions were too large to read: that they were
// not read, and that the file is kept aside whole, not overwritten.
QString tooLargeSessionsNotice(qint64 bytes, qint64 maxBytes);
// The text a user bubble shows for a prompt from elsewhere: the display text, or the
// prompt's first 48 characters.
QString promptDisplayText(const QString &display, const QString &prompt);
// "复制对话": "[用户]"/"[AI]" blocks of the texts sent to the model.
QString conversationCopyText(const Turns &history);

} // namespace kelvoranth::aichat
