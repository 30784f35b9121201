#include "app/headlessmcpmode.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <cstdio>

#include "appcore/settingsservice.h"
#include "base/appidentity.h"
#include "mcp/kelvoranthtools.h"
#include "mcp/mcphttpserver.h"
#include "mcp/mcpserver.h"

namespace kelvoranth {

int HeadlessMcpMode::runStdio(int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    applyApplicationIdentity();
    McpServer server;
    registerKelvoRanthTools(server);
    return server.runStdio();
}

QString HeadlessMcpMode::httpToken(SettingsService &settings, bool *generated)
{
    QString token = settings.mcpHttpToken().trimmed();
    *generated = token.isEmpty();
    if (*generated) {
        token = SettingsService::generateRandomToken();
        // Stored before the server listens, so a failed start keeps it for the next one.
        settings.setMcpHttpToken(token);
    }
    return token;
}

int HeadlessMcpMode::runHttp(int &argc, char **argv, quint16 port)
{
    QCoreApplication app(argc, argv);
    applyApplicationIdentity();
    McpServer server;
    registerKelvoRanthTools(server);
    McpHttpServer http(&server);

    bool generated = false;
    const QString token = httpToken(Singleton<SettingsService>::instance(), &generated);
    http.setBearerToken(token);

    const quint16 bound = http.start(port, QHostAddress(QHostAddress::LocalHost));
    if (bound == 0) {
        std::fputs("Failed to start MCP HTTP server\n", stderr);
        std::fflush(stderr);
        return 2;
    }
    std::printf("MCP_HTTP_PORT=%u\n", static_cast<unsigned>(bound));
    // Exactly the bytes a request's token is compared with, whatever characters it holds.
    const QByteArray tokenBytes = http.tokenBytes();
    std::fputs("MCP_HTTP_TOKEN=", stdout);
    std::fwrite(tokenBytes.constData(), 1, static_cast<size_t>(tokenBytes.size()), stdout);
    std::fputs("\n", stdout);
    if (generated)
        std::printf("MCP_HTTP_TOKEN_FIRST_RUN=1  # token 已自动生成并持久化, 下次启动会读同一 token\n");
    std::fflush(stdout);
    return app.exec();
}

} // namespace kelvoranth
