#pragma once
// Newline-delimited JSON framing of the stdio transport, apart from threads and real streams
// so that it can be driven from memory.
#include <QByteArray>
#include <QJsonObject>

#include <functional>
#include <istream>

#include "mcp/mcpserver.h"

namespace kelvoranth {

class McpStdioFraming
{
public:
    // The longest line read, without its line end (a line feed, or a carriage return and a
    // line feed): the largest body the HTTP transport takes. A client's messages are far
    // smaller; a longer line is refused unread.
    static constexpr qsizetype kMaxLineBytes = 1024 * 1024;

    using Decoded = McpServer::Received;

    // One input line, without its line end.
    static Decoded decodeLine(const QByteArray &line);

    // Whether a line holds nothing but JSON white space (blanks, tabs, carriage returns).
    static bool isBlank(const QByteArray &line);

    // One output line: compact JSON and exactly one line feed.
    static QByteArray encodeLine(const QJsonObject &reply);

    using Dispatch = std::function<QJsonObject(const QJsonObject &message)>;
    using WriteLine = std::function<void(const QJsonObject &reply)>;

    // Reads lines until the stream fails (end of input or a read error), skipping empty ones and
    // ones of white space alone;
    // each message goes to `dispatch` and its reply, when not empty, to `write` before the next
    // line is read, so replies leave in the order of the requests. A last line without a line
    // feed is still served. A line longer than kMaxLineBytes is skipped up to its line feed
    // without being kept, and refused with McpServer::oversizedReply.
    static void pump(std::istream &in, const Dispatch &dispatch, const WriteLine &write);
};

} // namespace kelvoranth
