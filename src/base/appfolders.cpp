#include "base/appfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include "platform/linkfreepath.h"
#include "platform/systemfolders.h"

namespace kelvoranth {

namespace {

QString unknownDataFolder(const QString &path)
{
    const QString reason = QStringLiteral("系统未给出用户的个人文件夹, 无法确定数据文件夹");
    return path.isEmpty() ? reason : QStringLiteral("拒绝写入 %1: %2").arg(QDir::toNativeSeparators(path), reason);
}

// The organisation's folder that holds the data folder and the shared folder beside it: the
// root of every check, so the walk from the profile covers both.
QString programFoldersRoot(const QString &data)
{
    return QFileInfo(data).path();
}

} // namespace

QString appDataPath()
{
    // Worked out once per run (for each application identity: the modes name themselves before
    // they write): the known-folder calls and the desktop shell's token are not asked again at
    // every write, and every writer of a run writes into the folder its lock was taken in.
    static QMutex mutex;
    static QString identity;
    static QString folder;
    static bool known = false;
    const QString names =
        QCoreApplication::organizationName() + QLatin1Char('\n') + QCoreApplication::applicationName();
    QMutexLocker lock(&mutex);
    if (known && identity == names)
        return folder;
    const QString roaming = platform::roamingDataFolder();
    QString path;
    if (!roaming.isEmpty()) {
        // As Qt names the folder from the same two names, so a profile keeps its data folder.
        path = roaming;
        for (const QString &name : {QCoreApplication::organizationName(), QCoreApplication::applicationName()}) {
            if (!name.isEmpty())
                path += QLatin1Char('/') + name;
        }
        path = QDir::cleanPath(path);
    }
    identity = names;
    folder = path;
    known = true;
    return folder;
}

QString appLogPath()
{
    const QString data = appDataPath();
    return data.isEmpty() ? QString() : data + QStringLiteral("/logs");
}

QString appDataWriteRefusal(const QString &path)
{
    const QString data = appDataPath();
    if (data.isEmpty())
        return unknownDataFolder(path);
    const QString link = platform::linkOnPath(path, programFoldersRoot(data));
    return link.isEmpty() ? QString() : platform::linkRefusal(path, link);
}

bool makeAppDataFolder(const QString &folder, QString *problem)
{
    const QString data = appDataPath();
    if (data.isEmpty()) {
        *problem = unknownDataFolder(folder);
        return false;
    }
    return platform::makeFolderLinkFree(folder, programFoldersRoot(data), problem);
}

bool appendToAppDataFile(const QString &path, const QString &text, QString *problem)
{
    const QString data = appDataPath();
    if (data.isEmpty()) {
        *problem = unknownDataFolder(path);
        return false;
    }
    return platform::appendLinkFree(path, programFoldersRoot(data), text, problem);
}

bool replaceAppDataFile(const QString &path, const QByteArray &bytes, QString *problem)
{
    const QString data = appDataPath();
    if (data.isEmpty()) {
        *problem = unknownDataFolder(path);
        return false;
    }
    return platform::replaceLinkFree(path, programFoldersRoot(data), bytes, problem);
}

platform::LinkFreeRead readAppDataFile(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *problem,
                                       qint64 *size)
{
    const QString data = appDataPath();
    if (data.isEmpty()) {
        *problem = QStringLiteral("拒绝读取 %1: 系统未给出用户的个人文件夹, 无法确定数据文件夹")
                       .arg(QDir::toNativeSeparators(path));
        bytes->clear();
        if (size)
            *size = 0;
        return platform::LinkFreeRead::Failed;
    }
    return platform::readLinkFree(path, programFoldersRoot(data), maxBytes, bytes, problem, size);
}

bool moveAppDataFileAside(const QString &path, const QString &aside, QString *problem, quint32 *error)
{
    const QString data = appDataPath();
    if (data.isEmpty()) {
        *problem = unknownDataFolder(path);
        *error = 0;
        return false;
    }
    return platform::moveAsideLinkFree(path, programFoldersRoot(data), aside, problem, error);
}

} // namespace kelvoranth
