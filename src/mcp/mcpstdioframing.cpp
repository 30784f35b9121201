#include "mcp/mcpstdioframing.h"

#include <QJsonDocument>

#include <limits>
#include <vector>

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

void McpStdioFraming::pump(std::istream &in, const Dispatch &dispatch, const WriteLine &write)
{
    // One line and the line feed after it: a line that fills the buffer before its line feed
    // is too long. Reading into a growing string would keep a client's endless line whole.
    std::vector<char> buffer(static_cast<size_t>(kMaxLineBytes) + 1);
    for (;;) {
        in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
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
        const std::streamsize length = in.eof() ? got : got - 1;
        if (length == 0)
            continue;
        const Decoded decoded = decodeLine(QByteArray(buffer.data(), static_cast<qsizetype>(length)));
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
