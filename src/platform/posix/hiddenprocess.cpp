#include "platform/hiddenprocess.h"

namespace kelvoranth::platform {

// Console programs open no window here.
void hideConsoleWindow(QProcess &)
{}

} // namespace kelvoranth::platform
