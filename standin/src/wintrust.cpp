// WinVerifyTrust for file subjects, answering from the stand-in's verdict table: Linux has no
// Authenticode, so a test or the kr-standin command records what Windows would say about a file.
#include <windows.h>

#include <mscat.h>
#include <softpub.h>
#include <wintrust.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

#include "handles.h"
#include "kr_standin.h"
#include "kr_standin_signatures.h"

namespace krstandin {

namespace {
std::atomic<int> g_checks{0};

QString tablePath()
{
    return root() + QStringLiteral("/authenticode.json");
}

// Windows paths are case-insensitive but this host's are not: the table keys on the file the
// path names, so both spellings of a "C:\…" path and any symbolic link reach one entry.
QString resolve(const QString &path)
{
    const QFileInfo info(hostPath(path));
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString contentDigest(const QString &hostFile)
{
    QFile file(hostFile);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

QString codeText(quint32 code)
{
    return QStringLiteral("0x") + QString::number(code, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

quint32 parseCode(const QJsonValue &value)
{
    if (value.isDouble())
        return static_cast<quint32>(value.toDouble());
    QString text = value.toString().trimmed();
    bool ok = false;
    const quint32 code =
        text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toUInt(&ok, 16) : text.toUInt(&ok, 10);
    return ok ? code : 0;
}

QList<SignatureEntry> readTable()
{
    QList<SignatureEntry> entries;
    QFile file(tablePath());
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    const QJsonArray files = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("files")).toArray();
    for (const auto &value : files) {
        const QJsonObject object = value.toObject();
        SignatureEntry entry;
        entry.path = object.value(QStringLiteral("path")).toString();
        entry.sha256 = object.value(QStringLiteral("sha256")).toString();
        entry.result = static_cast<LONG>(parseCode(object.value(QStringLiteral("result"))));
        entry.lastError = parseCode(object.value(QStringLiteral("lastError")));
        entry.signer = object.value(QStringLiteral("signer")).toString();
        entry.catalogue = object.value(QStringLiteral("catalogue")).toBool();
        entry.publicKeySha256 = object.value(QStringLiteral("publicKeySha256")).toString();
        entry.revoked = object.value(QStringLiteral("revoked")).toBool();
        if (!entry.path.isEmpty())
            entries.append(entry);
    }
    return entries;
}

bool writeTable(const QList<SignatureEntry> &entries)
{
    QJsonArray files;
    for (const SignatureEntry &entry : entries) {
        files.append(QJsonObject{
            {QStringLiteral("path"), entry.path},
            {QStringLiteral("sha256"), entry.sha256},
            {QStringLiteral("result"), codeText(static_cast<quint32>(entry.result))},
            {QStringLiteral("lastError"), codeText(entry.lastError)},
            {QStringLiteral("signer"), entry.signer},
            {QStringLiteral("catalogue"), entry.catalogue},
            {QStringLiteral("publicKeySha256"), entry.publicKeySha256},
            {QStringLiteral("revoked"), entry.revoked},
        });
    }
    // Written beside and renamed over the table (the caller holds the table lock), so readers
    // see the old table or the new one. Not synced to disk: this is simulated state, and tests
    // set many verdicts.
    const QString temporary = tablePath() + QStringLiteral(".new");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("files"), files}})
                                .toJson(QJsonDocument::Indented);
    const bool written = file.write(text) == text.size();
    file.close();
    if (!written ||
        ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(tablePath()).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

// Serialises read-modify-write of the table between processes; readers need no lock because
// the table is replaced by rename.
class TableLock
{
public:
    TableLock() : m_file(root() + QStringLiteral("/authenticode.lock"))
    {
        if (m_file.open(QIODevice::ReadWrite))
            ::flock(m_file.handle(), LOCK_EX);
    }
    ~TableLock()
    {
        if (m_file.isOpen())
            ::flock(m_file.handle(), LOCK_UN);
    }

private:
    QFile m_file;
};

bool lookup(const QString &hostFile, SignatureEntry *found)
{
    const QList<SignatureEntry> entries = readTable();
    for (const SignatureEntry &entry : entries) {
        if (entry.path != hostFile)
            continue;
        // Only hash when there is an entry: most files have none, and some are large.
        if (contentDigest(hostFile) != entry.sha256)
            return false;
        *found = entry;
        return true;
    }
    return false;
}

bool sameGuid(const GUID &a, const GUID &b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// The members up to dwUIContext: what every caller of the file choice fills.
constexpr DWORD kMinimumDataSize = offsetof(WINTRUST_DATA, dwUIContext) + sizeof(DWORD);
constexpr DWORD kMinimumFileInfoSize = offsetof(WINTRUST_FILE_INFO, hFile);

LONG finish(LONG result, DWORD lastError)
{
    ::SetLastError(lastError != 0 ? lastError : static_cast<DWORD>(result));
    return result;
}
} // namespace

namespace {
bool storeEntry(const QString &path, SignatureEntry entry, QString *error)
{
    const QString hostFile = resolve(path);
    const QFileInfo info(hostFile);
    if (!info.isFile()) {
        if (error)
            *error = QStringLiteral("no such file: %1").arg(hostFile);
        return false;
    }
    entry.path = hostFile;
    entry.sha256 = contentDigest(hostFile);
    if (entry.sha256.isEmpty()) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(hostFile);
        return false;
    }
    TableLock lock;
    QList<SignatureEntry> entries = readTable();
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [&](const SignatureEntry &old) { return old.path == hostFile; }),
        entries.end());
    entries.append(entry);
    if (!writeTable(entries)) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(tablePath());
        return false;
    }
    return true;
}
} // namespace

bool setSignature(const QString &path, LONG result, const QString &signer, DWORD lastError, QString *error)
{
    SignatureEntry entry;
    entry.result = result;
    entry.lastError = lastError;
    if (lastError == 0 && result == TRUST_E_NOSIGNATURE)
        entry.lastError = static_cast<DWORD>(TRUST_E_NOSIGNATURE);
    entry.signer = signer;
    return storeEntry(path, entry, error);
}

bool setSignatureEntry(const QString &path, SignatureEntry entry, QString *error)
{
    return storeEntry(path, std::move(entry), error);
}

QString signerPublicKey(const SignatureEntry &entry)
{
    if (!entry.publicKeySha256.isEmpty())
        return entry.publicKeySha256.toLower();
    return QString::fromLatin1(
        QCryptographicHash::hash("kr-standin signer key:" + entry.signer.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool setCatalogueSignature(const QString &path, const QString &signer, LONG result, QString *error)
{
    SignatureEntry entry;
    entry.result = result;
    entry.signer = signer;
    entry.catalogue = true;
    return storeEntry(path, entry, error);
}

QString catalogueFilePath()
{
    return QStringLiteral(
        "C:\\Windows\\System32\\CatRoot\\{F750E6C3-38EE-11D1-85E5-00C04FC295EE}\\kr-standin-sample.cat");
}

bool removeSignature(const QString &path)
{
    const QString hostFile = resolve(path);
    TableLock lock;
    QList<SignatureEntry> entries = readTable();
    const auto size = entries.size();
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [&](const SignatureEntry &old) { return old.path == hostFile; }),
        entries.end());
    return entries.size() != size && writeTable(entries);
}

QList<SignatureEntry> signatures()
{
    return readTable();
}

bool signatureFor(const QString &path, SignatureEntry *entry)
{
    SignatureEntry found;
    if (path.isEmpty() || !lookup(resolve(path), &found))
        return false;
    if (entry)
        *entry = found;
    return true;
}

int signatureCheckCount()
{
    return g_checks.load();
}

} // namespace krstandin

using namespace krstandin;

namespace {

constexpr DWORD kMinimumCatalogInfoSize = offsetof(WINTRUST_CATALOG_INFO, pbCalculatedFileHash);

// What a verification with the caller's revocation settings says about a trusted entry whose
// certificate was revoked ("WINTRUST_DATA structure": fdwRevocationChecks, dwProvFlags).
LONG withRevocation(const WINTRUST_DATA *data, const SignatureEntry &entry)
{
    if (!entry.revoked || entry.result != 0)
        return entry.result;
    const bool checks = data->fdwRevocationChecks != WTD_REVOKE_NONE ||
                        (data->dwProvFlags & (WTD_REVOCATION_CHECK_END_CERT | WTD_REVOCATION_CHECK_CHAIN |
                                              WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT));
    if (!checks)
        return entry.result;
    return (data->dwProvFlags & WTD_CACHE_ONLY_URL_RETRIEVAL) ? CERT_E_REVOCATION_FAILURE : CERT_E_REVOKED;
}

// The verification state handle of a WTD_STATEACTION_VERIFY call.
LONG answer(WINTRUST_DATA *data, LONG result, DWORD lastError)
{
    if (data->dwStateAction == WTD_STATEACTION_VERIFY)
        data->hWVTStateData = insertHandle(std::make_shared<KernelObject>());
    return finish(result, lastError);
}

LONG verifyEmbedded(WINTRUST_DATA *data)
{
    const WINTRUST_FILE_INFO *file = data->pFile;
    if (!file || file->cbStruct < kMinimumFileInfoSize || !file->pcwszFilePath)
        return finish(E_INVALIDARG, 0);
    ++g_checks;
    const QString hostFile = resolve(QString::fromWCharArray(file->pcwszFilePath));
    const QFileInfo info(hostFile);
    LONG result = TRUST_E_NOSIGNATURE;
    DWORD lastError = static_cast<DWORD>(TRUST_E_NOSIGNATURE);
    SignatureEntry entry;
    if (!info.exists()) {
        // As on Windows: no signature found, and the last error tells that the file was not there.
        lastError = ERROR_FILE_NOT_FOUND;
    } else if (!info.isFile() || !info.isReadable()) {
        lastError = ERROR_ACCESS_DENIED;
    } else if (lookup(hostFile, &entry) && !entry.catalogue) {
        // A catalogue-signed file carries nothing in the file itself.
        result = withRevocation(data, entry);
        lastError = result == entry.result ? entry.lastError : 0;
    }
    return answer(data, result, lastError);
}

// A member of a catalogue: trusted as the catalogue is, when the catalogue lists the member's
// hash under the given tag.
LONG verifyCatalogueMember(WINTRUST_DATA *data)
{
    const WINTRUST_CATALOG_INFO *member = data->pCatalog;
    if (!member || member->cbStruct < kMinimumCatalogInfoSize || !member->pcwszCatalogFilePath ||
        !member->pcwszMemberTag || !member->pcwszMemberFilePath)
        return finish(E_INVALIDARG, 0);
    ++g_checks;
    SignatureEntry entry;
    const QString catalogue = QString::fromWCharArray(member->pcwszCatalogFilePath);
    const QString tag = QString::fromWCharArray(member->pcwszMemberTag);
    if (catalogue.compare(catalogueFilePath(), Qt::CaseInsensitive) != 0 ||
        !lookup(resolve(QString::fromWCharArray(member->pcwszMemberFilePath)), &entry) || !entry.catalogue ||
        tag.compare(entry.sha256, Qt::CaseInsensitive) != 0)
        return answer(data, TRUST_E_NOSIGNATURE, static_cast<DWORD>(TRUST_E_NOSIGNATURE));
    const LONG result = withRevocation(data, entry);
    return answer(data, result, result == entry.result ? entry.lastError : 0);
}

} // namespace

LONG WINAPI WinVerifyTrust(HWND, GUID *pgActionID, LPVOID pWVTData)
{
    auto *data = static_cast<WINTRUST_DATA *>(pWVTData);
    if (!pgActionID || !data || data->cbStruct < kMinimumDataSize)
        return finish(E_INVALIDARG, 0);
    static const GUID genericVerifyV2 = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    if (!sameGuid(*pgActionID, genericVerifyV2))
        return finish(TRUST_E_PROVIDER_UNKNOWN, 0);

    if (data->dwStateAction == WTD_STATEACTION_CLOSE) {
        if (data->hWVTStateData)
            removeHandle(data->hWVTStateData);
        data->hWVTStateData = nullptr;
        // The closing call is a call of its own: nothing documents that it leaves the
        // verification's last error alone, and here it does not, so a caller that reads the
        // reason after closing reads the wrong one.
        ::SetLastError(ERROR_SUCCESS);
        return ERROR_SUCCESS;
    }
    if (data->dwStateAction != WTD_STATEACTION_VERIFY && data->dwStateAction != WTD_STATEACTION_IGNORE)
        return finish(E_INVALIDARG, 0);

    DWORD faultError = 0;
    if (takeFault("WinVerifyTrust", &faultError))
        return finish(static_cast<LONG>(faultError), 0);

    switch (data->dwUnionChoice) {
    case WTD_CHOICE_FILE:
        return verifyEmbedded(data);
    case WTD_CHOICE_CATALOG:
        return verifyCatalogueMember(data);
    default:
        return finish(TRUST_E_SUBJECT_FORM_UNKNOWN, 0);
    }
}

// The catalogue administrator: finds the stand-in's one system catalogue by a file's hash.

namespace {

class CatalogueAdmin : public KernelObject
{
public:
    explicit CatalogueAdmin(QCryptographicHash::Algorithm algorithm) : algorithm(algorithm) {}
    const QCryptographicHash::Algorithm algorithm;
};

class CatalogueContext : public KernelObject
{
public:
    explicit CatalogueContext(QString file) : file(std::move(file)) {}
    const QString file;
};

BOOL acquire(HCATADMIN *admin, QCryptographicHash::Algorithm algorithm)
{
    if (!admin)
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    *admin = insertHandle(std::make_shared<CatalogueAdmin>(algorithm));
    return TRUE;
}

// Windows hashes a PE image as its signature covers it (without the checksum and the
// signature itself); the stand-in's files are not PE images, so the digest is that of the
// whole content, which is what the verdict table keys on.
BOOL hashFile(QCryptographicHash::Algorithm algorithm, HANDLE file, DWORD *size, BYTE *hash)
{
    const int fd = hostFileDescriptor(file);
    if (fd < 0 || !size)
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    const DWORD length = static_cast<DWORD>(QCryptographicHash::hashLength(algorithm));
    if (!hash || *size < length) {
        *size = length;
        return failWith(ERROR_INSUFFICIENT_BUFFER, FALSE);
    }
    QCryptographicHash digest(algorithm);
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t read = ::pread(fd, buffer, sizeof buffer, offset);
        if (read < 0)
            return failWith(ERROR_READ_FAULT, FALSE);
        if (read == 0)
            break;
        digest.addData(QByteArrayView(buffer, read));
        offset += read;
    }
    const QByteArray result = digest.result();
    std::memcpy(hash, result.constData(), length);
    *size = length;
    return TRUE;
}

} // namespace

BOOL WINAPI CryptCATAdminAcquireContext(HCATADMIN *phCatAdmin, const GUID *, DWORD)
{
    KR_STANDIN_FAULT("CryptCATAdminAcquireContext", FALSE);
    return acquire(phCatAdmin, QCryptographicHash::Sha1);
}

BOOL WINAPI CryptCATAdminAcquireContext2(HCATADMIN *phCatAdmin, const GUID *, LPCWSTR pwszHashAlgorithm,
                                         PCCERT_STRONG_SIGN_PARA, DWORD)
{
    KR_STANDIN_FAULT("CryptCATAdminAcquireContext2", FALSE);
    const QString algorithm = pwszHashAlgorithm ? QString::fromWCharArray(pwszHashAlgorithm) : QStringLiteral("SHA1");
    if (algorithm.compare(QLatin1String("SHA256"), Qt::CaseInsensitive) == 0)
        return acquire(phCatAdmin, QCryptographicHash::Sha256);
    if (algorithm.compare(QLatin1String("SHA1"), Qt::CaseInsensitive) == 0)
        return acquire(phCatAdmin, QCryptographicHash::Sha1);
    return failWith(static_cast<DWORD>(NTE_BAD_ALGID), FALSE);
}

BOOL WINAPI CryptCATAdminCalcHashFromFileHandle(HANDLE hFile, DWORD *pcbHash, BYTE *pbHash, DWORD)
{
    return hashFile(QCryptographicHash::Sha1, hFile, pcbHash, pbHash);
}

BOOL WINAPI CryptCATAdminCalcHashFromFileHandle2(HCATADMIN hCatAdmin, HANDLE hFile, DWORD *pcbHash, BYTE *pbHash, DWORD)
{
    const auto admin = lookupHandleAs<CatalogueAdmin>(hCatAdmin);
    if (!admin)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    return hashFile(admin->algorithm, hFile, pcbHash, pbHash);
}

HCATINFO WINAPI CryptCATAdminEnumCatalogFromHash(HCATADMIN hCatAdmin, BYTE *pbHash, DWORD cbHash, DWORD,
                                                 HCATINFO *phPrevCatInfo)
{
    const auto admin = lookupHandleAs<CatalogueAdmin>(hCatAdmin);
    if (!admin || !pbHash)
        return failWith(ERROR_INVALID_PARAMETER, static_cast<HCATINFO>(nullptr));
    if (phPrevCatInfo && *phPrevCatInfo) {
        // The stand-in's system has one catalogue: after it there is no other.
        removeHandle(*phPrevCatInfo);
        *phPrevCatInfo = nullptr;
        return failWith(ERROR_NOT_FOUND, static_cast<HCATINFO>(nullptr));
    }
    // The sample catalogue lists SHA-256 digests, as the catalogues of current systems do.
    if (admin->algorithm == QCryptographicHash::Sha256) {
        const QString wanted =
            QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(pbHash), static_cast<int>(cbHash)).toHex());
        for (const SignatureEntry &entry : readTable()) {
            if (entry.catalogue && entry.sha256 == wanted)
                return insertHandle(std::make_shared<CatalogueContext>(catalogueFilePath()));
        }
    }
    return failWith(ERROR_NOT_FOUND, static_cast<HCATINFO>(nullptr));
}

BOOL WINAPI CryptCATCatalogInfoFromContext(HCATINFO hCatInfo, CATALOG_INFO *psCatInfo, DWORD)
{
    const auto context = lookupHandleAs<CatalogueContext>(hCatInfo);
    if (!context || !psCatInfo || psCatInfo->cbStruct < sizeof(CATALOG_INFO))
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    const std::wstring file = context->file.toStdWString();
    std::memset(psCatInfo->wszCatalogFile, 0, sizeof psCatInfo->wszCatalogFile);
    std::copy_n(file.c_str(), std::min<size_t>(file.size(), MAX_PATH - 1), psCatInfo->wszCatalogFile);
    return TRUE;
}

BOOL WINAPI CryptCATAdminReleaseCatalogContext(HCATADMIN hCatAdmin, HCATINFO hCatInfo, DWORD)
{
    if (!lookupHandleAs<CatalogueAdmin>(hCatAdmin) || !lookupHandleAs<CatalogueContext>(hCatInfo))
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    removeHandle(hCatInfo);
    return TRUE;
}

BOOL WINAPI CryptCATAdminReleaseContext(HCATADMIN hCatAdmin, DWORD)
{
    if (!lookupHandleAs<CatalogueAdmin>(hCatAdmin))
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    removeHandle(hCatAdmin);
    return TRUE;
}
