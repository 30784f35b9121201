#pragma once
// Another user's program changing the user's folders in a loop, racing the elevated program's
// acts there, run as the user nobody (uid 65534) as the program at the desktop runs as its own
// user: the helper's "swap-folders" role swaps folders for links to a system folder, its
// "plant-links" role puts links to a system file under a name and takes them away again. What it
// changes is given to that user first, as the user's own profile belongs to the user. It goes on
// until stop() tells it to end and says how many changes it made; changesSoFar() tells how many
// so far, so a test can tell whether one landed while the program acted. Header only; Linux only
// (on Windows a held folder is not renamed, and the test skips).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "testenv.h"

namespace krtest {

class FolderSwapper
{
public:
    static constexpr unsigned kUser = 65534;

    ~FolderSwapper() { stop(); }

    // Hands each folder's parent (and the folders) to the user, lets the user pass through every
    // folder from `reachableFrom` down to them, and starts swapping each folder of `swaps` with a
    // link to its target. False with the reason to skip the test in `skip` where this system
    // cannot run another user's program (not run as root, no such user, a folder that user
    // cannot reach).
    bool start(const QList<QPair<QString, QString>> &swaps, const QString &reachableFrom, QString *skip)
    {
        QStringList owned;
        for (const auto &swap : swaps)
            owned << QFileInfo(swap.first).path() << swap.first;
        return launch(QStringLiteral("swap-folders"), swaps, owned, reachableFrom, skip);
    }

    // As start(), but puts a link under each name of `links` (to its target) and takes it away
    // again in turn; the folder each name is in is handed to the user.
    bool plant(const QList<QPair<QString, QString>> &links, const QString &reachableFrom, QString *skip)
    {
        QStringList owned;
        for (const auto &link : links)
            owned << QFileInfo(link.first).path();
        return launch(QStringLiteral("plant-links"), links, owned, reachableFrom, skip);
    }

    // As start(), but defines the drive `drive` ("S:") of its logon session anew to stand for
    // `folder` and removes that definition again in turn, so it stands for the folder and for what
    // it stood for before by turns. It runs unelevated, as the user's programs do: its session is
    // the desktop user's, whose folder of device names (`sessionFolder`, in the stand-in's root
    // `reachableFrom`) is handed to the user.
    bool repoint(const QString &drive, const QString &folder, const QString &sessionFolder,
                 const QString &reachableFrom, QString *skip)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KELVORANTH_STANDIN_ELEVATED"), QStringLiteral("0"));
        m_process.setProcessEnvironment(environment);
        return launch(QStringLiteral("repoint-drive"), {{drive, folder}}, {sessionFolder}, reachableFrom, skip);
    }

    // The changes made so far.
    quint64 changesSoFar() const
    {
#ifdef Q_OS_WIN
        return 0;
#else
        quint64 count = 0;
        const int fd = ::open(QFile::encodeName(m_count.fileName()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            if (::pread(fd, &count, sizeof count, 0) != ssize_t(sizeof count))
                count = 0;
            ::close(fd);
        }
        return count;
#endif
    }

    // Ends the changing, every folder back under its own name and no link left; the number of
    // changes made, or -1 when the program did not say.
    qint64 stop()
    {
        if (!m_running)
            return -1;
        m_running = false;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(60000)) {
            m_process.kill();
            m_process.waitForFinished();
            return -1;
        }
        const QByteArray said = m_process.readAllStandardOutput().trimmed();
        if (m_process.exitCode() != 0 || !said.startsWith("swaps "))
            return -1;
        bool ok = false;
        const qint64 swaps = said.mid(6).toLongLong(&ok);
        return ok ? swaps : -1;
    }

private:
    // Hands `owned` to the user, lets the user pass through every folder from `reachableFrom` down
    // to them, and starts the helper's `role` on `pairs`.
    bool launch(const QString &role, const QList<QPair<QString, QString>> &pairs, const QStringList &owned,
                const QString &reachableFrom, QString *skip)
    {
#ifdef Q_OS_WIN
        Q_UNUSED(role);
        Q_UNUSED(pairs);
        Q_UNUSED(owned);
        Q_UNUSED(reachableFrom);
        *skip = QStringLiteral("a folder held by the program is not renamed on Windows; the race is the stand-in's");
        return false;
#else
        if (::geteuid() != 0) {
            *skip = QStringLiteral("running another user's program needs root (the tests run as root here and in CI)");
            return false;
        }
        if (!m_count.open() || m_count.write(QByteArray(sizeof(quint64), '\0')) != qint64(sizeof(quint64)) ||
            !m_count.flush()) {
            *skip = QStringLiteral("cannot make the file that counts the changes");
            return false;
        }
        const QString top = QDir::cleanPath(reachableFrom);
        for (const QString &entry : owned) {
            for (QString step = QFileInfo(entry).path(); step.startsWith(top); step = QFileInfo(step).path()) {
                struct stat status {};
                const QByteArray encoded = QFile::encodeName(step);
                if (::stat(encoded.constData(), &status) != 0 ||
                    ::chmod(encoded.constData(), (status.st_mode & 07777) | S_IXGRP | S_IXOTH) != 0) {
                    *skip = QStringLiteral("cannot let uid %1 pass through %2").arg(kUser).arg(step);
                    return false;
                }
                if (step == top)
                    break;
            }
            if (::chown(QFile::encodeName(entry).constData(), kUser, kUser) != 0) {
                *skip = QStringLiteral("cannot hand %1 to uid %2").arg(entry).arg(kUser);
                return false;
            }
        }
        QStringList arguments{role, QString::number(kUser), QStringLiteral("--count=") + m_count.fileName()};
        for (const auto &[name, target] : pairs)
            arguments << name << target;
        m_process.setProgram(helperProgram());
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(30000) || !m_process.waitForReadyRead(60000)) {
            *skip = QStringLiteral("the swapping program did not start");
            return false;
        }
        const QByteArray line = m_process.readLine().trimmed();
        if (line != "ready") {
            m_process.waitForFinished(30000);
            *skip = QStringLiteral("the swapping program cannot run as uid %1: %2")
                        .arg(kUser)
                        .arg(QString::fromLocal8Bit(line));
            return false;
        }
        m_running = true;
        return true;
#endif
    }

    QProcess m_process;
    QTemporaryFile m_count;
    bool m_running = false;
};

} // namespace krtest
