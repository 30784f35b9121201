#include "platform/hiddenprocess.h"

#include <windows.h>

#include <QProcess>

namespace kelvoranth::platform {

void hideConsoleWindow(QProcess &process)
{
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *arguments) { arguments->flags |= CREATE_NO_WINDOW; });
}

} // namespace kelvoranth::platform
