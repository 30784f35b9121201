// swap-folders <uid> <folder> <target> [<folder> <target>…]: another user's program, as the
// user at the desktop runs one against the elevated program. Becomes the user `uid` (group the
// same), puts a link "<folder>-swap" to `target` beside each folder and then, until its standard
// input ends, swaps each folder with its link in turn, each swap in one step (renameat2 with
// RENAME_EXCHANGE): the folder's name names the link half of the time, and the folder itself
// lives on under the other name. At the end every folder is back under its own name, the links
// are gone, and it prints "swaps N", the number of swaps made.
// Prints "ready" once the links are there; "no-user <reason>" (exit 4) when it cannot become
// that user, "no-setup <reason>" (exit 5) when it cannot make the links.
#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <unistd.h>
#endif

#include "role.h"

namespace {

#ifndef _WIN32
struct Swapped {
    QByteArray folder;
    QByteArray link;
    quint64 swaps = 0;
};

bool exchange(Swapped &pair)
{
    if (::renameat2(AT_FDCWD, pair.folder.constData(), AT_FDCWD, pair.link.constData(), RENAME_EXCHANGE) != 0)
        return false;
    ++pair.swaps;
    return true;
}
#endif

int swapFolders(const QStringList &arguments)
{
#ifdef _WIN32
    Q_UNUSED(arguments);
    std::printf("no-user not on this system\n");
    return 4;
#else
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
    std::vector<Swapped> pairs;
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        Swapped pair;
        pair.folder = QFile::encodeName(arguments.at(i));
        pair.link = pair.folder + "-swap";
        const QByteArray target = QFile::encodeName(arguments.at(i + 1));
        ::unlink(pair.link.constData());
        if (::symlink(target.constData(), pair.link.constData()) != 0) {
            std::printf("no-setup %s: %s\n", pair.link.constData(), std::strerror(errno));
            std::fflush(stdout);
            return 5;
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
        for (Swapped &pair : pairs)
            exchange(pair);
    }
    reader.join();
    quint64 swaps = 0;
    for (Swapped &pair : pairs) {
        // An odd count leaves the link under the folder's name.
        if (pair.swaps % 2 == 1 &&
            ::renameat2(AT_FDCWD, pair.folder.constData(), AT_FDCWD, pair.link.constData(), RENAME_EXCHANGE) != 0)
            return 6;
        ::unlink(pair.link.constData());
        swaps += pair.swaps;
    }
    std::printf("swaps %llu\n", static_cast<unsigned long long>(swaps));
    std::fflush(stdout);
    return 0;
#endif
}
KR_TEST_ROLE("swap-folders", swapFolders);

} // namespace
