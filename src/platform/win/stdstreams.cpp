#include "platform/stdstreams.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>

namespace kelvoranth {
namespace platform {

void setStdStreamsBinary()
{
    // Text mode would turn every "\n" we write into "\r\n" and hide "\r" on input.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

void ignoreBrokenPipeSignal()
{
    // Windows has no broken-pipe signal: a write to a closed pipe just fails.
}

} // namespace platform
} // namespace kelvoranth
