// The signing certificate of a file, read from the trust provider's state of the verification
// that accepted it.
#include "platform/signercertificate.h"

#include <windows.h>

#include <wincrypt.h>

#include <softpub.h>
#include <wintrust.h>

#include <QCryptographicHash>

#include <vector>

namespace kelvoranth::platform {

namespace {

QByteArray publicKeySha256(PCCERT_CONTEXT certificate)
{
    // "CryptEncodeObjectEx function" (Win32 documentation): X509_PUBLIC_KEY_INFO encodes a
    // CERT_PUBLIC_KEY_INFO as the DER SubjectPublicKeyInfo, the form public-key pins hash.
    const CERT_PUBLIC_KEY_INFO *key = &certificate->pCertInfo->SubjectPublicKeyInfo;
    DWORD size = 0;
    if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, key, 0, nullptr, nullptr, &size) || size == 0)
        return QByteArray();
    std::vector<BYTE> encoded(size);
    if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, key, 0, nullptr, encoded.data(), &size))
        return QByteArray();
    return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char *>(encoded.data()), qsizetype(size)),
                                    QCryptographicHash::Sha256);
}

QString displayName(PCCERT_CONTEXT certificate)
{
    const DWORD length = CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (length < 2)
        return QString();
    std::vector<wchar_t> text(length, L'\0');
    CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, text.data(), length);
    return QString::fromWCharArray(text.data());
}

} // namespace

SignerCertificate verifySignerCertificate(const QString &path, RevocationCheck revocation)
{
    SignerCertificate result;
    result.answer = verifyEmbeddedSignature(path, revocation, [&result](HANDLE state) {
        // "WTHelperProvDataFromStateData function" (Win32 documentation): the provider's data
        // of the verification whose state handle this is; valid until the state is closed.
        CRYPT_PROVIDER_DATA *provider = WTHelperProvDataFromStateData(state);
        if (!provider || provider->csSigners == 0)
            return;
        // "WTHelperGetProvSignerFromChain function": the first signer, not a counter-signer.
        CRYPT_PROVIDER_SGNR *signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
        if (!signer || signer->csCertChain == 0)
            return;
        // "WTHelperGetProvCertFromChain function": index 0 of the signer's chain is the
        // signing certificate itself (the issuers follow).
        CRYPT_PROVIDER_CERT *certificate = WTHelperGetProvCertFromChain(signer, 0);
        if (!certificate || !certificate->pCert)
            return;
        result.publicKeySha256 = publicKeySha256(certificate->pCert);
        result.name = displayName(certificate->pCert);
    });
    return result;
}

} // namespace kelvoranth::platform
