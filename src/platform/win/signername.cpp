// The signer's display name from the certificate of a file's Authenticode signature: the
// embedded one, or that of the system catalogue the file is listed in.
#include "platform/signername.h"

#include <windows.h>

#include <wincrypt.h>

#include <string>
#include <vector>

#include "platform/authenticode.h"
#include "platform/win/certhandle.h"

namespace kelvoranth::platform {

namespace {

// The signer of a signed message: the certificate named in its first signer info. False
// when the object is no signed message of the given kinds (for a program: no embedded
// signature).
bool signerOf(const std::wstring &object, DWORD contentTypes, QString *name)
{
    DWORD encoding = 0;
    DWORD contentType = 0;
    DWORD formatType = 0;
    HCERTSTORE rawStore = nullptr;
    HCRYPTMSG rawMessage = nullptr;
    const BOOL found =
        CryptQueryObject(CERT_QUERY_OBJECT_FILE, object.c_str(), contentTypes, CERT_QUERY_FORMAT_FLAG_BINARY, 0,
                         &encoding, &contentType, &formatType, &rawStore, &rawMessage, nullptr);
    // Closed on every way out, whichever of the two the call handed back.
    const UniqueCertStore store(rawStore);
    const UniqueCryptMessage message(rawMessage);
    if (!found)
        return false;
    if (!rawMessage || !rawStore)
        return true;

    DWORD size = 0;
    if (!CryptMsgGetParam(rawMessage, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) || size == 0)
        return true;
    std::vector<BYTE> buffer(size, 0);
    if (!CryptMsgGetParam(rawMessage, CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size))
        return true;
    const auto *signer = reinterpret_cast<const CMSG_SIGNER_INFO *>(buffer.data());

    CERT_INFO wanted{};
    wanted.Issuer = signer->Issuer;
    wanted.SerialNumber = signer->SerialNumber;
    const UniqueCertContext certificate(
        CertFindCertificateInStore(rawStore, encoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr));
    if (!certificate)
        return true;

    const DWORD length = CertGetNameStringW(certificate.get(), CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (length < 2)
        return true;
    std::vector<wchar_t> text(length, L'\0');
    CertGetNameStringW(certificate.get(), CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, text.data(), length);
    *name = QString::fromWCharArray(text.data());
    return true;
}

} // namespace

QString fileSignerName(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QString name;
    if (signerOf(path.toStdWString(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED, &name))
        return name;
    // No embedded signature: a file signed through a system catalogue has the catalogue's
    // signer, and a catalogue is a signed message of its own kind.
    const QString catalogue = systemCatalogueOf(path);
    if (!catalogue.isEmpty())
        signerOf(catalogue.toStdWString(), CERT_QUERY_CONTENT_FLAG_ALL, &name);
    return name;
}

} // namespace kelvoranth::platform
