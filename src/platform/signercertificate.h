#pragma once
// Who signed a file, by the certificate itself rather than by the name printed in it: a name
// is only text, which another certificate authority may issue to someone else, while the key
// of the certificate is what the signature was made with.
#include <QByteArray>
#include <QString>

#include "platform/authenticode.h"

namespace kelvoranth::platform {

struct SignerCertificate {
    // The verification of the file's embedded signature.
    TrustAnswer answer;
    // SHA-256 of the signing certificate's public key (its DER-encoded SubjectPublicKeyInfo);
    // empty when the file has no signer the verification could name.
    QByteArray publicKeySha256;
    // The certificate's display name.
    QString name;
};

// Verifies the signature embedded in `path` with `revocation` and reads the signing
// certificate from that same verification, so the verdict and the certificate belong together.
SignerCertificate verifySignerCertificate(const QString &path, RevocationCheck revocation);

} // namespace kelvoranth::platform
