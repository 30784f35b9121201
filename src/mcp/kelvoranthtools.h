#pragma once
// The tool catalogue: the 21 tools every KelvoRanth MCP server offers.

namespace kelvoranth {

class McpServer;

// Registers all 21 tools on the server, in catalogue order. Calling it again replaces every
// entry with an identical one.
void registerKelvoRanthTools(McpServer &server);

} // namespace kelvoranth
