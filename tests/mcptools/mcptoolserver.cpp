// kr-mcp-toolserver: the MCP server with the real tool catalogue, as the sidecar and the main
// program's headless modes build it, for the SDK client test.
//   kr-mcp-toolserver stdio
//   kr-mcp-toolserver http [token]   prints "port <n>" on standard output once listening
#include <QCoreApplication>
#include <QHostAddress>

#include <cstdio>

#include "mcp/appidentity.h"
#include "mcp/kelvoranthtools.h"
#include "mcp/mcphttpserver.h"
#include "mcp/mcpserver.h"

using namespace kelvoranth;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    applyApplicationIdentity();
    const QStringList arguments = app.arguments().mid(1);
    McpServer server;
    registerKelvoRanthTools(server);

    const QString mode = arguments.value(0);
    if (mode == QLatin1String("stdio"))
        return server.runStdio();
    if (mode == QLatin1String("http")) {
        McpHttpServer http(&server);
        http.setBearerToken(arguments.value(1));
        const quint16 port = http.start(0, QHostAddress(QHostAddress::LocalHost));
        if (port == 0)
            return 2;
        std::printf("port %u\n", static_cast<unsigned>(port));
        std::fflush(stdout);
        return app.exec();
    }
    std::fprintf(stderr, "usage: kr-mcp-toolserver stdio | http [token]\n");
    return 64;
}
