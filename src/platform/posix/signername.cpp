// The signer name on hosts without Authenticode: the stand-in's verdict table records who signed
// a file, as the certificate embedded in its signature would say on Windows.
#include "platform/signername.h"

#include <windows.h>

#include "kr_standin_signatures.h"

namespace kelvoranth::platform {

QString fileSignerName(const QString &path)
{
    if (path.isEmpty())
        return QString();
    krstandin::SignatureEntry entry;
    // A file without a signature has no certificate to read a name from; a file listed in a
    // system catalogue has the catalogue's signer.
    if (!krstandin::signatureFor(path, &entry) || (!entry.catalogue && entry.result == TRUST_E_NOSIGNATURE))
        return QString();
    return entry.signer;
}

} // namespace kelvoranth::platform
