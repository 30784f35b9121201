#include "base/datafilecap.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include "base/appfolders.h"
#include "platform/fileidentity.h"

namespace kelvoranth::datafile {

StoreFile readStoreFile(const QString &path, qint64 maxBytes, const QString &tag, const QString &what,
                        const QString &startsAs)
{
    StoreFile file;
    file.outcome = readAppDataFile(path, maxBytes, &file.bytes, &file.problem, &file.size);
    if (file.outcome != platform::LinkFreeRead::Failed)
        file.problem.clear();
    if (file.outcome == platform::LinkFreeRead::TooLarge) {
        qWarning().noquote() << QStringLiteral(
                                    "%1 %2过大 (%3 MB), 超过读取上限 %4 MB: %5 —— 下次写入前另存, %6从空开始")
                                    .arg(tag, what)
                                    .arg(file.size / (1024 * 1024))
                                    .arg(maxBytes / (1024 * 1024))
                                    .arg(QDir::toNativeSeparators(path), startsAs);
    }
    return file;
}

namespace {

// The file as a set-aside found it: its name, which file it is and its state. The same file,
// unchanged, is not tried again; a file put in its place, or changed, is.
QString fileState(const QString &path)
{
    const platform::FileIdentity identity = platform::fileIdentity(path);
    const QFileInfo info(path);
    return QStringLiteral("%1|%2:%3|%4|%5")
        .arg(path)
        .arg(identity.volume)
        .arg(identity.index)
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch());
}

} // namespace

bool setAside(const QString &path, QString *aside)
{
    // One try per file and run: a file another program holds open stays held for a while, and
    // trying again at every write (every new clip) would only say the same thing again.
    static QMutex mutex;
    static QSet<QString> failed;
    const QString base =
        path + QStringLiteral(".corrupt-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    *aside = base;
    // A dangling link is a name taken too: nothing is moved to where a link points.
    for (int n = 2; QFileInfo::exists(*aside) || QFileInfo(*aside).isSymLink(); ++n)
        *aside = base + QLatin1Char('-') + QString::number(n);
    const QString state = fileState(path);
    {
        QMutexLocker lock(&mutex);
        if (failed.contains(state))
            return false;
    }
    QString problem;
    quint32 error = 0;
    if (moveAppDataFileAside(path, *aside, &problem, &error))
        return true;
    // A file that is gone has nothing to set aside; the next write may try again.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return false;
    {
        QMutexLocker lock(&mutex);
        failed.insert(state);
    }
    qWarning().noquote()
        << QStringLiteral("[DataFile] %1 —— 本次运行不再重试, 文件保持原样; 下次启动时再另存").arg(problem);
    return false;
}

} // namespace kelvoranth::datafile
