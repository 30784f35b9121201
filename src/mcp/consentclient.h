#pragma once
// The client end of the consent channel: the write tools ask the running desktop program,
// which shows the request to its user and answers with one line.
#include <QByteArray>
#include <QString>

#include "mcp/consentdecision.h"
#include "mcp/consentrequest.h"

namespace kelvoranth::consent {

// The channel's name; platform::localChannelAddress turns it into the address both ends use.
inline constexpr char kChannelName[] = "kelvoranth-consent-v1";

// The decision texts the client produces itself.
QString notRunningMessage();
QString sendFailedMessage();
QString timedOutMessage();

// Asks the desktop program and blocks until it answers or a time limit passes (3 s to
// connect, 3 s to send, 130 s for each wait for reply data). Needs no event loop; any thread
// may call it. Only the desktop program itself (kelvo-ranth in this program's folder) is
// believed: any other process answering on the channel counts as no desktop program at all.
// Never throws; every failure is a refusal with its text.
Decision requestConsent(const Request &request);

// The request line without its line feed: one compact JSON object of the five fields.
QByteArray encodeRequest(const Request &request);
// One request line (without its line feed) as the consent server reads it: a missing or
// non-string member, or a line that is no JSON object, gives empty fields.
Request decodeRequest(const QByteArray &line);

// For tests only, which serve the channel from a program of their own.
namespace testing {
// The program whose answers count instead of the desktop program; empty restores it.
void setDesktopProgram(const QString &path);
// The wait for reply data in ms instead of 130000; 0 restores it.
void setReplyWaitMs(int ms);
} // namespace testing

} // namespace kelvoranth::consent
