#pragma once
// Who is at the other end of a local channel (a Unix socket here, a named pipe on Windows),
// for both ends of it: a client asking whether the server is the program it means to talk
// to, and a server asking the same of a client.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <windows.h>

#include "platform/channelsecurity.h"

namespace kelvoranth::platform {

struct LocalPeerCheck {
    // True only when the peer is proven to run one of the expected programs.
    bool trusted = false;
    // The process the system names as the peer, and the program it runs (for log lines);
    // 0 and empty when unknown.
    DWORD pid = 0;
    QString image;
    // The wait of a connecting client ended before the server took the connection: a server
    // too busy (or stopped) to answer, which says nothing about who it is.
    bool waitedOut = false;
    // The server closed the connection before the check saw it take it: it turned this client
    // away (or is ending), which says as little about who it is.
    bool turnedAway = false;
};

// Checks the peer of the connected local socket (or pipe) `handle`, either end of it. The
// process the system names is believed only when it holds the other end of this very
// connection itself: on Linux the peer credentials name whoever created the socket, and
// that process may have handed the socket to a child and gone on to run another program.
// Every other process seen holding that end must run the same program. The image paths are
// compared with links resolved and letter case ignored; a deleted image matches nothing.
// A connecting client passes `waitMs`: the server's end of the connection exists only once
// the server has accepted it, and the check waits that long for that to happen.
LocalPeerCheck checkLocalPeer(qintptr handle, const QStringList &expectedImages, int waitMs = 0);

// True when the peer of the connected local socket (or pipe) `handle` runs as the user this
// program runs as or as the user at the desktop, when another user's password elevated it
// (the user launchDeElevated starts programs as): on Windows the user of the desktop shell's
// process, here the user who asked sudo for root (see channelAdmitsUser).
bool localPeerIsDesktopUser(qintptr handle);

// What the process `pid` may do (see ProcessStanding); unknown when it cannot be read, for
// example because the process has ended or runs as another user. On Windows from the
// process's token; here the effective user from /proc and the stand-in's elevation switch as
// the process was started with it (this process: as the stand-in grants it now).
ProcessStanding processStanding(DWORD pid);

// True when `image` names the same file as one of `expectedImages` (the comparison above).
bool isExpectedImage(const QString &image, const QStringList &expectedImages);

} // namespace kelvoranth::platform
