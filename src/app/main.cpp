// kelvo-ranth: picks its mode from the raw command line before any application object exists.
#include <QtGlobal>

#include "app/desktopmode.h"
#include "app/entrymode.h"
#include "app/headlessmcpmode.h"
#include "app/startuptrace.h"
#include "platform/dllsearch.h"
#include "platform/processsetup.h"
#include "platform/qtloading.h"

using namespace kelvoranth;

int main(int argc, char *argv[])
{
    // Before anything can load a library by name (Qt's own plugins' dependencies, Qt's optional
    // libraries, the system's): each mode runs elevated, and the current folder and PATH are the
    // starter's to choose.
    const bool dllSearchRestricted = platform::restrictDllSearch();
    startuptrace::mark("main");
    // Before Qt reads its command line or environment, in every mode: each runs elevated.
    platform::restrictQtLoading(argc, argv);
    // Said only now: the first message reads Qt's logging settings from the environment.
    if (!dllSearchRestricted)
        qWarning("[DllSearch] library search not restricted: libraries named without a folder may come from the "
                 "current folder or PATH");
    // Before anything compiles a pattern: worker threads must be able to end (see there).
    platform::disableRegexJit();
    const EntryMode mode = EntryMode::fromArguments(argc, argv);
    // Every mode lists other accounts' processes, and the desktop creates restore points:
    // both settings must be made before anything else uses the token or COM.
    if (!platform::enableDebugPrivilege())
        qWarning("[ProcessSetup] debug privilege not enabled: other accounts' processes stay partly unread");
    if (!platform::initializeComSecurity())
        qWarning("[ProcessSetup] COM security not set: restore points may fail");
    switch (mode.kind()) {
    case EntryMode::Kind::McpStdio:
        return HeadlessMcpMode::runStdio(argc, argv);
    case EntryMode::Kind::McpHttp:
        return HeadlessMcpMode::runHttp(argc, argv, mode.port());
    case EntryMode::Kind::Desktop:
        break;
    }
    return DesktopMode::run(argc, argv);
}
