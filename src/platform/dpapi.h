#pragma once

#include <QByteArray>

namespace kelvoranth::platform {

// Protects short secrets (the AI profiles' API keys) for the current Windows user with the Data
// Protection API. The protected form is the system's blob as standard Base64 text, so it fits
// into a JSON file; only the same user account can read it back.
class Dpapi
{
public:
    static bool isAvailable();
    // Base64 text of the protected blob; empty for empty input or on failure.
    static QByteArray protect(const QByteArray &plain);
    // The plain bytes; empty for empty input or on any failure (damaged text, another user's blob).
    static QByteArray unprotect(const QByteArray &base64);
};

} // namespace kelvoranth::platform
