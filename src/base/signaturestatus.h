#pragma once

#include <QMetaType>

namespace kelvoranth {

// The verdict on a file's Authenticode signature. The numbers are stored in the persistent
// signature cache and shown by the tools, so they never change.
enum class SignatureStatus : int {
    NotChecked = 0, // no verdict yet
    Trusted = 1,    // the signature and its chain verified
    Untrusted = 2,  // signed, but the signature or its chain is not acceptable
    Unsigned = 3,   // no signature the trust provider recognises
    Unknown = 4,    // empty path or an unexpected verification error; never persisted
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::SignatureStatus)
