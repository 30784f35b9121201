#include "platform/stdstreams.h"

#include <csignal>

namespace kelvoranth {
namespace platform {

void setStdStreamsBinary()
{
    // POSIX streams never translate line endings.
}

void ignoreBrokenPipeSignal()
{
    // A client that closes its end of our standard output (or a socket) would otherwise
    // kill the server with SIGPIPE on the next write.
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace platform
} // namespace kelvoranth
