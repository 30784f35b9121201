#pragma once
// One parsed HTTP request of the MCP Streamable HTTP transport.
#include <QByteArray>
#include <QHash>

namespace kelvoranth {

struct McpHttpRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names lower-cased, values trimmed; a repeated name keeps the last value
    QByteArray body;
};

} // namespace kelvoranth
