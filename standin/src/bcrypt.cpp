// CNG hashing on top of libcrypto: same algorithms, same digests. Handles are heap
// objects tagged with a magic number, so a stray or already-destroyed handle is refused
// rather than used.
#include <bcrypt.h>
#include <windows.h>

#include <QString>

#include <openssl/evp.h>

#include "kr_standin.h"

namespace {

constexpr quint32 kAlgorithmMagic = 0x4b524147; // "KRAG"
constexpr quint32 kHashMagic = 0x4b524853;      // "KRHS"
constexpr quint32 kDeadMagic = 0xdeadbeef;

struct Algorithm {
    quint32 magic = kAlgorithmMagic;
    const EVP_MD *md = nullptr;
};

struct Hash {
    quint32 magic = kHashMagic;
    const EVP_MD *md = nullptr;
    EVP_MD_CTX *context = nullptr;
    bool reusable = false;
    bool finished = false;
};

// Faults armed by tests: the stored error is the status to answer with.
bool takeStatusFault(const char *function, NTSTATUS *status)
{
    DWORD error = 0;
    if (!krstandin::takeFault(function, &error))
        return false;
    *status = error ? static_cast<NTSTATUS>(error) : STATUS_UNSUCCESSFUL;
    return true;
}

Algorithm *algorithmFrom(BCRYPT_ALG_HANDLE handle)
{
    auto *algorithm = static_cast<Algorithm *>(handle);
    return algorithm && algorithm->magic == kAlgorithmMagic ? algorithm : nullptr;
}

Hash *hashFrom(BCRYPT_HASH_HANDLE handle)
{
    auto *hash = static_cast<Hash *>(handle);
    return hash && hash->magic == kHashMagic ? hash : nullptr;
}

} // namespace

NTSTATUS WINAPI BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE *phAlgorithm, LPCWSTR pszAlgId, LPCWSTR, ULONG dwFlags)
{
    NTSTATUS fault = 0;
    if (takeStatusFault("BCryptOpenAlgorithmProvider", &fault))
        return fault;
    if (!phAlgorithm || !pszAlgId || dwFlags != 0)
        return STATUS_INVALID_PARAMETER;
    const QString id = QString::fromWCharArray(pszAlgId);
    const EVP_MD *md = nullptr;
    if (id == QLatin1String("SHA256"))
        md = EVP_sha256();
    else if (id == QLatin1String("SHA1"))
        md = EVP_sha1();
    else if (id == QLatin1String("SHA384"))
        md = EVP_sha384();
    else if (id == QLatin1String("SHA512"))
        md = EVP_sha512();
    else if (id == QLatin1String("MD5"))
        md = EVP_md5();
    if (!md)
        return STATUS_NOT_FOUND;
    auto *algorithm = new Algorithm;
    algorithm->md = md;
    *phAlgorithm = algorithm;
    return STATUS_SUCCESS;
}

NTSTATUS WINAPI BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE hAlgorithm, ULONG)
{
    Algorithm *algorithm = algorithmFrom(hAlgorithm);
    if (!algorithm)
        return STATUS_INVALID_HANDLE;
    algorithm->magic = kDeadMagic;
    delete algorithm;
    return STATUS_SUCCESS;
}

NTSTATUS WINAPI BCryptCreateHash(BCRYPT_ALG_HANDLE hAlgorithm, BCRYPT_HASH_HANDLE *phHash, PUCHAR, ULONG,
                                 PUCHAR pbSecret, ULONG cbSecret, ULONG dwFlags)
{
    NTSTATUS fault = 0;
    if (takeStatusFault("BCryptCreateHash", &fault))
        return fault;
    Algorithm *algorithm = algorithmFrom(hAlgorithm);
    if (!algorithm)
        return STATUS_INVALID_HANDLE;
    // Keyed hashes (HMAC) are not needed by the program.
    if (!phHash || pbSecret || cbSecret || (dwFlags & ~static_cast<ULONG>(BCRYPT_HASH_REUSABLE_FLAG)))
        return STATUS_INVALID_PARAMETER;
    auto *hash = new Hash;
    hash->md = algorithm->md;
    hash->reusable = dwFlags & BCRYPT_HASH_REUSABLE_FLAG;
    hash->context = EVP_MD_CTX_new();
    if (!hash->context || EVP_DigestInit_ex(hash->context, hash->md, nullptr) != 1) {
        EVP_MD_CTX_free(hash->context);
        delete hash;
        return STATUS_NO_MEMORY;
    }
    *phHash = hash;
    return STATUS_SUCCESS;
}

NTSTATUS WINAPI BCryptHashData(BCRYPT_HASH_HANDLE hHash, PUCHAR pbInput, ULONG cbInput, ULONG dwFlags)
{
    NTSTATUS fault = 0;
    if (takeStatusFault("BCryptHashData", &fault))
        return fault;
    Hash *hash = hashFrom(hHash);
    if (!hash || hash->finished)
        return STATUS_INVALID_HANDLE;
    if (dwFlags != 0 || (!pbInput && cbInput))
        return STATUS_INVALID_PARAMETER;
    if (cbInput && EVP_DigestUpdate(hash->context, pbInput, cbInput) != 1)
        return STATUS_UNSUCCESSFUL;
    return STATUS_SUCCESS;
}

NTSTATUS WINAPI BCryptFinishHash(BCRYPT_HASH_HANDLE hHash, PUCHAR pbOutput, ULONG cbOutput, ULONG dwFlags)
{
    NTSTATUS fault = 0;
    if (takeStatusFault("BCryptFinishHash", &fault))
        return fault;
    Hash *hash = hashFrom(hHash);
    if (!hash || hash->finished)
        return STATUS_INVALID_HANDLE;
    if (dwFlags != 0 || !pbOutput)
        return STATUS_INVALID_PARAMETER;
    if (cbOutput != static_cast<ULONG>(EVP_MD_get_size(hash->md)))
        return STATUS_INVALID_BUFFER_SIZE;
    unsigned int written = 0;
    if (EVP_DigestFinal_ex(hash->context, pbOutput, &written) != 1)
        return STATUS_UNSUCCESSFUL;
    if (hash->reusable) {
        if (EVP_DigestInit_ex(hash->context, hash->md, nullptr) != 1)
            return STATUS_UNSUCCESSFUL;
    } else {
        hash->finished = true;
    }
    return STATUS_SUCCESS;
}

NTSTATUS WINAPI BCryptDestroyHash(BCRYPT_HASH_HANDLE hHash)
{
    Hash *hash = hashFrom(hHash);
    if (!hash)
        return STATUS_INVALID_HANDLE;
    EVP_MD_CTX_free(hash->context);
    hash->magic = kDeadMagic;
    delete hash;
    return STATUS_SUCCESS;
}
