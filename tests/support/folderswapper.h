#pragma once
// Another user's program swapping folders of the user's data folder for links to a system folder
// in a loop, racing the elevated program's writes there: the helper's "swap-folders" role, run as
// the user nobody (uid 65534) as the program at the desktop runs as its own user. The folders'
// parent folders are given to that user first, as the user's own profile belongs to the user.
// It swaps until stop() tells it to end and says how many swaps it made. Header only; Linux
// only (on Windows a held folder is not renamed, and the test skips).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

#ifndef Q_OS_WIN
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
#ifdef Q_OS_WIN
        Q_UNUSED(swaps);
        Q_UNUSED(reachableFrom);
        *skip = QStringLiteral("a folder held by the program is not renamed on Windows; the race is the stand-in's");
        return false;
#else
        if (::geteuid() != 0) {
            *skip = QStringLiteral("running another user's program needs root (the tests run as root here and in CI)");
            return false;
        }
        QStringList arguments{QStringLiteral("swap-folders"), QString::number(kUser)};
        for (const auto &[folder, target] : swaps) {
            const QString top = QDir::cleanPath(reachableFrom);
            for (QString step = QFileInfo(folder).path(); step.startsWith(top); step = QFileInfo(step).path()) {
                struct stat status {};
                const QByteArray name = QFile::encodeName(step);
                if (::stat(name.constData(), &status) != 0 ||
                    ::chmod(name.constData(), (status.st_mode & 07777) | S_IXGRP | S_IXOTH) != 0) {
                    *skip = QStringLiteral("cannot let uid %1 pass through %2").arg(kUser).arg(step);
                    return false;
                }
                if (step == top)
                    break;
            }
            for (const QString &owned : {QFileInfo(folder).path(), folder}) {
                if (::chown(QFile::encodeName(owned).constData(), kUser, kUser) != 0) {
                    *skip = QStringLiteral("cannot hand %1 to uid %2").arg(owned).arg(kUser);
                    return false;
                }
            }
            arguments << folder << target;
        }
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

    // Ends the swapping, every folder back under its own name; the number of swaps made, or -1
    // when the program did not say.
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
    QProcess m_process;
    bool m_running = false;
};

} // namespace krtest
