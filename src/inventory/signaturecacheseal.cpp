#include "inventory/signaturecacheseal.h"

#include <windows.h>

#include <QDir>
#include <QMessageAuthenticationCode>

#include "inventory/machinekey.h"
#include "platform/systemfolders.h"

namespace kelvoranth {

namespace {

QString normalised(const QString &path)
{
    // Windows takes either separator, whatever the host's own is.
    QString text = path;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (text.startsWith(QLatin1String("//?/")))
        text.remove(0, 4);
    return QDir::cleanPath(text);
}

// Below the Windows folder, the folders whose default access list lets every user (or every
// authenticated user) create files: a signed file planted there could be sealed as trusted
// and then swapped for other content of the same size and time.
const char *const kUserWritableWindowsFolders[] = {
    "Temp",
    "Tasks",
    "tracing",
    "debug/WIA",
    "Registration/CRMLog",
    "PLA/Reports",
    "PLA/Rules",
    "PLA/Templates",
    "System32/Tasks",
    "System32/Tasks_Migrated",
    "System32/spool/drivers/color",
    "System32/spool/PRINTERS",
    "System32/spool/SERVERS",
    "System32/Microsoft/Crypto/RSA/MachineKeys",
    "System32/com/dmp",
    "System32/FxsTmp",
    "SysWOW64/Tasks",
    "SysWOW64/com/dmp",
    "SysWOW64/FxsTmp",
};

bool under(const QString &file, const QString &folder)
{
    return file.size() > folder.size() + 1 && file.startsWith(folder, Qt::CaseInsensitive) &&
           file.at(folder.size()) == QLatin1Char('/');
}

} // namespace

QStringList SignatureCacheSeal::userWritableWindowsFolders(const QString &windowsFolder)
{
    QStringList folders;
    if (windowsFolder.isEmpty())
        return folders;
    const QString root = normalised(windowsFolder);
    for (const char *folder : kUserWritableWindowsFolders)
        folders.append(root + QLatin1Char('/') + QLatin1String(folder));
    return folders;
}

SignatureCacheSeal::SignatureCacheSeal(Mode mode, const QByteArray &key, const QStringList &trustedFolders,
                                       const QStringList &userWritableFolders)
    : m_mode(mode), m_key(key)
{
    for (const QString &folder : trustedFolders) {
        if (!folder.isEmpty())
            m_trustedFolders.append(normalised(folder));
    }
    for (const QString &folder : userWritableFolders) {
        if (!folder.isEmpty())
            m_userWritableFolders.append(normalised(folder));
    }
    if (m_mode == Mode::Sealed && m_key.isEmpty())
        m_mode = Mode::Closed;
}

SignatureCacheSeal SignatureCacheSeal::forThisProcess()
{
    QByteArray key;
    const long status = machinekey::read(&key);
    if (status == ERROR_ACCESS_DENIED)
        return SignatureCacheSeal(Mode::Plain);
    const QString windows = platform::windowsFolder();
    const QStringList folders{windows, platform::knownFolder(platform::KnownFolder::ProgramFiles),
                              platform::knownFolder(platform::KnownFolder::ProgramFilesX86)};
    const QStringList userWritable = userWritableWindowsFolders(windows);
    if (status != ERROR_SUCCESS) {
        qWarning("[SignatureService] seal key unavailable (error %ld): persisted verdicts are not used",
                 static_cast<long>(status));
        return SignatureCacheSeal(Mode::Closed, QByteArray(), folders, userWritable);
    }
    return SignatureCacheSeal(Mode::Sealed, key, folders, userWritable);
}

bool SignatureCacheSeal::inTrustedFolder(const QString &path) const
{
    const QString file = normalised(path);
    for (const QString &folder : m_userWritableFolders) {
        if (under(file, folder))
            return false;
    }
    for (const QString &folder : m_trustedFolders) {
        if (under(file, folder))
            return true;
    }
    return false;
}

QByteArray SignatureCacheSeal::digest(const QString &path, qint64 size, qint64 mtimeMs, int status) const
{
    const QByteArray message = "kelvoranth-sigcache-v1\n" + path.toUtf8() + '\n' + QByteArray::number(size) + '\n' +
                               QByteArray::number(mtimeMs) + '\n' + QByteArray::number(status);
    return QMessageAuthenticationCode::hash(message, m_key, QCryptographicHash::Sha256).toHex();
}

QString SignatureCacheSeal::seal(const QString &path, qint64 size, qint64 mtimeMs, SignatureStatus status) const
{
    const int number = static_cast<int>(status);
    switch (m_mode) {
    case Mode::Plain:
        return QStringLiteral("%1|%2").arg(mtimeMs).arg(number);
    case Mode::Closed:
        return QString();
    case Mode::Sealed:
        break;
    }
    if (status == SignatureStatus::Trusted && !inTrustedFolder(path))
        return QString();
    return QStringLiteral("%1|%2|%3|%4")
        .arg(mtimeMs)
        .arg(number)
        .arg(size)
        .arg(QString::fromLatin1(digest(path, size, mtimeMs, number)));
}

SignatureStatus SignatureCacheSeal::open(const QString &value, const QString &path, qint64 size, qint64 mtimeMs) const
{
    if (m_mode == Mode::Closed || value.isEmpty() || value.startsWith(QLatin1Char('|')))
        return SignatureStatus::NotChecked;
    // "<mtimeMs>|<status>", sealed: "<mtimeMs>|<status>|<size>|<digest>".
    const QStringList parts = value.split(QLatin1Char('|'));
    if (parts.size() != 2 && parts.size() != 4)
        return SignatureStatus::NotChecked;
    bool timeOk = false;
    const qint64 storedTime = parts.at(0).toLongLong(&timeOk, 10);
    bool statusOk = false;
    const int storedStatus = parts.at(1).toInt(&statusOk, 10);
    if (!timeOk || storedTime != mtimeMs || !statusOk || storedStatus < 0 || storedStatus > 4)
        return SignatureStatus::NotChecked;
    if (parts.size() == 4) {
        bool sizeOk = false;
        if (parts.at(2).toLongLong(&sizeOk, 10) != size || !sizeOk)
            return SignatureStatus::NotChecked;
    }
    const auto status = static_cast<SignatureStatus>(storedStatus);
    if (m_mode == Mode::Plain)
        return status;

    // Sealed: the entry must carry this program's digest, and "trusted" counts only where
    // nothing unelevated can replace the file.
    if (parts.size() != 4)
        return SignatureStatus::NotChecked;
    const QByteArray expected = digest(path, size, mtimeMs, storedStatus);
    const QByteArray given = parts.at(3).toLatin1();
    if (given.size() != expected.size())
        return SignatureStatus::NotChecked;
    char difference = 0;
    for (int i = 0; i < expected.size(); ++i)
        difference |= static_cast<char>(expected.at(i) ^ given.at(i));
    if (difference != 0)
        return SignatureStatus::NotChecked;
    if (status == SignatureStatus::Trusted && !inTrustedFolder(path))
        return SignatureStatus::NotChecked;
    return status;
}

} // namespace kelvoranth
