// kr-mcp-toolserver: the MCP server with the real tool catalogue, as the sidecar and the main
// program's headless modes build it, for the SDK client test.
//   kr-mcp-toolserver stdio
//   kr-mcp-toolserver http [token]   prints "port <n>" on standard output once listening
#include <QCoreApplication>

#include "../support/mcpservermodes.h"
#include "base/appidentity.h"
#include "mcp/kelvoranthtools.h"
#include "mcp/mcpserver.h"

using namespace kelvoranth;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    applyApplicationIdentity();
    McpServer server;
    registerKelvoRanthTools(server);
    return krtest::serveMcpTestServer(app, server, "kr-mcp-toolserver");
}
