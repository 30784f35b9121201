#include "platform/endingdeadline.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kelvoranth::platform {

void setEndingDeadline(int ms, int exitCode)
{
    static std::atomic<bool> set{false};
    if (set.exchange(true))
        return;
    // Detached, and touching nothing that the end of the process destroys: when the process
    // ends in time, it ends with it.
    std::thread([ms, exitCode] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        std::fprintf(stderr,
                     "[Exit] the program had not ended %d ms after it was asked to quit: ended now; what "
                     "still ran is lost\n",
                     ms);
        std::fflush(stderr);
        // "TerminateProcess function": every thread ends at once, and the system closes the
        // process's handles, the data folder's lock among them.
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
        std::_Exit(exitCode);
    }).detach();
}

} // namespace kelvoranth::platform
