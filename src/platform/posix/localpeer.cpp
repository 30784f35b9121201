#include "platform/localpeer.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QThread>

#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/channelsecurity.h"
#include "platform/deelevation.h"
#include "platform/posix/socketpeer.h"

#include "kr_standin.h"

namespace kelvoranth::platform {

namespace {

constexpr int kAcceptPollMs = 5;

// Closes a descriptor on every return path.
class FdCloser
{
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdCloser(const FdCloser &) = delete;
    FdCloser &operator=(const FdCloser &) = delete;

private:
    int m_fd;
};

ino_t socketInode(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode))
        return 0;
    return status.st_ino;
}

enum class PeerLookup { Found, NotYetAccepted, Failed };

// The inode of the other end of the Unix socket `ownInode`, asked of the kernel's socket
// diagnostics. The kernel gives a connection's server end an inode only when the server
// accepts it; until then the answer is 0.
PeerLookup peerInode(ino_t ownInode, ino_t *peer)
{
    const int netlink = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (netlink < 0)
        return PeerLookup::Failed;
    FdCloser closer(netlink);

    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_UNIX;
    message.request.udiag_states = ~0u;
    message.request.udiag_ino = static_cast<__u32>(ownInode);
    message.request.udiag_show = UDIAG_SHOW_PEER;
    // No cookie: look the socket up by its inode alone.
    message.request.udiag_cookie[0] = ~0u;
    message.request.udiag_cookie[1] = ~0u;
    if (static_cast<ino_t>(message.request.udiag_ino) != ownInode)
        return PeerLookup::Failed;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink, &message, sizeof(message), 0, reinterpret_cast<sockaddr *>(&kernel), sizeof(kernel)) < 0)
        return PeerLookup::Failed;

    alignas(nlmsghdr) char buffer[8192];
    ssize_t received = -1;
    do {
        received = ::recv(netlink, buffer, sizeof(buffer), 0);
    } while (received < 0 && errno == EINTR);
    if (received <= 0)
        return PeerLookup::Failed;

    int length = static_cast<int>(received);
    for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
        if (header->nlmsg_type == NLMSG_ERROR || header->nlmsg_type == NLMSG_DONE)
            return PeerLookup::Failed;
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
            continue;
        const auto *diag = static_cast<const unix_diag_msg *>(NLMSG_DATA(header));
        if (static_cast<ino_t>(diag->udiag_ino) != ownInode)
            continue;
        int attributesLength = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(unix_diag_msg)));
        auto *attribute = reinterpret_cast<rtattr *>(const_cast<unix_diag_msg *>(diag) + 1);
        for (; RTA_OK(attribute, attributesLength); attribute = RTA_NEXT(attribute, attributesLength)) {
            if (attribute->rta_type != UNIX_DIAG_PEER || RTA_PAYLOAD(attribute) < sizeof(__u32))
                continue;
            __u32 inode = 0;
            std::memcpy(&inode, RTA_DATA(attribute), sizeof(inode));
            *peer = inode;
            return inode != 0 ? PeerLookup::Found : PeerLookup::NotYetAccepted;
        }
        // No peer at all: the socket is not connected.
        return PeerLookup::Failed;
    }
    return PeerLookup::Failed;
}

// True once the other end has closed the connection on `fd`. A server that accepts a
// connection and closes it again leaves the client's peer without an inode, as if it had not
// been accepted yet, so the close itself is what tells the two apart.
bool hungUp(int fd)
{
    pollfd watched{};
    watched.fd = fd;
    watched.events = POLLIN | POLLRDHUP;
    int ready = -1;
    do {
        ready = ::poll(&watched, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (watched.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

bool holdsSocket(pid_t pid, const QByteArray &target)
{
    const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR *directory = ::opendir(folder.constData());
    if (!directory)
        return false;
    bool found = false;
    char link[64];
    while (const dirent *entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        const ssize_t size = ::readlinkat(::dirfd(directory), entry->d_name, link, sizeof(link) - 1);
        if (size == target.size() && std::memcmp(link, target.constData(), static_cast<size_t>(size)) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(directory);
    return found;
}

// Every process whose descriptors this process may read that holds the socket `target`,
// this process aside: a server holds one end of each of its connections, and reading all of
// them again for every new connection would cost the square of their number. Its own copy of
// a client's end would be no stranger's anyway.
QList<pid_t> socketHolders(const QByteArray &target)
{
    QList<pid_t> holders;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return holders;
    const pid_t self = ::getpid();
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || !end || *end != '\0' || pid == self)
            continue;
        if (holdsSocket(static_cast<pid_t>(pid), target))
            holders.append(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return holders;
}

QString canonicalImage(pid_t pid)
{
    const QString image = processImagePath(static_cast<DWORD>(pid));
    return image.isEmpty() ? QString() : QFileInfo(image).canonicalFilePath();
}

// The stand-in's elevation switch as its own reading of it: unset or anything but an explicit
// "off" is elevated.
bool switchMeansElevated(const QByteArray &value)
{
    const QByteArray lower = value.toLower();
    return value.isEmpty() || (lower != "0" && lower != "false" && lower != "no");
}

} // namespace

ProcessStanding processStanding(DWORD pid)
{
    ProcessStanding standing;
    if (pid == 0 || pid > DWORD(INT_MAX))
        return standing;
    if (static_cast<pid_t>(pid) == ::getpid()) {
        standing.known = true;
        standing.user = QString::number(::geteuid());
        standing.elevated = krstandin::isElevated();
        return standing;
    }
    const QByteArray folder = "/proc/" + QByteArray::number(pid);
    QFile status(QString::fromLatin1(folder + "/status"));
    QFile environment(QString::fromLatin1(folder + "/environ"));
    // Another user's process keeps its environment to itself: unknown, as it should be.
    if (!status.open(QIODevice::ReadOnly) || !environment.open(QIODevice::ReadOnly))
        return standing;
    QByteArray effectiveUser;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:")) {
            // Real, effective, saved and file-system user: the effective one decides.
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            if (ids.size() >= 2)
                effectiveUser = ids.at(1);
        }
    }
    // Empty also for a process in the middle of starting a program, before the kernel has
    // set the new program's environment up: not known yet.
    const QByteArray variables = environment.readAll();
    if (effectiveUser.isEmpty() || variables.isEmpty())
        return standing;
    QByteArray elevationSwitch;
    for (const QByteArray &variable : variables.split('\0')) {
        if (variable.startsWith("KELVORANTH_STANDIN_ELEVATED="))
            elevationSwitch = variable.mid(int(sizeof("KELVORANTH_STANDIN_ELEVATED=")) - 1);
    }
    standing.known = true;
    standing.user = QString::fromLatin1(effectiveUser);
    standing.elevated = switchMeansElevated(elevationSwitch);
    return standing;
}

bool localPeerIsDesktopUser(qintptr handle)
{
    if (handle < 0 || handle > INT_MAX)
        return false;
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(static_cast<int>(handle), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    // The user at the desktop has a counterpart here only under sudo: the user who asked for
    // root, whom launchDeElevated starts the drop host as.
    QString interactive;
    if (::geteuid() == 0 && !qEnvironmentVariableIsEmpty("SUDO_USER")) {
        bool ok = false;
        const uint asked = qEnvironmentVariable("SUDO_UID").toUInt(&ok);
        if (ok)
            interactive = QString::number(asked);
    }
    return channelAdmitsUser(QString::number(credentials.uid), QString::number(::geteuid()), interactive);
}

LocalPeerCheck checkLocalPeer(qintptr handle, const QStringList &expectedImages, int waitMs)
{
    LocalPeerCheck check;
    if (handle < 0 || handle > INT_MAX)
        return check;
    const int fd = static_cast<int>(handle);
    const auto pid = static_cast<pid_t>(socketPeerPid(fd));
    if (pid == 0)
        return check;
    check.pid = static_cast<DWORD>(pid);
    check.image = processImagePath(check.pid);

    const ino_t own = socketInode(fd);
    if (own == 0)
        return check;
    ino_t peer = 0;
    const QDeadlineTimer deadline(qMax(0, waitMs));
    for (;;) {
        const PeerLookup lookup = peerInode(own, &peer);
        if (lookup == PeerLookup::Found)
            break;
        if (lookup == PeerLookup::Failed)
            return check;
        if (hungUp(fd)) {
            check.turnedAway = true;
            return check;
        }
        if (deadline.hasExpired()) {
            check.waitedOut = true;
            return check;
        }
        QThread::msleep(kAcceptPollMs);
    }

    // The credentials name whoever created the socket; only the process that holds the end
    // of this connection can read what is sent and write the answer.
    const QByteArray target = "socket:[" + QByteArray::number(static_cast<qulonglong>(peer)) + "]";
    if (!holdsSocket(pid, target))
        return check;
    const QString image = canonicalImage(pid);
    if (image.isEmpty() || !isExpectedImage(image, expectedImages))
        return check;
    // A copy of the connection in another program's hands (a child forked before the
    // credentials' process went on to run ours) could answer in its place.
    for (const pid_t holder : socketHolders(target)) {
        if (holder != pid && canonicalImage(holder) != image)
            return check;
    }
    check.trusted = true;
    return check;
}

} // namespace kelvoranth::platform
