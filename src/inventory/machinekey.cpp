#include "inventory/machinekey.h"

#include <windows.h>

#include <sddl.h>

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include "platform/winhandle.h"

namespace kelvoranth::machinekey {

namespace {

// Under HKLM\SOFTWARE, where only administrators and the system may create keys, so nothing
// unelevated can create it first; created with an access list for those two alone, so
// nothing unelevated can read it either.
const wchar_t kKeyPath[] = L"SOFTWARE\\KelvoRanth\\SignatureCache";
const wchar_t kKeyValue[] = L"SealKey";
const wchar_t kAdministratorsOnly[] = L"D:P(A;;KA;;;BA)(A;;KA;;;SY)";
constexpr int kKeyBytes = 32;

// Reads the machine key, creating it (and its key) on first use. ERROR_ACCESS_DENIED means
// the process is not elevated.
LONG readMachineKey(QByteArray *key)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdministratorsOnly, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return static_cast<LONG>(GetLastError());
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    platform::UniqueRegistryKey handle;
    LONG status =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, &attributes, handle.out(), nullptr);
    LocalFree(descriptor);
    if (status != ERROR_SUCCESS)
        return status;
    QByteArray stored(kKeyBytes, '\0');
    DWORD type = REG_NONE;
    DWORD size = kKeyBytes;
    status = RegQueryValueExW(handle.get(), kKeyValue, nullptr, &type, reinterpret_cast<BYTE *>(stored.data()), &size);
    if (status != ERROR_SUCCESS || type != REG_BINARY || size != kKeyBytes) {
        stored.resize(kKeyBytes);
        QRandomGenerator *random = QRandomGenerator::system();
        for (int i = 0; i < kKeyBytes; i += 4) {
            const quint32 word = random->generate();
            for (int b = 0; b < 4; ++b)
                stored[i + b] = static_cast<char>((word >> (8 * b)) & 0xff);
        }
        status = RegSetValueExW(handle.get(), kKeyValue, 0, REG_BINARY,
                                reinterpret_cast<const BYTE *>(stored.constData()), kKeyBytes);
    }
    if (status == ERROR_SUCCESS)
        *key = stored;
    return status;
}

} // namespace

long read(QByteArray *key)
{
    return readMachineKey(key);
}

QByteArray derive(const QByteArray &machineKey, const QByteArray &purpose)
{
    return QMessageAuthenticationCode::hash("kelvoranth-derived-key-v1\n" + purpose, machineKey,
                                            QCryptographicHash::Sha256);
}

} // namespace kelvoranth::machinekey
