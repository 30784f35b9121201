#include "mcp/mcptoolhandlers.h"

#include <stdexcept>

namespace kelvoranth::mcptools {

QJsonObject toolFindLargeFiles(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

QJsonObject toolScanJunk(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

QJsonObject toolVerifySignatures(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

QJsonObject toolGetSystemMetrics(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

QJsonObject toolGetProcessCommandLine(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

} // namespace kelvoranth::mcptools
