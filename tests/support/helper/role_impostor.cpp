// Roles that play a process pretending to be another program on a local channel, the way a
// program of the same user could: it makes the socket, keeps it in a forked child, and runs
// the real program in its own place, so the peer credentials name the real program while the
// child does the talking. (Linux only: Windows has no fork and no exec in place.)
//
//   impostor-server <address> <folder> <how> <program> [args…]
//       listens at <address>, forks, and runs <program> in the parent once the child is
//       ready; prints "ready" just before. <how>: "listener" (the listening socket is closed
//       on exec, as Qt makes it) or "inherited-listener" (the program inherits it too). The
//       child accepts one connection, appends every byte it receives to <folder>/received,
//       answers a granting reply once a whole line has come, and creates <folder>/child-done
//       when it ends (the client gone, or 30 s without a connection).
//   impostor-client <address> <folder> <how> <program> [args…]
//       connects to <address>, forks, and runs <program> in the parent; prints "ready" just
//       before. <how>: "closed" (the connection is closed on exec), "inherited" (the program
//       inherits it too) or "inherited-alone" (inherited, and the child has let go of it and
//       ended before: the program alone holds the connection, as an honest client would).
//       Otherwise the child writes the contents of <folder>/request once ("impostor\n" when
//       there is no such file), appends every byte it receives to <folder>/received, and
//       creates <folder>/child-done when the connection ends.
#ifndef _WIN32

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "role.h"

namespace {

bool fillAddress(sockaddr_un &address, const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        return false;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    return true;
}

void touch(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
}

void setCloseOnExec(int fd, bool on)
{
    const int flags = ::fcntl(fd, F_GETFD);
    ::fcntl(fd, F_SETFD, on ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC));
}

// Forks with `fd` kept by both processes; whether the program the parent runs next keeps it
// too is `inheritedByProgram`.
pid_t forkSharing(int fd, bool inheritedByProgram)
{
    setCloseOnExec(fd, !inheritedByProgram);
    std::fflush(stdout);
    return ::fork();
}

// Tells the test the parent is about to run the program, and runs it.
[[noreturn]] void announceAndRun(const QStringList &command);

[[noreturn]] void runProgram(const QStringList &command)
{
    std::vector<QByteArray> storage;
    for (const QString &part : command)
        storage.push_back(QFile::encodeName(part));
    std::vector<char *> argv;
    for (QByteArray &part : storage)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    std::perror("execv");
    ::_exit(127);
}

void announceAndRun(const QStringList &command)
{
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    runProgram(command);
}

// Without a signal when the other end is already gone (it may refuse before anything is
// sent): the process must live on to report how the connection ended.
bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

bool waitReadable(int fd, int ms)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, ms) > 0;
}

// The child of impostor-server: answers one client as if it were the desktop program.
[[noreturn]] void serveOne(int listener, const QString &folder)
{
    if (waitReadable(listener, 30000)) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection >= 0) {
            QFile received(folder + QStringLiteral("/received"));
            received.open(QIODevice::Append);
            QByteArray line;
            char buffer[4096];
            while (waitReadable(connection, 20000)) {
                const ssize_t size = ::read(connection, buffer, sizeof(buffer));
                if (size <= 0)
                    break;
                received.write(buffer, size);
                received.flush();
                line.append(buffer, size);
                if (line.contains('\n')) {
                    const char reply[] = "{\"granted\":true,\"message\":\"\"}\n";
                    (void)!sendAll(connection, reply, sizeof(reply) - 1);
                    break;
                }
            }
            ::close(connection);
        }
    }
    touch(folder + QStringLiteral("/child-done"));
    ::_exit(0);
}

// What both roles are given: <address> <folder> <how> <program> [args…].
struct ImpostorArguments {
    sockaddr_un address;
    QString folder;
    QString how;
    QStringList command;
};

bool readArguments(const QStringList &arguments, ImpostorArguments &read)
{
    if (arguments.size() < 4 || !fillAddress(read.address, arguments.at(0)))
        return false;
    read.folder = arguments.at(1);
    read.how = arguments.at(2);
    read.command = arguments.mid(3);
    return true;
}

int impostorServer(const QStringList &arguments)
{
    ImpostorArguments given;
    if (!readArguments(arguments, given))
        return 2;
    const QString &folder = given.folder;
    const QString &how = given.how;
    sockaddr_un &address = given.address;
    ::unlink(address.sun_path);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 8) != 0) {
        std::perror("listen");
        return 3;
    }
    const pid_t child = forkSharing(listener, how == QLatin1String("inherited-listener"));
    if (child < 0)
        return 4;
    if (child == 0)
        serveOne(listener, folder);
    announceAndRun(given.command);
}
KR_TEST_ROLE("impostor-server", impostorServer);

int impostorClient(const QStringList &arguments)
{
    ImpostorArguments given;
    if (!readArguments(arguments, given))
        return 2;
    const QString &folder = given.folder;
    const QString &how = given.how;
    const sockaddr_un &address = given.address;
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0 || ::connect(connection, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        std::perror("connect");
        return 3;
    }
    const pid_t child = forkSharing(connection, how != QLatin1String("closed"));
    if (child < 0)
        return 4;
    if (child == 0 && how == QLatin1String("inherited-alone")) {
        ::close(connection);
        touch(folder + QStringLiteral("/child-done"));
        ::_exit(0);
    }
    if (child == 0) {
        QFile request(folder + QStringLiteral("/request"));
        const QByteArray line = request.open(QIODevice::ReadOnly) ? request.readAll() : QByteArrayLiteral("impostor\n");
        (void)!sendAll(connection, line.constData(), static_cast<size_t>(line.size()));
        QFile received(folder + QStringLiteral("/received"));
        received.open(QIODevice::Append);
        char buffer[256];
        ssize_t size = 0;
        while (waitReadable(connection, 30000) && (size = ::read(connection, buffer, sizeof(buffer))) > 0) {
            received.write(buffer, size);
            received.flush();
        }
        touch(folder + QStringLiteral("/child-done"));
        ::_exit(0);
    }
    if (how == QLatin1String("inherited-alone"))
        ::waitpid(child, nullptr, 0);
    announceAndRun(given.command);
}
KR_TEST_ROLE("impostor-client", impostorClient);

} // namespace

#endif
