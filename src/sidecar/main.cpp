// kelvoranth-mcp: the tool catalogue over standard streams, for AI clients that start it.
// The command line is handed to Qt and otherwise ignored.
#include <QCoreApplication>

#include "base/appidentity.h"
#include "mcp/kelvoranthtools.h"
#include "mcp/mcpserver.h"
#include "platform/processsetup.h"
#include "platform/qtloading.h"

using namespace kelvoranth;

int main(int argc, char *argv[])
{
    // Before Qt reads its command line or environment: a client started elevated starts the
    // sidecar elevated too.
    platform::restrictQtLoading(argc, argv);
    // Before anything compiles a pattern: worker threads must be able to end (see there).
    platform::disableRegexJit();
    QCoreApplication app(argc, argv);
    // The main program's names, so both share one settings store (and its signature cache).
    applyApplicationIdentity();
    McpServer server;
    registerKelvoRanthTools(server);
    return server.runStdio();
}
