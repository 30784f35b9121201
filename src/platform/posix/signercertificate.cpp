// The signing certificate on hosts without Authenticode: the verdict comes from WinVerifyTrust
// of the stand-in, with the revocation check asked for, and the certificate from its verdict
// table, where a test or the kr-standin command records what the signature would carry.
#include "platform/signercertificate.h"

#include "kr_standin_signatures.h"

namespace kelvoranth::platform {

SignerCertificate verifySignerCertificate(const QString &path, RevocationCheck revocation)
{
    SignerCertificate result;
    result.answer = verifyEmbeddedSignature(path, revocation);
    krstandin::SignatureEntry entry;
    // As on Windows, a file whose signature is present names its signer whatever the verdict;
    // one without an embedded signature has none.
    if (path.isEmpty() || !krstandin::signatureFor(path, &entry) || entry.catalogue ||
        entry.result == TRUST_E_NOSIGNATURE)
        return result;
    result.publicKeySha256 = QByteArray::fromHex(krstandin::signerPublicKey(entry).toLatin1());
    result.name = entry.signer;
    return result;
}

} // namespace kelvoranth::platform
