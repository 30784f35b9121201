#include "mcp/mcpstdioframing.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <string>

#include "mcp/mcpserver.h"

namespace kelvoranth {

McpStdioFraming::Decoded McpStdioFraming::decodeLine(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    Decoded decoded;
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        decoded.isMessage = true;
        decoded.object = document.object();
    } else {
        // An array (a batch) parses without error and still gets the parse-error reply.
        decoded.object = McpServer::parseErrorReply(error);
    }
    return decoded;
}

QByteArray McpStdioFraming::encodeLine(const QJsonObject &reply)
{
    QByteArray bytes = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    return bytes;
}

void McpStdioFraming::pump(std::istream &in, const Dispatch &dispatch, const WriteLine &write)
{
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        const Decoded decoded = decodeLine(QByteArray::fromStdString(line));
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
