#include "mcp/mcpstdioframing.h"

#include <QJsonDocument>

#include <limits>
#include <memory>

#include "mcp/mcphttpparser.h"

namespace kelvoranth {

static_assert(McpStdioFraming::kMaxLineBytes == McpHttpParser::MaxBodyBytes,
              "both transports take messages of the same size");

McpStdioFraming::Decoded McpStdioFraming::decodeLine(const QByteArray &line)
{
    return McpServer::receive(line);
}

QByteArray McpStdioFraming::encodeLine(const QJsonObject &reply)
{
    QByteArray bytes = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    return bytes;
}

bool McpStdioFraming::isBlank(const QByteArray &line)
{
    // JSON's white space: a line of it alone holds no message, as an empty line holds none.
    for (const char c : line) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

void McpStdioFraming::pump(std::istream &in, const Dispatch &dispatch, const WriteLine &write)
{
    // One line, the carriage return a CR LF line end puts before its line feed, and the line
    // feed: a line that fills the buffer before its line feed is too long. Reading into a
    // growing string would keep a client's endless line whole. getline writes what it reads
    // and its terminator, so the megabyte is not filled first.
    constexpr size_t bufferSize = static_cast<size_t>(kMaxLineBytes) + 2;
    const std::unique_ptr<char[]> buffer(new char[bufferSize]);
    for (;;) {
        in.getline(buffer.get(), static_cast<std::streamsize>(bufferSize));
        const std::streamsize got = in.gcount();
        // Nothing read at the end of input, or a read error.
        if (in.bad() || (in.fail() && got == 0))
            break;
        if (in.fail()) {
            // Full before its line feed: the rest of the line is passed over, not kept.
            in.clear();
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            write(McpServer::oversizedReply(kMaxLineBytes));
            continue;
        }
        // The line feed was read (and counted) unless the input ended first.
        std::streamsize length = in.eof() ? got : got - 1;
        // The line end's carriage return is not part of the message and does not count.
        if (length > 0 && buffer[static_cast<size_t>(length - 1)] == '\r')
            --length;
        if (length > kMaxLineBytes) {
            write(McpServer::oversizedReply(kMaxLineBytes));
            continue;
        }
        const QByteArray line(buffer.get(), static_cast<qsizetype>(length));
        if (isBlank(line))
            continue;
        const Decoded decoded = decodeLine(line);
        if (!decoded.isMessage) {
            write(decoded.object);
            continue;
        }
        const QJsonObject reply = dispatch(decoded.object);
        if (!reply.isEmpty())
            write(reply);
    }
}

} // namespace kelvoranth
