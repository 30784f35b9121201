#include "base/datafilecap.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvoranth::datafile {

bool tooLargeToRead(const QFileDevice &file, qint64 maxBytes, const QString &tag, const QString &what,
                    const QString &startsAs)
{
    const qint64 size = file.size();
    if (size <= maxBytes)
        return false;
    qWarning().noquote() << QStringLiteral("%1 %2过大 (%3 MB), 超过读取上限 %4 MB: %5 —— 下次写入前另存, %6从空开始")
                                .arg(tag, what)
                                .arg(size / (1024 * 1024))
                                .arg(maxBytes / (1024 * 1024))
                                .arg(QDir::toNativeSeparators(file.fileName()), startsAs);
    return true;
}

bool setAside(const QString &path, QString *aside)
{
    const QString base =
        path + QStringLiteral(".corrupt-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    *aside = base;
    // A dangling link is a name taken too: nothing is moved to where a link points.
    for (int n = 2; QFileInfo::exists(*aside) || QFileInfo(*aside).isSymLink(); ++n)
        *aside = base + QLatin1Char('-') + QString::number(n);
    return QFile::rename(path, *aside);
}

} // namespace kelvoranth::datafile
