#include "ai/atomicjsonfile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include "base/appfolders.h"
#include "base/datafilecap.h"

namespace kelvoranth {

bool AtomicJsonFile::keepAsideIfDamaged(const QString &path, QString *keptAs, qint64 maxBytes)
{
    keptAs->clear();
    // A copy made through a planted link would hand the user a file only this program may
    // read; the write that follows refuses the link.
    if (!appDataWriteRefusal(path).isEmpty())
        return true;
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return true;
    if (file.size() > maxBytes) {
        file.close();
        QString aside;
        if (!datafile::setAside(path, &aside))
            return false;
        *keptAs = aside;
        return true;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error == QJsonParseError::NoError && document.isObject())
        return true;

    const QString base =
        path + QStringLiteral(".corrupt-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = base;
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = base + QLatin1Char('-') + QString::number(n);
    if (!QFile::copy(path, candidate))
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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = file.errorString();
        return Failure::Open;
    }
    // A short write (disk full, a file-size limit) is not always an error of the device, and
    // committing after it would put a cut file in place of the old one.
    if (file.write(bytes) != bytes.size()) {
        *error = file.errorString();
        file.cancelWriting();
        return Failure::Commit;
    }
    // A link planted while the file was written is refused as well.
    if (const QString refusal = appDataWriteRefusal(path); !refusal.isEmpty()) {
        *error = refusal;
        file.cancelWriting();
        return Failure::Commit;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return Failure::Commit;
    }
    error->clear();
    return Failure::None;
}

} // namespace kelvoranth
