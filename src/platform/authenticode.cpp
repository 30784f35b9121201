#include "platform/authenticode.h"

#include <windows.h>

// The catalogue declarations need the cryptography types, which a lean windows.h leaves out.
#include <wincrypt.h>

#include <bcrypt.h>
#include <mscat.h>
#include <softpub.h>
#include <wintrust.h>

#include <cstddef>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/winhandle.h"

namespace kelvoranth::platform {

namespace {

// The members up to dwUIContext; the later signature settings are not used.
constexpr DWORD kTrustDataSize = static_cast<DWORD>(offsetof(WINTRUST_DATA, dwUIContext) + sizeof(DWORD));

// One verification with provider state, closed again.
TrustAnswer verifyWith(WINTRUST_DATA *data, RevocationCheck revocation,
                       const std::function<void(HANDLE state)> &readState = {})
{
    data->cbStruct = kTrustDataSize;
    data->pPolicyCallbackData = nullptr;
    data->pSIPClientData = nullptr;
    data->dwUIChoice = WTD_UI_NONE;
    // "WINTRUST_DATA structure" (Win32 documentation): WTD_REVOKE_NONE checks no revocation at
    // all, so a revoked certificate is accepted; WTD_REVOKE_WHOLECHAIN checks every certificate
    // of the chain, and WTD_CACHE_ONLY_URL_RETRIEVAL, which would keep it to what is cached
    // locally, is then left out so the lists and answers are fetched.
    if (revocation == RevocationCheck::WholeChain) {
        data->fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
        data->dwProvFlags = 0;
    } else {
        data->fdwRevocationChecks = WTD_REVOKE_NONE;
        data->dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    }
    data->dwStateAction = WTD_STATEACTION_VERIFY;
    data->hWVTStateData = nullptr;
    data->pwszURLReference = nullptr;
    data->dwUIContext = 0;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    TrustAnswer answer;
    answer.code = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, data);
    // The reason behind TRUST_E_NOSIGNATURE is only in the last error, and the closing call
    // is free to overwrite it ("WinVerifyTrust function", Win32 documentation: the state
    // must be released with WTD_STATEACTION_CLOSE), so it is taken first.
    answer.lastError = GetLastError();
    if (readState && data->hWVTStateData)
        readState(data->hWVTStateData);
    data->dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, data);
    return answer;
}

// Opened for reading the file's bytes, sharing everything so a running program's image opens.
UniqueHandle openForHashing(const std::wstring &path)
{
    return UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

using CalcHashWithAdminFn = BOOL(WINAPI *)(HCATADMIN, HANDLE, DWORD *, BYTE *, DWORD);
using AcquireWithAlgorithmFn = BOOL(WINAPI *)(HCATADMIN *, const GUID *, const WCHAR *, const void *, DWORD);

// The calls that name the hash algorithm exist from Windows 8 on; they are looked up rather
// than linked so that the program still loads where they are missing (there only the older
// SHA-1 calls are used).
void *wintrustFunction(const char *name)
{
    const HMODULE module = GetModuleHandleW(L"wintrust.dll");
    return module ? reinterpret_cast<void *>(GetProcAddress(module, name)) : nullptr;
}

CalcHashWithAdminFn calcHashWithAdmin()
{
    static const auto function =
        reinterpret_cast<CalcHashWithAdminFn>(wintrustFunction("CryptCATAdminCalcHashFromFileHandle2"));
    return function;
}

AcquireWithAlgorithmFn acquireWithAlgorithm()
{
    static const auto function =
        reinterpret_cast<AcquireWithAlgorithmFn>(wintrustFunction("CryptCATAdminAcquireContext2"));
    return function;
}

// A catalogue administrator context for one hash algorithm, released on every way out.
class CatalogueAdmin
{
public:
    explicit CatalogueAdmin(const wchar_t *algorithm) : m_sha1(std::wcscmp(algorithm, BCRYPT_SHA1_ALGORITHM) == 0)
    {
        const AcquireWithAlgorithmFn acquire = acquireWithAlgorithm();
        const BOOL acquired = acquire  ? acquire(&m_admin, nullptr, algorithm, nullptr, 0)
                              : m_sha1 ? CryptCATAdminAcquireContext(&m_admin, nullptr, 0)
                                       : FALSE;
        if (!acquired)
            m_admin = nullptr;
    }
    ~CatalogueAdmin()
    {
        if (m_admin)
            CryptCATAdminReleaseContext(m_admin, 0);
    }
    CatalogueAdmin(const CatalogueAdmin &) = delete;
    CatalogueAdmin &operator=(const CatalogueAdmin &) = delete;
    HCATADMIN get() const { return m_admin; }

    // The file's hash as this administrator's catalogues list it.
    bool hash(HANDLE file, std::vector<BYTE> *hash) const
    {
        const CalcHashWithAdminFn withAdmin = calcHashWithAdmin();
        if (!m_admin || (!withAdmin && !m_sha1))
            return false;
        auto calculate = [&](DWORD *size, BYTE *bytes) {
            return withAdmin ? withAdmin(m_admin, file, size, bytes, 0)
                             : CryptCATAdminCalcHashFromFileHandle(file, size, bytes, 0);
        };
        DWORD size = 0;
        calculate(&size, nullptr);
        if (size == 0)
            return false;
        hash->assign(size, 0);
        if (!calculate(&size, hash->data()))
            return false;
        hash->resize(size);
        return true;
    }

private:
    HCATADMIN m_admin = nullptr;
    bool m_sha1;
};

// A catalogue that lists the file: its path, the member tag (the hash in upper-case
// hexadecimal, as catalogues name their members) and the hash itself.
struct CatalogueMember {
    std::wstring catalogue;
    std::wstring tag;
    std::vector<BYTE> hash;
};

// Asks the catalogue database of `admin` for the file's hash. The hash is the one the
// administrator's algorithm computes over the file as its signature would cover it.
bool findMember(const CatalogueAdmin &admin, HANDLE file, CatalogueMember *member)
{
    std::vector<BYTE> hash;
    if (!admin.hash(file, &hash))
        return false;
    HCATINFO info =
        CryptCATAdminEnumCatalogFromHash(admin.get(), hash.data(), static_cast<DWORD>(hash.size()), 0, nullptr);
    if (!info)
        return false;
    CATALOG_INFO catalogue{};
    catalogue.cbStruct = sizeof catalogue;
    const bool named = CryptCATCatalogInfoFromContext(info, &catalogue, 0);
    CryptCATAdminReleaseCatalogContext(admin.get(), info, 0);
    if (!named || catalogue.wszCatalogFile[0] == L'\0')
        return false;
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    member->tag.clear();
    for (BYTE byte : hash) {
        member->tag.push_back(kDigits[byte >> 4]);
        member->tag.push_back(kDigits[byte & 0x0F]);
    }
    member->catalogue = catalogue.wszCatalogFile;
    member->hash = std::move(hash);
    return true;
}

// Current catalogues list SHA-256 hashes, older ones SHA-1; both are asked, newest first.
const wchar_t *const kCatalogueHashes[] = {BCRYPT_SHA256_ALGORITHM, BCRYPT_SHA1_ALGORITHM};

} // namespace

TrustAnswer verifyEmbeddedSignature(const QString &path, RevocationCheck revocation)
{
    return verifyEmbeddedSignature(path, revocation, {});
}

TrustAnswer verifyEmbeddedSignature(const QString &path, RevocationCheck revocation,
                                    const std::function<void(HANDLE state)> &readState)
{
    const std::wstring widePath = path.toStdWString();
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof(WINTRUST_FILE_INFO);
    fileInfo.pcwszFilePath = widePath.c_str();
    fileInfo.hFile = nullptr;
    fileInfo.pgKnownSubject = nullptr;
    WINTRUST_DATA data{};
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    return verifyWith(&data, revocation, readState);
}

bool verifyCatalogueSignature(const QString &path, TrustAnswer *answer, QString *catalogueFile,
                              const std::atomic<bool> *stop)
{
    if (path.isEmpty())
        return false;
    const std::wstring widePath = path.toStdWString();
    const UniqueHandle file = openForHashing(widePath);
    if (!file)
        return false;
    for (const wchar_t *algorithm : kCatalogueHashes) {
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        const CatalogueAdmin admin(algorithm);
        CatalogueMember member;
        if (!findMember(admin, file.get(), &member))
            continue;
        WINTRUST_CATALOG_INFO catalogue{};
        catalogue.cbStruct = sizeof catalogue;
        catalogue.dwCatalogVersion = 0;
        catalogue.pcwszCatalogFilePath = member.catalogue.c_str();
        catalogue.pcwszMemberTag = member.tag.c_str();
        catalogue.pcwszMemberFilePath = widePath.c_str();
        catalogue.hMemberFile = file.get();
        catalogue.pbCalculatedFileHash = member.hash.data();
        catalogue.cbCalculatedFileHash = static_cast<DWORD>(member.hash.size());
        catalogue.pcCatalogContext = nullptr;
        // The provider must hash the member with the catalogue's own algorithm.
        catalogue.hCatAdmin = admin.get();
        WINTRUST_DATA data{};
        data.dwUnionChoice = WTD_CHOICE_CATALOG;
        data.pCatalog = &catalogue;
        // System files are listed by the many: never a network round trip per file.
        const TrustAnswer verified = verifyWith(&data, RevocationCheck::CachedOnly);
        if (answer)
            *answer = verified;
        if (catalogueFile)
            *catalogueFile = QString::fromStdWString(member.catalogue);
        return true;
    }
    return false;
}

QString systemCatalogueOf(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const UniqueHandle file = openForHashing(path.toStdWString());
    if (!file)
        return QString();
    for (const wchar_t *algorithm : kCatalogueHashes) {
        const CatalogueAdmin admin(algorithm);
        CatalogueMember member;
        if (findMember(admin, file.get(), &member))
            return QString::fromStdWString(member.catalogue);
    }
    return QString();
}

SignatureStatus signatureStatusOf(const TrustAnswer &answer)
{
    switch (static_cast<quint32>(answer.code)) {
    case 0:
        return SignatureStatus::Trusted;
    case static_cast<quint32>(TRUST_E_NOSIGNATURE):
        if (answer.lastError == static_cast<DWORD>(TRUST_E_NOSIGNATURE) ||
            answer.lastError == static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN) ||
            answer.lastError == static_cast<DWORD>(TRUST_E_SUBJECT_FORM_UNKNOWN))
            return SignatureStatus::Unsigned;
        return SignatureStatus::Unknown;
    case static_cast<quint32>(CERT_E_EXPIRED):
    case static_cast<quint32>(CERT_E_UNTRUSTEDROOT):
    case static_cast<quint32>(CERT_E_REVOKED):
    case static_cast<quint32>(TRUST_E_EXPLICIT_DISTRUST):
    case static_cast<quint32>(TRUST_E_SUBJECT_NOT_TRUSTED):
    case static_cast<quint32>(CRYPT_E_SECURITY_SETTINGS):
    case static_cast<quint32>(CRYPT_E_BAD_MSG):
        return SignatureStatus::Untrusted;
    default:
        return SignatureStatus::Unknown;
    }
}

} // namespace kelvoranth::platform
