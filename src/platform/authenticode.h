#pragma once

#include <windows.h>

#include <QString>

#include <atomic>
#include <functional>

#include "base/signaturestatus.h"
#include "platform/revocationcheck.h"

namespace kelvoranth::platform {

// What WinVerifyTrust answered, with the calling thread's last error as it stood right after
// the verifying call (the closing call may overwrite it, so it is read before that).
struct TrustAnswer {
    LONG code = 0;
    DWORD lastError = 0;
};

// WinVerifyTrust on the signature embedded in the file.
TrustAnswer verifyEmbeddedSignature(const QString &path, RevocationCheck revocation = RevocationCheck::CachedOnly);

// The same, handing the trust provider's state to `readState` before it is released, so what
// the verification accepted (the signer's certificate) can be read from it.
TrustAnswer verifyEmbeddedSignature(const QString &path, RevocationCheck revocation,
                                    const std::function<void(HANDLE state)> &readState);

// Most of the system's own files carry no embedded signature: their hash is listed in a
// signed system catalogue. Looks the file's hash up in the system catalogues and, when one
// lists it, verifies the file as a member of that catalogue. False when no catalogue lists
// the file (or it cannot be read); `catalogueFile` receives the catalogue's path when given.
// `stop`, when given, is looked at before each hash of the file (one per algorithm the
// catalogues use): once it is set, the look-up ends there, as with no catalogue.
bool verifyCatalogueSignature(const QString &path, TrustAnswer *answer, QString *catalogueFile = nullptr,
                              const std::atomic<bool> *stop = nullptr);

// The system catalogue that lists the file's hash; empty when there is none.
QString systemCatalogueOf(const QString &path);

// The verdict a trust answer stands for. TRUST_E_NOSIGNATURE is "unsigned" only when the
// last error confirms that nothing was found (rather than that the file could not be read).
SignatureStatus signatureStatusOf(const TrustAnswer &answer);

} // namespace kelvoranth::platform
