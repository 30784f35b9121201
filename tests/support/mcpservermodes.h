#pragma once
// The transports a test MCP server program offers, chosen by its first argument:
//   <program> stdio
//   <program> http [token]   prints "port <n>" on standard output once listening
// Header only: the server programs link the core alone, not the test support library.
#include <QCoreApplication>
#include <QHostAddress>
#include <QStringList>

#include <cstdio>

#include "mcp/mcphttpserver.h"
#include "mcp/mcpserver.h"

namespace krtest {

// Serves `server` until the transport ends; 2 when the HTTP port cannot be opened, 64 on
// a usage error (after printing the usage of `program`).
inline int serveMcpTestServer(QCoreApplication &app, kelvoranth::McpServer &server, const char *program)
{
    const QStringList arguments = app.arguments().mid(1);
    const QString mode = arguments.value(0);
    if (mode == QLatin1String("stdio"))
        return server.runStdio();
    if (mode == QLatin1String("http")) {
        kelvoranth::McpHttpServer http(&server);
        http.setBearerToken(arguments.value(1));
        const quint16 port = http.start(0, QHostAddress(QHostAddress::LocalHost));
        if (port == 0)
            return 2;
        std::printf("port %u\n", static_cast<unsigned>(port));
        std::fflush(stdout);
        return app.exec();
    }
    std::fprintf(stderr, "usage: %s stdio | http [token]\n", program);
    return 64;
}

} // namespace krtest
