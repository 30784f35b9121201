// Folders only this user can write, where the host has owners and mode bits instead of access
// lists: mode 0700, owned by the user the program runs as, checked through an open descriptor
// of the folder itself.
#include "platform/adminfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/adminfoldersecurity.h"
#include "platform/systemfolders.h"

namespace kelvoranth::platform {

struct FolderHold::Held {
    int fd = -1;
    ~Held()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

QString randomName(const QString &prefix)
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return prefix + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), int(sizeof words)).toHex());
}

QString errorText(int error)
{
    return QStringLiteral("errno=%1, %2").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
}

// The folder itself, never a link's target.
int openFolder(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Why the folder could not be opened, in the words the Windows half uses.
QString openProblem(const QString &path, int error)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return QStringLiteral("是符号链接或重解析点");
        if (!S_ISDIR(st.st_mode))
            return QStringLiteral("不是文件夹");
    }
    return QStringLiteral("无法打开 (%1)").arg(errorText(error));
}

} // namespace

QString createAdminFolder(const QString &base, const QString &prefix, QString *problem)
{
    auto fail = [problem](const QString &text) {
        if (problem)
            *problem = text;
        return QString();
    };
    // mkdir never follows a link in the last step: an existing name of any kind is EEXIST.
    if (::mkdir(QFile::encodeName(base).constData(), 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(base), errorText(errno)));
    const int held = openFolder(base);
    if (held < 0)
        return fail(QDir::toNativeSeparators(base) + QLatin1Char(' ') + openProblem(base, errno));
    ::close(held);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString folder = QDir(base).filePath(randomName(prefix));
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0)
            return folder;
        if (errno != EEXIST)
            return fail(QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(folder), errorText(errno)));
    }
    return fail(QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(base), errorText(EEXIST)));
}

QString adminFolderProblem(const QString &path)
{
    const int fd = openFolder(path);
    if (fd < 0)
        return openProblem(path, errno);
    struct stat st {};
    const int statted = ::fstat(fd, &st);
    const int error = errno;
    ::close(fd);
    if (statted != 0)
        return QStringLiteral("无法读取权限 (%1)").arg(errorText(error));
    return adminFolderModeProblem(S_ISDIR(st.st_mode), false, st.st_uid, ::geteuid(), st.st_mode);
}

namespace {

// A path of the simulated C: drive ("C:\\Tools") as this host names it. Other paths are the
// host's own, which a Windows path built on one (the system folder, then "\\System32") may
// continue with backslashes: separators here as there.
QString hostFolder(const QString &path)
{
    const QString windows = windowsFolder();
    if (windows.isEmpty() || path.size() < 3 || path.at(1) != QLatin1Char(':') ||
        path.at(0).toUpper() != QLatin1Char('C') || (path.at(2) != QLatin1Char('\\') && path.at(2) != QLatin1Char('/')))
        return QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QFileInfo(windows).path() + QString(path.mid(2)).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace

QString folderWriter(const QString &path)
{
    const QString folder = hostFolder(path);
    const int fd = openFolder(folder);
    if (fd < 0)
        return openProblem(folder, errno);
    struct stat st {};
    const int statted = ::fstat(fd, &st);
    const int error = errno;
    ::close(fd);
    if (statted != 0)
        return QStringLiteral("无法读取权限 (%1)").arg(errorText(error));
    if (st.st_uid != ::geteuid())
        return QStringLiteral("所有者 %1 可以修改权限").arg(st.st_uid);
    if (st.st_mode & 0022u)
        return QStringLiteral("其他用户可以写入 (权限 %1)").arg(st.st_mode & 07777u, 4, 8, QLatin1Char('0'));
    return QString();
}

QString entryChanger(const QString &path, PathUse use, PathStep step)
{
    // The entry itself, never what a link leads to.
    const QString entry = hostFolder(path);
    struct stat st {};
    if (::lstat(QFile::encodeName(entry).constData(), &st) != 0)
        return QStringLiteral("无法打开 (%1)").arg(errorText(errno));
    return entryModeChanger(S_ISLNK(st.st_mode), S_ISDIR(st.st_mode), st.st_uid, ::geteuid(), st.st_mode, use, step);
}

QStringList fileNamesIn(const QString &folder)
{
    return QDir(hostFolder(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

QString entryRemover(const QString &path)
{
    return entryChanger(path, PathUse::DeleteAtRestart, PathStep::Item);
}

FolderHold::FolderHold() = default;
FolderHold::~FolderHold() = default;

bool FolderHold::hold(const QString &path, quint32 *error)
{
    release();
    auto held = std::make_unique<Held>();
    held->fd = openFolder(path);
    if (error)
        *error = held->fd >= 0 ? 0 : static_cast<quint32>(errno);
    if (held->fd < 0)
        return false;
    m_held = std::move(held);
    return true;
}

void FolderHold::release()
{
    m_held.reset();
}

bool FolderHold::isHeld() const
{
    return m_held && m_held->fd >= 0;
}

} // namespace kelvoranth::platform
