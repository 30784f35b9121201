#pragma once

#include <QString>
#include <QtGlobal>

namespace kelvoranth::platform {

// The full command line of another process (or of this one); empty when it cannot be read
// (PID 0, an exited or protected process, missing rights). Safe on any thread.
QString processCommandLine(quint32 pid);

} // namespace kelvoranth::platform
