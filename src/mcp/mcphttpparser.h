#pragma once
// Parses the bytes a connection has received so far into one HTTP/1.1 request. Pure: the
// socket code feeds it the buffer and acts on the outcome.
#include <QByteArray>

#include "mcp/mcphttprequest.h"

namespace kelvoranth {

class McpHttpParser
{
public:
    // The largest request head accepted (everything before the blank line). While a tool runs
    // no connection timer can fire, so the head needs a limit of its own.
    static constexpr qsizetype MaxHeadBytes = 64 * 1024;
    static constexpr qsizetype MaxBodyBytes = 1024 * 1024;

    enum class Status {
        Incomplete, // wait for more bytes
        Complete,   // `request` holds the first request; later bytes are to be discarded
        Rejected    // `response` is the answer to send before closing
    };

    struct Outcome {
        Status status = Status::Incomplete;
        McpHttpRequest request;
        QByteArray response;
        // Where the body starts in the buffer and how long it is; set once the head is
        // complete. A head with a Content-Length that is not one plain decimal number is
        // Rejected with 400.
        qsizetype bodyStart = -1;
        int contentLength = 0;
    };

    // The whole request: Complete once the body is in as well.
    static Outcome parse(const QByteArray &buffer);
    // The head alone: Complete as soon as the blank line after it has arrived, with the request
    // holding no body yet. `searchFrom` is where the blank line may begin at the earliest (what
    // an earlier call searched already), so a head arriving in many pieces is scanned once.
    static Outcome parseHead(const QByteArray &buffer, qsizetype searchFrom = 0);
};

} // namespace kelvoranth
