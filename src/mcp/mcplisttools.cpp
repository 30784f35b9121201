#include "mcp/mcptoolhandlers.h"

#include <stdexcept>

namespace kelvoranth::mcptools {

QJsonObject toolListStartupItems(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

QJsonObject toolListUninstallEntries(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

QJsonObject toolListServices(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

} // namespace kelvoranth::mcptools
