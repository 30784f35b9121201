#include "ai/atomicjsonfile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include "base/appfolders.h"
#include "base/datafilecap.h"

namespace kelvoranth {

bool AtomicJsonFile::keepAsideIfDamaged(const QString &path, QString *keptAs, qint64 maxBytes)
{
    keptAs->clear();
    // A copy made through a planted link, or of a file read from a folder swapped in after it
    // was looked at, would hand the user a file only this program may read: read through the
    // held folder, and not at all when it is refused (the write that follows refuses it too).
    // A file that cannot be read has nothing to keep.
    QByteArray content;
    QString problem;
    const platform::LinkFreeRead read = readAppDataFile(path, maxBytes, &content, &problem);
    if (read == platform::LinkFreeRead::Missing || read == platform::LinkFreeRead::Failed)
        return true;
    if (read == platform::LinkFreeRead::TooLarge) {
        QString aside;
        if (!datafile::setAside(path, &aside))
            return false;
        *keptAs = aside;
        return true;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error == QJsonParseError::NoError && document.isObject())
        return true;

    const QString base =
        path + QStringLiteral(".corrupt-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = base;
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = base + QLatin1Char('-') + QString::number(n);
    // The copy is written as every file of the data folder is, never through a link.
    if (!replaceAppDataFile(candidate, content, &problem))
        return false;
    *keptAs = candidate;
    return true;
}

AtomicJsonFile::Failure AtomicJsonFile::write(const QString &path, const QByteArray &bytes, QString *error)
{
    if (const QString refusal = appDataWriteRefusal(path); !refusal.isEmpty()) {
        *error = refusal;
        return Failure::Open;
    }
    // Written beside it and renamed over it while the way to it is held: a link swapped in
    // on the way is refused, never followed.
    QString problem;
    if (!replaceAppDataFile(path, bytes, &problem)) {
        *error = problem;
        return Failure::Commit;
    }
    error->clear();
    return Failure::None;
}

} // namespace kelvoranth
