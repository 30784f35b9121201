#include "mcp/mcptoolhandlers.h"

#include <stdexcept>

namespace kelvoranth::mcptools {

QJsonObject toolCleanJunk(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

} // namespace kelvoranth::mcptools
