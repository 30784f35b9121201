// The signer's display name from the certificate in a file's embedded Authenticode signature.
#include "platform/signername.h"

#include <windows.h>

#include <wincrypt.h>

#include <string>
#include <vector>

#include "platform/win/certhandle.h"

namespace kelvoranth::platform {

QString fileSignerName(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const std::wstring widePath = path.toStdWString();
    DWORD encoding = 0;
    DWORD contentType = 0;
    DWORD formatType = 0;
    HCERTSTORE rawStore = nullptr;
    HCRYPTMSG rawMessage = nullptr;
    const BOOL found = CryptQueryObject(CERT_QUERY_OBJECT_FILE, widePath.c_str(),
                                        CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED, CERT_QUERY_FORMAT_FLAG_BINARY, 0,
                                        &encoding, &contentType, &formatType, &rawStore, &rawMessage, nullptr);
    // Closed on every way out, whichever of the two the call handed back.
    const UniqueCertStore store(rawStore);
    const UniqueCryptMessage message(rawMessage);
    if (!found)
        return QString();

    DWORD size = 0;
    if (!CryptMsgGetParam(rawMessage, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) || size == 0)
        return QString();
    std::vector<BYTE> buffer(size, 0);
    if (!CryptMsgGetParam(rawMessage, CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size))
        return QString();
    const auto *signer = reinterpret_cast<const CMSG_SIGNER_INFO *>(buffer.data());

    CERT_INFO wanted{};
    wanted.Issuer = signer->Issuer;
    wanted.SerialNumber = signer->SerialNumber;
    const UniqueCertContext certificate(
        CertFindCertificateInStore(rawStore, encoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr));
    if (!certificate)
        return QString();

    const DWORD length = CertGetNameStringW(certificate.get(), CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (length < 2)
        return QString();
    std::vector<wchar_t> name(length, L'\0');
    CertGetNameStringW(certificate.get(), CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), length);
    return QString::fromWCharArray(name.data());
}

} // namespace kelvoranth::platform
