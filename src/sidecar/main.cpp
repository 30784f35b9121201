// kelvoranth-mcp: the tool catalogue over standard streams, for AI clients that start it.
// The command line is handed to Qt and otherwise ignored.
#include <QCoreApplication>

#include "base/appidentity.h"
#include "mcp/kelvoranthtools.h"
#include "mcp/mcpserver.h"
#include "platform/dllsearch.h"
#include "platform/processsetup.h"
#include "platform/qtloading.h"

using namespace kelvoranth;

int main(int argc, char *argv[])
{
    // Before anything can load a library by name: a client started elevated starts the sidecar
    // elevated too, and chose its current folder and PATH.
    const bool dllSearchRestricted = platform::restrictDllSearch();
    // Before Qt reads its command line or environment: a client started elevated starts the
    // sidecar elevated too.
    platform::restrictQtLoading(argc, argv);
    // Said only now: the first message reads Qt's logging settings from the environment.
    if (!dllSearchRestricted)
        qWarning("[DllSearch] library search not restricted: libraries named without a folder may come from the "
                 "current folder or PATH");
    // Before anything compiles a pattern: worker threads must be able to end (see there).
    platform::disableRegexJit();
    QCoreApplication app(argc, argv);
    // The main program's names, so both share one settings store (and its signature cache).
    applyApplicationIdentity();
    McpServer server;
    registerKelvoRanthTools(server);
    return server.runStdio();
}
