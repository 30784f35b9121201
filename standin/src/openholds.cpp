// Files other programs hold open, as every process of the simulated machine meets them. Linux has
// no share modes, so a program that stands in for one that holds a file (kr-standin hold, a test)
// writes down how it holds it, under the state root, for as long as it holds it: one record per
// hold, named after the holding process and its start, so the hold of a process that ended
// without a word ends with it. A deletion that Windows leaves pending until such a holder closes
// the file is written down beside them and carried out by the last holder's release.
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filelock.h"
#include "handles.h"
#include "kr_standin.h"

namespace krstandin {

namespace {

QString holdsFolder()
{
    return root() + QStringLiteral("/holds");
}

// The process's start, in clock ticks since boot (field 22 of /proc/<pid>/stat); 0 when it is gone,
// or has ended and only waits for its parent to collect it (a zombie, state Z, or X on its way
// out): its files were closed when it ended, as a Windows process's handles are when it exits,
// whoever still holds a handle to the process.
quint64 processStart(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 3 (the state) is the first after the name; field 22 is the start time.
    if (fields.size() <= 19 || fields.at(0) == "Z" || fields.at(0) == "X")
        return 0;
    return fields.at(19).toULongLong();
}

QString pendingName(quint64 device, quint64 inode)
{
    return QStringLiteral("pending-%1-%2").arg(device).arg(inode);
}

struct Record {
    QString file;
    qint64 pid = 0;
    quint64 start = 0;
    OpenHold hold;
};

bool parseRecord(const QString &file, Record *record)
{
    // "<pid>-<start>-<n>.hold" holding "<device> <inode> <sharing>" (FileHold::Sharing).
    const QStringList name = QFileInfo(file).completeBaseName().split(QLatin1Char('-'));
    if (name.size() != 3)
        return false;
    QFile text(file);
    if (!text.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = text.readAll().simplified().split(' ');
    if (fields.size() != 3)
        return false;
    record->file = file;
    record->pid = name.at(0).toLongLong();
    record->start = name.at(1).toULongLong();
    record->hold.device = fields.at(0).toULongLong();
    record->hold.inode = fields.at(1).toULongLong();
    const int sharing = fields.at(2).toInt();
    record->hold.shareDelete = sharing != int(FileHold::Sharing::None);
    record->hold.runningImage = sharing == int(FileHold::Sharing::RunningImage);
    return true;
}

bool sameEntry(const QByteArray &hostPath, quint64 device, quint64 inode, struct stat *st)
{
    return ::lstat(hostPath.constData(), st) == 0 && quint64(st->st_dev) == device && quint64(st->st_ino) == inode;
}

// Carries out the deletion left pending on `device`/`inode` once nobody holds it any more: the
// name goes if it still names that very entry. Under the holds' lock.
void finishPendingDeletion(const QDir &folder, quint64 device, quint64 inode, const QList<Record> &live)
{
    for (const Record &record : live)
        if (record.hold.device == device && record.hold.inode == inode)
            return;
    const QString marker = folder.filePath(pendingName(device, inode));
    QFile text(marker);
    if (!text.open(QIODevice::ReadOnly))
        return;
    const QByteArray path = text.readAll();
    text.close();
    struct stat st {};
    if (sameEntry(path, device, inode, &st)) {
        if (S_ISDIR(st.st_mode))
            ::rmdir(path.constData());
        else
            ::unlink(path.constData());
    }
    QFile::remove(marker);
}

// The records of the processes still running. Those of processes that ended are skipped, and
// with `sweep` taken away under the holds' lock, with what was pending on them; *ended tells
// whether there were any.
QList<Record> liveRecords(bool sweep, bool *ended = nullptr)
{
    QList<Record> live;
    const QDir folder(holdsFolder());
    if (!folder.exists())
        return live;
    std::unique_ptr<FileLock> lock;
    if (sweep)
        lock = std::make_unique<FileLock>(folder.filePath(QStringLiteral("holds.lock")), true);
    QList<Record> gone;
    for (const QString &name : folder.entryList({QStringLiteral("*.hold")}, QDir::Files)) {
        Record record;
        if (!parseRecord(folder.filePath(name), &record))
            continue;
        if (processStart(record.pid) == record.start)
            live.append(record);
        else
            gone.append(record);
    }
    if (ended)
        *ended = !gone.isEmpty();
    if (sweep) {
        for (const Record &record : std::as_const(gone)) {
            QFile::remove(record.file);
            finishPendingDeletion(folder, record.hold.device, record.hold.inode, live);
        }
    }
    return live;
}

std::atomic<int> g_nextHold{0};

} // namespace

QList<OpenHold> openHolds()
{
    bool ended = false;
    QList<Record> live = liveRecords(false, &ended);
    if (ended)
        live = liveRecords(true);
    QList<OpenHold> holds;
    for (const Record &record : std::as_const(live))
        holds.append(record.hold);
    return holds;
}

bool isDeletePending(quint64 device, quint64 inode)
{
    const QString marker = holdsFolder() + QLatin1Char('/') + pendingName(device, inode);
    return ::access(QFile::encodeName(marker).constData(), F_OK) == 0;
}

void setDeletePending(quint64 device, quint64 inode, const QByteArray &hostPath)
{
    const QDir folder(holdsFolder());
    FileLock lock(folder.filePath(QStringLiteral("holds.lock")), true);
    QSaveFile marker(folder.filePath(pendingName(device, inode)));
    if (marker.open(QIODevice::WriteOnly)) {
        marker.write(hostPath);
        marker.commit();
    }
    // A holder that ended meanwhile leaves nobody to carry it out.
    finishPendingDeletion(folder, device, inode, liveRecords(false));
}

FileHold::FileHold(const QString &path, Sharing sharing)
{
    const QByteArray name = QFile::encodeName(hostPath(path));
    m_fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_device = quint64(st.st_dev);
    m_inode = quint64(st.st_ino);
    // A program's handle with read access keeps an open that shares nothing out (see
    // applySharing); a running program's file is mapped, its handle closed.
    if (sharing != Sharing::RunningImage && S_ISREG(st.st_mode)) {
        int locked = -1;
        do {
            locked = ::flock(m_fd, LOCK_SH | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
    }
    const QDir folder(holdsFolder());
    if (!QDir().mkpath(folder.path())) {
        m_error = QStringLiteral("cannot make %1").arg(folder.path());
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    const qint64 pid = ::getpid();
    m_record =
        folder.filePath(QStringLiteral("%1-%2-%3.hold").arg(pid).arg(processStart(pid)).arg(g_nextHold.fetch_add(1)));
    FileLock lock(folder.filePath(QStringLiteral("holds.lock")), true);
    QSaveFile record(m_record);
    if (!record.open(QIODevice::WriteOnly) ||
        record.write(QByteArray::number(m_device) + ' ' + QByteArray::number(m_inode) + ' ' +
                     QByteArray::number(int(sharing))) < 0 ||
        !record.commit()) {
        m_error = QStringLiteral("cannot write %1").arg(m_record);
        m_record.clear();
        ::close(m_fd);
        m_fd = -1;
    }
}

FileHold::~FileHold()
{
    if (m_fd < 0)
        return;
    {
        const QDir folder(holdsFolder());
        FileLock lock(folder.filePath(QStringLiteral("holds.lock")), true);
        QFile::remove(m_record);
        finishPendingDeletion(folder, m_device, m_inode, liveRecords(false));
    }
    ::close(m_fd);
}

} // namespace krstandin
