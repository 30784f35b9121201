#include "mcp/mcphttpparser.h"

#include <QList>

#include "mcp/mcphttpexchange.h"

namespace kelvoranth {

namespace {

McpHttpParser::Outcome rejected(QByteArray response)
{
    McpHttpParser::Outcome outcome;
    outcome.status = McpHttpParser::Status::Rejected;
    outcome.response = std::move(response);
    return outcome;
}

McpHttpParser::Outcome headTooLarge()
{
    return rejected(McpHttpExchange::makeResponse(431, "Request Header Fields Too Large",
                                                  R"({"error":"Request head too large"})", QByteArray()));
}

McpHttpParser::Outcome badContentLength()
{
    return rejected(
        McpHttpExchange::makeResponse(400, "Bad Request", R"({"error":"Invalid Content-Length"})", QByteArray()));
}

// 1*DIGIT, as HTTP defines the field; -1 for anything else. Values far beyond the body limit
// come back as one more than the limit, so no long run of digits can overflow.
qint64 contentLengthOf(const QByteArray &value)
{
    if (value.isEmpty())
        return -1;
    qint64 length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return -1;
        length = qMin<qint64>(length * 10 + (c - '0'), McpHttpParser::MaxBodyBytes + 1);
    }
    return length;
}

} // namespace

McpHttpParser::Outcome McpHttpParser::parse(const QByteArray &buffer)
{
    Outcome outcome = parseHead(buffer);
    if (outcome.status != Status::Complete)
        return outcome;
    const qsizetype available = buffer.size() - outcome.bodyStart;
    if (outcome.contentLength >= 0 && available < outcome.contentLength)
        return {};
    outcome.request.body = outcome.contentLength >= 0 ? buffer.mid(outcome.bodyStart, outcome.contentLength)
                                                      : buffer.mid(outcome.bodyStart);
    return outcome;
}

McpHttpParser::Outcome McpHttpParser::parseHead(const QByteArray &buffer, qsizetype searchFrom)
{
    static const QByteArray blankLine("\r\n\r\n");
    const qsizetype headEnd = buffer.indexOf(blankLine, qMax<qsizetype>(0, searchFrom));
    if (headEnd < 0) {
        // Once more bytes have arrived than the largest head and its blank line, no blank line
        // arriving later can make the head small enough.
        if (buffer.size() >= MaxHeadBytes + blankLine.size())
            return headTooLarge();
        return {};
    }
    if (headEnd > MaxHeadBytes)
        return headTooLarge();

    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 3) {
        return rejected(
            McpHttpExchange::makeResponse(400, "Bad Request", R"({"error":"Malformed request line"})", QByteArray()));
    }

    Outcome outcome;
    outcome.request.method = requestLine.at(0);
    outcome.request.path = requestLine.at(1);
    qint64 contentLength = 0;
    bool lengthSeen = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        outcome.request.headers.insert(name, value);
        if (name == "content-length") {
            // The body's length must be beyond doubt: a second length (which one did a proxy
            // in front of us honour?), a sign or anything but digits answers 400 at once,
            // instead of reading a body of a length guessed or waiting for one never sent.
            if (lengthSeen)
                return badContentLength();
            lengthSeen = true;
            contentLength = contentLengthOf(value);
            if (contentLength < 0)
                return badContentLength();
        }
    }

    // Decided on the head alone, before a byte of the body has to be received.
    if (contentLength > MaxBodyBytes)
        return rejected(
            McpHttpExchange::makeResponse(413, "Payload Too Large", R"({"error":"Body too large"})", QByteArray()));

    outcome.bodyStart = headEnd + blankLine.size();
    outcome.contentLength = static_cast<int>(contentLength);
    outcome.status = Status::Complete;
    return outcome;
}

} // namespace kelvoranth
