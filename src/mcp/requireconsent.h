#pragma once
// The gate every acting tool passes: nothing is changed unless the desktop user allowed it.
#include "mcp/consentclient.h"
#include "mcp/mcptoolvalues.h"

namespace kelvoranth::mcptools {

// Returns only when the user granted the request; otherwise fails the tool with the refusal's
// text (a bare refusal still tells the AI client why nothing happened).
inline void requireConsent(const consent::Request &request)
{
    const consent::Decision decision = consent::requestConsent(request);
    if (!decision.granted)
        fail(decision.message.isEmpty() ? QStringLiteral("用户未授权此操作") : decision.message);
}

} // namespace kelvoranth::mcptools
