#include "mcp/kelvoranthtools.h"

#include "mcp/mcpserver.h"
#include "mcp/mcptoolhandlers.h"

namespace kelvoranth {

void registerKelvoRanthTools(McpServer &server)
{
    using namespace mcptools;
    const QJsonObject empty{{QStringLiteral("type"), QStringLiteral("object")},
                            {QStringLiteral("properties"), QJsonObject()}};
    // Descriptions and schemas are filled in with the catalogue.
    server.registerTool(QStringLiteral("list_processes"), QString(), empty, toolListProcesses);
}

} // namespace kelvoranth
