// The platform half of SignatureService: the signer's name comes from the certificate store
// (or the stand-in's verdict table), which platform/ reads.
#include "inventory/signatureservice.h"
#include "platform/signername.h"

namespace kelvoranth {

QString SignatureService::signerNamePlatform(const QString &path) const
{
    return platform::fileSignerName(path);
}

} // namespace kelvoranth
