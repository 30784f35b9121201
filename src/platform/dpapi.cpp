#include "platform/dpapi.h"

#include <windows.h>

#include <wincrypt.h>

#include <QDebug>

namespace kelvoranth::platform {

namespace {
// Stored inside every blob; tells a reader of the user's protected data what it belongs to.
const wchar_t kDescription[] = L"kelvoranth-aiprofile";

BYTE *bytesOf(const QByteArray &data)
{
    // The API takes a non-const pointer for its input blob but does not write through it.
    return reinterpret_cast<BYTE *>(const_cast<char *>(data.constData()));
}

// The system's copy of a secret is wiped before it goes back to the heap, as the API's
// documentation asks; volatile so the compiler cannot drop the stores.
void wipe(BYTE *bytes, DWORD size)
{
    volatile BYTE *cursor = bytes;
    for (DWORD i = 0; i < size; ++i)
        cursor[i] = 0;
}
} // namespace

bool Dpapi::isAvailable()
{
    return true;
}

QByteArray Dpapi::protect(const QByteArray &plain)
{
    if (plain.isEmpty())
        return QByteArray();
    DATA_BLOB input;
    input.cbData = static_cast<DWORD>(plain.size());
    input.pbData = bytesOf(plain);
    DATA_BLOB output{};
    // No entropy: any process of the same user may read the key back. Bound to the user, not
    // the machine (no CRYPTPROTECT_LOCAL_MACHINE), and never showing a prompt.
    if (!CryptProtectData(&input, kDescription, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
        const DWORD error = GetLastError();
        qWarning().noquote() << QStringLiteral("[Dpapi] CryptProtectData failed, lastError=") + QString::number(error);
        return QByteArray();
    }
    const QByteArray blob(reinterpret_cast<const char *>(output.pbData), static_cast<qsizetype>(output.cbData));
    LocalFree(output.pbData);
    return blob.toBase64();
}

QByteArray Dpapi::unprotect(const QByteArray &base64)
{
    if (base64.isEmpty())
        return QByteArray();
    // Lenient decoding: characters outside the alphabet (line breaks from a hand edit) are skipped.
    const QByteArray blob = QByteArray::fromBase64(base64);
    if (blob.isEmpty()) {
        qWarning("[Dpapi] base64 decode failed (corrupt input)");
        return QByteArray();
    }
    DATA_BLOB input;
    input.cbData = static_cast<DWORD>(blob.size());
    input.pbData = bytesOf(blob);
    DATA_BLOB output{};
    LPWSTR description = nullptr;
    if (!CryptUnprotectData(&input, &description, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
        const DWORD error = GetLastError();
        qWarning().noquote() << QStringLiteral("[Dpapi] CryptUnprotectData failed, lastError=") +
                                    QString::number(error);
        return QByteArray();
    }
    if (description)
        LocalFree(description);
    const QByteArray plain(reinterpret_cast<const char *>(output.pbData), static_cast<qsizetype>(output.cbData));
    wipe(output.pbData, output.cbData);
    LocalFree(output.pbData);
    return plain;
}

} // namespace kelvoranth::platform
