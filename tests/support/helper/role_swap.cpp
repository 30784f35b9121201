// Another user's program, as the user at the desktop runs one against the elevated program. Each
// role becomes the user `uid` (group the same) and changes what it is given in a loop until its
// standard input ends; then it puts everything back and prints "swaps N", the number of changes it
// made. It prints "ready" once it is set up; "no-user <reason>" (exit 4) when it cannot become that
// user, "no-setup <reason>" (exit 5) when it cannot set up. With "--count=<file>" (a file of 8
// bytes, opened before the user is taken) it keeps the number of changes made so far there as
// they are made, so a test can tell whether one landed while the program acted.
//
// swap-folders <uid> [--count=<file>] <folder> <target> [<folder> <target>…]: puts a link
// "<folder>-swap" to `target` beside each folder and swaps each folder with its link in turn,
// each swap in one step (renameat2 with RENAME_EXCHANGE): the folder's name names the link half of
// the time, and the folder itself lives on under the other name. At the end every folder is back
// under its own name and the links are gone.
//
// plant-links <uid> [--count=<file>] <name> <target> [<name> <target>…]: puts a link `name` to
// `target` and takes it away again, each in turn; a plant or a removal is a change. A plant the
// system refuses (the folder is someone else's at that moment) is no change. At the end none of
// the links is left.
//
// repoint-drive <uid> [--count=<file>] <drive> <folder> [<drive> <folder>…]: defines the drive
// ("S:") of its logon session anew to stand for `folder` and removes that definition again, each in
// turn ("DefineDosDeviceW function"), so the drive stands for the folder and for what it stood for
// before by turns. At the end the drive stands for what it stood for before.
#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "role.h"

#ifdef KR_HAVE_STANDIN
#include <windows.h>
#endif

namespace {

#ifndef _WIN32
struct Pair {
    QByteArray name;
    QByteArray other; // the link's name beside the folder (swap-folders), or the link's target
    quint64 changes = 0;
    bool planted = false;
};

bool exchange(Pair &pair)
{
    if (::renameat2(AT_FDCWD, pair.name.constData(), AT_FDCWD, pair.other.constData(), RENAME_EXCHANGE) != 0)
        return false;
    ++pair.changes;
    return true;
}

bool plantOrRemove(Pair &pair)
{
    const int done =
        pair.planted ? ::unlink(pair.name.constData()) : ::symlink(pair.other.constData(), pair.name.constData());
    if (done != 0)
        return false;
    pair.planted = !pair.planted;
    ++pair.changes;
    return true;
}

enum class Change { SwapFolders, PlantLinks, RepointDrive };

#ifdef KR_HAVE_STANDIN
bool defineOrRemove(Pair &pair)
{
    const std::wstring drive = QString::fromLocal8Bit(pair.name).toStdWString();
    const std::wstring folder = QString::fromLocal8Bit(pair.other).toStdWString();
    const DWORD flags = pair.planted ? DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE : 0;
    if (!DefineDosDeviceW(flags, drive.c_str(), folder.c_str()))
        return false;
    pair.planted = !pair.planted;
    ++pair.changes;
    return true;
}
#endif

bool changeOnce(Pair &pair, Change change)
{
    switch (change) {
    case Change::SwapFolders:
        return exchange(pair);
    case Change::PlantLinks:
        return plantOrRemove(pair);
    case Change::RepointDrive:
#ifdef KR_HAVE_STANDIN
        return defineOrRemove(pair);
#else
        return false;
#endif
    }
    return false;
}

// The shared count of changes, or null without "--count=".
quint64 *mapCount(QStringList *arguments)
{
    if (arguments->size() < 2 || !arguments->at(1).startsWith(QLatin1String("--count=")))
        return nullptr;
    const QByteArray file = QFile::encodeName(arguments->takeAt(1).mid(8));
    const int fd = ::open(file.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return reinterpret_cast<quint64 *>(MAP_FAILED);
    void *mapped = ::mmap(nullptr, sizeof(quint64), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return static_cast<quint64 *>(mapped);
}

int changeInALoop(QStringList arguments, Change change)
{
    const bool swapFolders = change == Change::SwapFolders;
    quint64 *count = mapCount(&arguments);
    if (count == MAP_FAILED) {
        std::printf("no-setup count: %s\n", std::strerror(errno));
        std::fflush(stdout);
        return 5;
    }
    if (arguments.size() < 3 || arguments.size() % 2 != 1)
        return 2;
    const auto uid = static_cast<uid_t>(arguments.first().toUInt());
    // Group first: once the user is dropped, the group can no longer be.
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0 || ::geteuid() != uid ||
        ::getegid() != uid) {
        std::printf("no-user %s\n", std::strerror(errno));
        std::fflush(stdout);
        return 4;
    }
    std::vector<Pair> pairs;
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        Pair pair;
        pair.name = QFile::encodeName(arguments.at(i));
        const QByteArray target = QFile::encodeName(arguments.at(i + 1));
        if (swapFolders) {
            pair.other = pair.name + "-swap";
            ::unlink(pair.other.constData());
            if (::symlink(target.constData(), pair.other.constData()) != 0) {
                std::printf("no-setup %s: %s\n", pair.other.constData(), std::strerror(errno));
                std::fflush(stdout);
                return 5;
            }
        } else {
            pair.other = target;
        }
        pairs.push_back(pair);
    }
    std::atomic<bool> stop{false};
    std::thread reader([&stop] {
        char rest[64];
        while (std::fread(rest, 1, sizeof rest, stdin) > 0) {
        }
        stop = true;
    });
    std::printf("ready\n");
    std::fflush(stdout);
    while (!stop) {
        for (Pair &pair : pairs) {
            if (changeOnce(pair, change) && count)
                __atomic_add_fetch(count, 1, __ATOMIC_RELEASE);
        }
    }
    reader.join();
    quint64 changes = 0;
    for (Pair &pair : pairs) {
        if (swapFolders) {
            // An odd count leaves the link under the folder's name.
            if (pair.changes % 2 == 1 &&
                ::renameat2(AT_FDCWD, pair.name.constData(), AT_FDCWD, pair.other.constData(), RENAME_EXCHANGE) != 0)
                return 6;
            ::unlink(pair.other.constData());
        } else if (pair.planted && !changeOnce(pair, change)) {
            return 6;
        }
        changes += pair.changes;
    }
    std::printf("swaps %llu\n", static_cast<unsigned long long>(changes));
    std::fflush(stdout);
    return 0;
}
#else
int notHere()
{
    std::printf("no-user not on this system\n");
    return 4;
}
#endif

int swapFolders(const QStringList &arguments)
{
#ifdef _WIN32
    Q_UNUSED(arguments);
    return notHere();
#else
    return changeInALoop(arguments, Change::SwapFolders);
#endif
}
KR_TEST_ROLE("swap-folders", swapFolders);

int plantLinks(const QStringList &arguments)
{
#ifdef _WIN32
    Q_UNUSED(arguments);
    return notHere();
#else
    return changeInALoop(arguments, Change::PlantLinks);
#endif
}
KR_TEST_ROLE("plant-links", plantLinks);

int repointDrive(const QStringList &arguments)
{
#ifdef _WIN32
    Q_UNUSED(arguments);
    return notHere();
#else
    return changeInALoop(arguments, Change::RepointDrive);
#endif
}
KR_TEST_ROLE("repoint-drive", repointDrive);

} // namespace
