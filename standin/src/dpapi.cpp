// CryptProtectData and CryptUnprotectData: authenticated encryption (XChaCha20-Poly1305 from
// libsodium) under a random key of the user's own, kept in the user's data folder with mode
// 0600, so a blob opens only for the same user's key and any change to it is detected.
#include <windows.h>

#include <wincrypt.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "handles.h"
#include "kr_standin.h"
#include "utf16le.h"

namespace {

// Blob, version 1: magic, version, key id | nonce | sealed payload (tag included).
// The payload is the description's length in bytes (32-bit little endian), the description in
// UTF-16LE and the data. Magic, version, key id and the caller's entropy are authenticated too.
constexpr char kMagic[4] = {'K', 'R', 'D', 'P'};
constexpr unsigned char kVersion = 1;
constexpr size_t kKeyIdBytes = 16;
constexpr size_t kHeaderBytes = sizeof(kMagic) + 1 + kKeyIdBytes;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;

struct UserKey {
    unsigned char key[kKeyBytes];
    unsigned char id[kKeyIdBytes];
    ~UserKey() { sodium_memzero(key, sizeof key); }
};

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QString keyFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    // Outside the stand-in's state root on purpose: resetting the simulated machine must not
    // make every protected secret unreadable.
    return data + QStringLiteral("/kelvoranth-dpapi");
}

bool readKeyFile(int fd, UserKey *userKey, DWORD *error)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size != static_cast<off_t>(kKeyBytes)) {
        *error = static_cast<DWORD>(NTE_BAD_KEYSET);
        return false;
    }
    if ((st.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    size_t done = 0;
    while (done < kKeyBytes) {
        const ssize_t n = ::read(fd, userKey->key + done, kKeyBytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = static_cast<DWORD>(NTE_BAD_KEYSET);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const unsigned char *bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Loads the user's key, creating it on first use. A new key is written completely to a private
// temporary file and then linked to its name, which fails when another thread or process got
// there first; the loser then reads the winner's key, so there is only ever one.
bool userKey(UserKey *userKey, DWORD *error)
{
    if (!sodiumReady()) {
        *error = ERROR_GEN_FAILURE;
        return false;
    }
    const QString folder = keyFolder();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    const QByteArray folderBytes = QFile::encodeName(folder);
    if (::mkdir(folderBytes.constData(), 0700) != 0 && errno != EEXIST) {
        *error = ERROR_ACCESS_DENIED;
        return false;
    }
    const QByteArray keyPath = folderBytes + "/user.key";
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(keyPath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            const bool ok = readKeyFile(fd, userKey, error);
            ::close(fd);
            if (!ok)
                return false;
            crypto_generichash(userKey->id, kKeyIdBytes, reinterpret_cast<const unsigned char *>("kelvoranth key id"),
                               17, userKey->key, kKeyBytes);
            return true;
        }
        if (errno != ENOENT) {
            *error = static_cast<DWORD>(NTE_BAD_KEYSET);
            return false;
        }
        QByteArray temporary = folderBytes + "/user.key.XXXXXX";
        const int out = ::mkstemp(temporary.data()); // exclusive, mode 0600
        if (out < 0) {
            *error = ERROR_ACCESS_DENIED;
            return false;
        }
        unsigned char fresh[kKeyBytes];
        randombytes_buf(fresh, sizeof fresh);
        const bool written = writeAll(out, fresh, sizeof fresh) && ::fsync(out) == 0;
        sodium_memzero(fresh, sizeof fresh);
        ::close(out);
        const bool linked = written && ::link(temporary.constData(), keyPath.constData()) == 0;
        const int linkErrno = errno;
        ::unlink(temporary.constData());
        if (!written || (!linked && linkErrno != EEXIST)) {
            *error = ERROR_ACCESS_DENIED;
            return false;
        }
        // Linked, or another creator won: either way the key file is now complete; read it.
    }
    *error = static_cast<DWORD>(NTE_BAD_KEYSET);
    return false;
}

QByteArray additionalData(const unsigned char *header, const DATA_BLOB *entropy)
{
    QByteArray data(reinterpret_cast<const char *>(header), static_cast<qsizetype>(kHeaderBytes));
    if (entropy && entropy->pbData && entropy->cbData > 0)
        data.append(reinterpret_cast<const char *>(entropy->pbData), static_cast<qsizetype>(entropy->cbData));
    return data;
}

} // namespace

BOOL WINAPI CryptProtectData(DATA_BLOB *pDataIn, LPCWSTR szDataDescr, DATA_BLOB *pOptionalEntropy, PVOID,
                             CRYPTPROTECT_PROMPTSTRUCT *, DWORD dwFlags, DATA_BLOB *pDataOut)
{
    KR_STANDIN_FAULT("CryptProtectData", FALSE);
    if (!pDataIn || !pDataOut || (pDataIn->cbData > 0 && !pDataIn->pbData))
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    // Only the per-user key exists here; a machine-wide protection would be a different promise.
    if (dwFlags & CRYPTPROTECT_LOCAL_MACHINE)
        return krstandin::failWith(ERROR_NOT_SUPPORTED, FALSE);
    UserKey key;
    DWORD error = 0;
    if (!::userKey(&key, &error))
        return krstandin::failWith(error, FALSE);

    const QString description = szDataDescr ? QString::fromWCharArray(szDataDescr) : QString();
    QByteArray payload;
    const quint32 descriptionBytes = static_cast<quint32>(description.size() * 2);
    for (int shift = 0; shift < 32; shift += 8)
        payload.append(static_cast<char>((descriptionBytes >> shift) & 0xff));
    payload += krstandin::utf16le::encode(description);
    payload.append(reinterpret_cast<const char *>(pDataIn->pbData), static_cast<qsizetype>(pDataIn->cbData));

    const size_t blobSize = kHeaderBytes + kNonceBytes + static_cast<size_t>(payload.size()) + kTagBytes;
    if (blobSize > 0xFFFFFFFFu)
        return krstandin::failWith(ERROR_NOT_ENOUGH_MEMORY, FALSE);
    auto *blob = static_cast<unsigned char *>(LocalAlloc(LMEM_FIXED, blobSize));
    if (!blob)
        return krstandin::failWith(ERROR_NOT_ENOUGH_MEMORY, FALSE);
    std::memcpy(blob, kMagic, sizeof kMagic);
    blob[sizeof kMagic] = kVersion;
    std::memcpy(blob + sizeof kMagic + 1, key.id, kKeyIdBytes);
    unsigned char *nonce = blob + kHeaderBytes;
    randombytes_buf(nonce, kNonceBytes);
    const QByteArray ad = additionalData(blob, pOptionalEntropy);
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + kNonceBytes, &sealedSize, reinterpret_cast<const unsigned char *>(payload.constData()),
        static_cast<unsigned long long>(payload.size()), reinterpret_cast<const unsigned char *>(ad.constData()),
        static_cast<unsigned long long>(ad.size()), nullptr, nonce, key.key);
    sodium_memzero(payload.data(), static_cast<size_t>(payload.size()));
    pDataOut->pbData = blob;
    pDataOut->cbData = static_cast<DWORD>(kHeaderBytes + kNonceBytes + sealedSize);
    return TRUE;
}

BOOL WINAPI CryptUnprotectData(DATA_BLOB *pDataIn, LPWSTR *ppszDataDescr, DATA_BLOB *pOptionalEntropy, PVOID,
                               CRYPTPROTECT_PROMPTSTRUCT *, DWORD dwFlags, DATA_BLOB *pDataOut)
{
    KR_STANDIN_FAULT("CryptUnprotectData", FALSE);
    if (!pDataIn || !pDataOut || (pDataIn->cbData > 0 && !pDataIn->pbData))
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (dwFlags & CRYPTPROTECT_LOCAL_MACHINE)
        return krstandin::failWith(ERROR_NOT_SUPPORTED, FALSE);
    const unsigned char *blob = pDataIn->pbData;
    const size_t size = pDataIn->cbData;
    // Something that is not a protected blob at all is a bad argument, as on Windows.
    if (size < kHeaderBytes + kNonceBytes + kTagBytes || std::memcmp(blob, kMagic, sizeof kMagic) != 0)
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (blob[sizeof kMagic] != kVersion)
        return krstandin::failWith(ERROR_INVALID_DATA, FALSE);
    UserKey key;
    DWORD error = 0;
    if (!::userKey(&key, &error))
        return krstandin::failWith(error, FALSE);
    // Made under another user's key: Windows finds no master key for it.
    if (sodium_memcmp(blob + sizeof kMagic + 1, key.id, kKeyIdBytes) != 0)
        return krstandin::failWith(static_cast<DWORD>(NTE_BAD_KEY_STATE), FALSE);

    const unsigned char *nonce = blob + kHeaderBytes;
    const unsigned char *sealed = nonce + kNonceBytes;
    const size_t sealedSize = size - kHeaderBytes - kNonceBytes;
    QByteArray payload(static_cast<qsizetype>(sealedSize - kTagBytes), Qt::Uninitialized);
    const QByteArray ad = additionalData(blob, pOptionalEntropy);
    unsigned long long payloadSize = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char *>(payload.data()), &payloadSize,
                                                   nullptr, sealed, sealedSize,
                                                   reinterpret_cast<const unsigned char *>(ad.constData()),
                                                   static_cast<unsigned long long>(ad.size()), nonce, key.key) != 0)
        return krstandin::failWith(ERROR_INVALID_DATA, FALSE); // damaged blob or other entropy
    quint32 descriptionBytes = 0;
    for (int i = 0; i < 4 && static_cast<size_t>(i) < payloadSize; ++i)
        descriptionBytes |= static_cast<quint32>(static_cast<unsigned char>(payload.at(i))) << (8 * i);
    if (payloadSize < 4 || descriptionBytes % 2 != 0 || descriptionBytes > payloadSize - 4) {
        sodium_memzero(payload.data(), static_cast<size_t>(payload.size()));
        return krstandin::failWith(ERROR_INVALID_DATA, FALSE);
    }
    const size_t dataOffset = 4 + descriptionBytes;
    const size_t dataSize = payloadSize - dataOffset;

    LPWSTR description = nullptr;
    if (ppszDataDescr) {
        const QString text = krstandin::utf16le::decode(payload.mid(4, static_cast<qsizetype>(descriptionBytes)));
        const std::wstring wide = text.toStdWString();
        description = static_cast<LPWSTR>(LocalAlloc(LPTR, (wide.size() + 1) * sizeof(WCHAR)));
        if (!description) {
            sodium_memzero(payload.data(), static_cast<size_t>(payload.size()));
            return krstandin::failWith(ERROR_NOT_ENOUGH_MEMORY, FALSE);
        }
        std::memcpy(description, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    }
    auto *out = static_cast<BYTE *>(LocalAlloc(LMEM_FIXED, dataSize));
    if (!out) {
        LocalFree(description);
        sodium_memzero(payload.data(), static_cast<size_t>(payload.size()));
        return krstandin::failWith(ERROR_NOT_ENOUGH_MEMORY, FALSE);
    }
    std::memcpy(out, payload.constData() + dataOffset, dataSize);
    sodium_memzero(payload.data(), static_cast<size_t>(payload.size()));
    if (ppszDataDescr)
        *ppszDataDescr = description;
    pDataOut->pbData = out;
    pDataOut->cbData = static_cast<DWORD>(dataSize);
    return TRUE;
}
