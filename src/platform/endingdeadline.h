#pragma once
// The end of a program whose user asked it to quit: whatever still runs then (a verification
// inside one large file, a system call that does not come back, a service waiting for its
// thread) may hold the end of the process, and with it the locks only the end of the process
// gives up (the data folder's), for as long as it runs. A deadline set when the event loop has
// ended bounds that wait.
#include <QtGlobal>

namespace kelvoranth::platform {

// From now on, the process has `ms` milliseconds to end by itself; then it is ended with
// `exitCode`, every thread at once, after a line in the log that says so. Set once; a later
// call changes nothing.
void setEndingDeadline(int ms, int exitCode);

} // namespace kelvoranth::platform
