// The HTTP request parser: completeness, the request line, headers, body length, the 1 MiB
// body and 64 KiB head limits.
#include <QTest>

#include "mcp/mcphttpparser.h"

using namespace kelvoranth;

// Feeds hand-written byte buffers to McpHttpParser without sockets and checks the status, the
// parsed request or the finished refusal that comes back. Two tests are tables whose rows pair a
// buffer with its expected result; the others build one request and examine it closely, whole or
// cut into pieces. Calls to parse carry nothing over from one to the next, while parseHead is
// given the growing buffer together with the position to resume searching from. The metatype
// declaration here lets Status travel through QVariant as a table column.
Q_DECLARE_METATYPE(kelvoranth::McpHttpParser::Status)

namespace {

// With no line break in the response, indexOf gives -1 and left returns an empty array, so an
// empty response fails the comparison with any expected status line.
QByteArray statusLine(const QByteArray &response)
{
    return response.left(response.indexOf("\r\n"));
}

// Needs a response that has a blank line; the 4 skips its two CRLF pairs.
QByteArray bodyOf(const QByteArray &response)
{
    return response.mid(response.indexOf("\r\n\r\n") + 4);
}

// A head of exactly `size` bytes (everything before the blank line).
QByteArray headOfSize(qsizetype size)
{
    // This prefix is 27 bytes, so size must be at least that: 65536 gives 65509 filler bytes. No
    // line end is added, and the caller appends as much of the blank line as its case needs.
    QByteArray head = "POST / HTTP/1.1\r\nX-Filler: ";
    head += QByteArray(size - head.size(), 'a');
    Q_ASSERT(head.size() == size);
    return head;
}

} // namespace

class TestMcpHttpParser : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs outcome() once for each row added here, matching the two slots by the _data
    // suffix.
    void outcome_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<McpHttpParser::Status>("status");
        QTest::addColumn<QByteArray>("answer"); // Complete: the body; Rejected: the status line

        using S = McpHttpParser::Status;
        // Ends with the CRLF of its last header and no blank line, so one more CRLF finishes the
        // head and rows can still add headers.
        const QByteArray post = "POST / HTTP/1.1\r\nContent-Type: application/json\r\n";
        QTest::newRow("nothing yet") << QByteArray() << S::Incomplete << QByteArray();
        QTest::newRow("head not finished") << post << S::Incomplete << QByteArray();
        QTest::newRow("LF-only blank line is no end of head")
            << QByteArray("POST / HTTP/1.1\n\n{}") << S::Incomplete << QByteArray();
        // Five of the ten declared bytes are there.
        QTest::newRow("body not finished")
            << post + "Content-Length: 10\r\n\r\n{\"a\":" << S::Incomplete << QByteArray();
        QTest::newRow("complete") << post + "Content-Length: 2\r\n\r\n{}" << S::Complete << QByteArray("{}");
        QTest::newRow("bytes after the body are dropped") << post + "Content-Length: 2\r\n\r\n{}POST / HTTP/1.1\r\n\r\n"
                                                          << S::Complete << QByteArray("{}");
        // Without the header the length counts as zero, so the request completes at once and the
        // two bytes after the head are ignored.
        QTest::newRow("no content length: empty body") << post + "\r\n{}" << S::Complete << QByteArray();
        // A length that is not one plain number is refused at once, before any body is read or
        // awaited.
        const QByteArray bad = "HTTP/1.1 400 Bad Request";
        QTest::newRow("content length not a number") << post + "Content-Length: ten\r\n\r\n{}" << S::Rejected << bad;
        QTest::newRow("negative content length") << post + "Content-Length: -5\r\n\r\n" << S::Rejected << bad;
        QTest::newRow("negative content length with a body")
            << post + "Content-Length: -1\r\n\r\n{\"x\":1}" << S::Rejected << bad;
        // The sign alone causes the refusal: the number would fit the two body bytes present.
        QTest::newRow("signed content length") << post + "Content-Length: +2\r\n\r\n{}" << S::Rejected << bad;
        QTest::newRow("empty content length") << post + "Content-Length:\r\n\r\n" << S::Rejected << bad;
        // A length of 1 would complete here and 200 would wait for more, so a refusal shows that
        // neither value was picked.
        QTest::newRow("two content lengths, the larger last")
            << post + "Content-Length: 1\r\nContent-Length: 200\r\n\r\n{}" << S::Rejected << bad;
        // Agreement does not help, and the different letter case shows that header names are
        // compared without regard to case.
        QTest::newRow("two equal content lengths")
            << post + "Content-Length: 2\r\ncontent-length: 2\r\n\r\n{}" << S::Rejected << bad;
        // Too big for 64 bits, yet made up of digits only, so it counts as too large (413) and not
        // as malformed (400).
        QTest::newRow("twenty digits of content length") << post + "Content-Length: 99999999999999999999\r\n\r\n"
                                                         << S::Rejected << QByteArray("HTTP/1.1 413 Payload Too Large");
        QTest::newRow("leading zeros") << post + "Content-Length: 0002\r\n\r\n{}" << S::Complete << QByteArray("{}");
        QTest::newRow("request line of two parts")
            << QByteArray("POST /\r\n\r\n") << S::Rejected << QByteArray("HTTP/1.1 400 Bad Request");
        QTest::newRow("empty request line")
            << QByteArray("\r\n\r\n") << S::Rejected << QByteArray("HTTP/1.1 400 Bad Request");
        // 1048576 is 1024 * 1024: the limit itself is still allowed, and one byte more is refused
        // in the next row.
        QTest::newRow("body of exactly 1 MiB is awaited") << post + "Content-Length: 1048576\r\n\r\n"
                                                          << S::Incomplete << QByteArray();
        QTest::newRow("body above 1 MiB is refused before it arrives")
            << post + "Content-Length: 1048577\r\n\r\n"
            << S::Rejected << QByteArray("HTTP/1.1 413 Payload Too Large");
        // The four bytes of the blank line do not count towards the limit, so this buffer of 65540
        // bytes is accepted.
        QTest::newRow("head of exactly 64 KiB") << headOfSize(65536) + "\r\n\r\n" << S::Complete << QByteArray();
        QTest::newRow("head above 64 KiB") << headOfSize(65537) + "\r\n\r\n"
                                           << S::Rejected << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
        // The last three bytes may be the start of the blank line, so a buffer of 65539 bytes can
        // still turn out to have a head of 65536.
        QTest::newRow("unfinished head that may still fit")
            << headOfSize(65536) + "\r\n\r" << S::Incomplete << QByteArray();
        // Same length as the accepted case, but without a blank line. At most three bytes could
        // begin one, which leaves a head of at least 65537, so waiting is pointless.
        QTest::newRow("unfinished head that cannot fit any more")
            << headOfSize(65540) << S::Rejected << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
    }

    void outcome()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(McpHttpParser::Status, status);
        QFETCH(QByteArray, answer);
        const McpHttpParser::Outcome outcome = McpHttpParser::parse(buffer);
        QCOMPARE(outcome.status, status);
        // Incomplete rows leave the answer empty and only their status is compared.
        if (status == McpHttpParser::Status::Complete)
            QCOMPARE(outcome.request.body, answer);
        if (status == McpHttpParser::Status::Rejected) {
            QCOMPARE(statusLine(outcome.response), answer);
            // Refusals at this stage never carry CORS headers and always close.
            QVERIFY(!outcome.response.contains("Access-Control"));
            QVERIFY(outcome.response.contains("\r\nConnection: close\r\n"));
        }
    }

    void rejectionBodies_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("malformed") << QByteArray("GET\r\n\r\n") << QByteArray(R"({"error":"Malformed request line"})");
        QTest::newRow("too large") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n")
                                   << QByteArray(R"({"error":"Body too large"})");
        // No blank line is needed for this refusal, as the size alone decides it.
        QTest::newRow("head too large") << headOfSize(70000) << QByteArray(R"({"error":"Request head too large"})");
        QTest::newRow("bad content length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n")
                                            << QByteArray(R"({"error":"Invalid Content-Length"})");
    }

    void rejectionBodies()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(QByteArray, body);
        QCOMPARE(bodyOf(McpHttpParser::parse(buffer).response), body);
    }

    void requestLineAndHeaders()
    {
        // Leading blanks and a fourth word on the request line are tolerated, whereas fewer than
        // three words are refused in outcome().
        const QByteArray buffer = "  POST /path?q=1 HTTP/1.0 extra \r\n"
                                  "Host: 127.0.0.1:8080\r\n"
                                  "  X-Spaced  :   value with : colon  \r\n"
                                  ": no name\r\n"
                                  "no colon at all\r\n"
                                  "Authorization: Bearer first\r\n"
                                  "AUTHORIZATION: Bearer second\r\n"
                                  "Content-Length: 3\r\n"
                                  "\r\n"
                                  "abc";
        const McpHttpParser::Outcome outcome = McpHttpParser::parse(buffer);
        QCOMPARE(outcome.status, McpHttpParser::Status::Complete);
        QCOMPARE(outcome.request.method, QByteArray("POST"));
        QCOMPARE(outcome.request.path, QByteArray("/path?q=1"));
        QCOMPARE(outcome.request.headers.value("host"), QByteArray("127.0.0.1:8080"));
        QCOMPARE(outcome.request.headers.value("x-spaced"), QByteArray("value with : colon"));
        // The later of two equal names wins here, unlike Content-Length, where a repeat is
        // refused.
        QCOMPARE(outcome.request.headers.value("authorization"), QByteArray("Bearer second"));
        // Host, x-spaced, authorization and content-length: the line without a name and the one
        // without a colon are skipped, and the repeated name counts once.
        QCOMPARE(outcome.request.headers.size(), 4);
        QCOMPARE(outcome.request.body, QByteArray("abc"));
    }

    void requestInPiecesCompletesWithTheLastByte()
    {
        const QByteArray body = R"({"method":"x"})";
        const QByteArray whole =
            "POST / HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        // Stops one byte short of the whole request, and cut 0 is the empty buffer. A cut inside
        // the length digits must not be judged early either.
        for (qsizetype cut = 0; cut < whole.size(); ++cut)
            QCOMPARE(McpHttpParser::parse(whole.left(cut)).status, McpHttpParser::Status::Incomplete);
        QCOMPARE(McpHttpParser::parse(whole).status, McpHttpParser::Status::Complete);
    }

    // The head is judged as soon as its blank line is in, with no body byte needed; fed piece
    // by piece the way the server does (searching on from just before the new bytes), the
    // blank line is found wherever the pieces split it.
    void headCompletesBeforeTheBody()
    {
        const QByteArray head = "POST / HTTP/1.1\r\nAuthorization: Bearer t\r\nContent-Length: 1048576\r\n\r\n";
        const QByteArray whole = head + "{\"partial";
        for (qsizetype piece = 1; piece <= 7; ++piece) {
            QByteArray buffer;
            qsizetype searchFrom = 0;
            McpHttpParser::Outcome outcome;
            // The loop relies on a default Outcome being Incomplete; otherwise it would never run.
            for (qsizetype at = 0; at < whole.size() && outcome.status == McpHttpParser::Status::Incomplete;
                 at += piece) {
                buffer += whole.mid(at, piece);
                outcome = McpHttpParser::parseHead(buffer, searchFrom);
                // Up to three bytes of the blank line may already be in. With pieces of 2, the
                // buffer reaches 68 bytes of the 69-byte head, the search resumes at 65, and that
                // is where the blank line starts.
                searchFrom = qMax<qsizetype>(0, buffer.size() - 3);
            }
            QCOMPARE(outcome.status, McpHttpParser::Status::Complete);
            // Shows that the head was accepted on the very piece that finished it: the surplus is
            // always smaller than one piece.
            QVERIFY2(buffer.size() < head.size() + piece, QByteArray::number(piece).constData());
            QCOMPARE(outcome.bodyStart, head.size());
            QCOMPARE(outcome.contentLength, 1048576);
            QCOMPARE(outcome.request.headers.value("authorization"), QByteArray("Bearer t"));
            // Holds even when body bytes came along with the last piece: with pieces of 7 the
            // buffer ends at 70, one byte past the head.
            QVERIFY(outcome.request.body.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestMcpHttpParser)
#include "tst_mcphttpparser.moc"
