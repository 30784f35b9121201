#include "mcp/mcptoolhandlers.h"

#include <stdexcept>

namespace kelvoranth::mcptools {

QJsonObject toolListProcesses(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

QJsonObject toolListNetworkConnections(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

QJsonObject toolFindProcessByPort(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

QJsonObject toolGetProcessTree(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

} // namespace kelvoranth::mcptools
