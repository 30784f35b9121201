// System and known folders: always the simulated C: drive, never the environment, as the
// real calls never consult it either.
#include <windows.h>

#include <shlobj.h>

#include <QDir>

#include <cstdlib>
#include <cstring>

#include "handles.h"
#include "kr_standin.h"
#include "registry_store.h"
#include "utf16le.h"

const KNOWNFOLDERID FOLDERID_Windows = {0xF38BF404, 0x1D43, 0x42F2, {0x93, 0x05, 0x67, 0xDE, 0x0B, 0x28, 0xFC, 0x23}};
const KNOWNFOLDERID FOLDERID_System = {0x1AC14E77, 0x02E7, 0x4E5D, {0xB7, 0x44, 0x2E, 0xB1, 0xAE, 0x51, 0x98, 0xB7}};
const KNOWNFOLDERID FOLDERID_ProgramData = {
    0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};
const KNOWNFOLDERID FOLDERID_ProgramFiles = {
    0x905E63B6, 0xC1BF, 0x494E, {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}};
const KNOWNFOLDERID FOLDERID_ProgramFilesX86 = {
    0x7C5A40EF, 0xA0FB, 0x4BFC, {0x87, 0x4A, 0xC0, 0xF2, 0xE0, 0xB9, 0xFA, 0x8E}};
const KNOWNFOLDERID FOLDERID_LocalAppData = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
const KNOWNFOLDERID FOLDERID_RoamingAppData = {
    0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
const KNOWNFOLDERID FOLDERID_Profile = {0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};

namespace {

QString userName()
{
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("User") : user;
}

bool sameGuid(const GUID &a, const GUID &b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

UINT copyFolder(const QString &path, LPWSTR buffer, UINT size)
{
    const std::wstring wide = QDir::toNativeSeparators(path).toStdWString();
    const UINT needed = static_cast<UINT>(wide.size() + 1);
    if (!buffer || size < needed)
        return needed; // the size needed, terminator included
    std::memcpy(buffer, wide.c_str(), needed * sizeof(WCHAR));
    return needed - 1;
}

} // namespace

UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize)
{
    KR_STANDIN_FAULT("GetWindowsDirectoryW", 0u);
    return copyFolder(krstandin::driveC() + QStringLiteral("/Windows"), lpBuffer, uSize);
}

UINT WINAPI GetSystemWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize)
{
    return GetWindowsDirectoryW(lpBuffer, uSize);
}

UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize)
{
    KR_STANDIN_FAULT("GetSystemDirectoryW", 0u);
    return copyFolder(krstandin::driveC() + QStringLiteral("/Windows/System32"), lpBuffer, uSize);
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb)
{
    return std::malloc(cb ? cb : 1);
}

void WINAPI CoTaskMemFree(LPVOID pv)
{
    std::free(pv);
}

namespace {

// The per-user folders a user may move: Windows keeps where they are in the user's own hive,
// under "User Shell Folders", as text that may name %USERPROFILE%. The profile itself comes
// from the machine's list of profiles and cannot be moved so.
QString redirectedUserFolder(const QString &valueName, const QString &profile)
{
    QString text;
    krstandin::reg::withHive(QStringLiteral("HKCU"), krstandin::reg::Access::Read, [&](krstandin::reg::Node &root) {
        krstandin::reg::Node *key =
            krstandin::reg::find(root, QStringList{QStringLiteral("Software"), QStringLiteral("Microsoft"),
                                                   QStringLiteral("Windows"), QStringLiteral("CurrentVersion"),
                                                   QStringLiteral("Explorer"), QStringLiteral("User Shell Folders")});
        if (!key)
            return;
        if (krstandin::reg::Value *value = key->value(valueName);
            value && (value->type == REG_SZ || value->type == REG_EXPAND_SZ))
            text = krstandin::utf16le::decodeUntilNull(value->data);
    });
    if (text.isEmpty())
        return QString();
    // The token's user's profile, never this process's environment.
    text.replace(QStringLiteral("%USERPROFILE%"), profile, Qt::CaseInsensitive);
    // A Windows path: its backslashes are separators on every host.
    return text.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace

// "SHGetKnownFolderPath function": a null token asks for the calling user's folders, the
// token -1 for the Default User's. The simulated machine has one user and hands out no
// tokens of its own, so any other handle is not a token it knows.
HRESULT WINAPI SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD, HANDLE hToken, PWSTR *ppszPath)
{
    if (!ppszPath)
        return E_INVALIDARG;
    *ppszPath = nullptr;
    DWORD fault = 0;
    if (krstandin::takeFault("SHGetKnownFolderPath", &fault))
        return HRESULT_FROM_WIN32(fault);
    const bool defaultUser = hToken == reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
    if (hToken && !defaultUser)
        return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    const QString c = krstandin::driveC();
    const QString profile = c + QStringLiteral("/Users/") + (defaultUser ? QStringLiteral("Default") : userName());
    QString path;
    if (sameGuid(rfid, FOLDERID_Windows))
        path = c + QStringLiteral("/Windows");
    else if (sameGuid(rfid, FOLDERID_System))
        path = c + QStringLiteral("/Windows/System32");
    else if (sameGuid(rfid, FOLDERID_ProgramData))
        path = c + QStringLiteral("/ProgramData");
    else if (sameGuid(rfid, FOLDERID_ProgramFiles))
        path = c + QStringLiteral("/Program Files");
    else if (sameGuid(rfid, FOLDERID_ProgramFilesX86))
        path = c + QStringLiteral("/Program Files (x86)");
    else if (sameGuid(rfid, FOLDERID_LocalAppData))
        path = profile + QStringLiteral("/AppData/Local");
    else if (sameGuid(rfid, FOLDERID_RoamingAppData))
        path = profile + QStringLiteral("/AppData/Roaming");
    else if (sameGuid(rfid, FOLDERID_Profile))
        path = profile;
    else
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (!defaultUser) {
        QString moved;
        if (sameGuid(rfid, FOLDERID_LocalAppData))
            moved = redirectedUserFolder(QStringLiteral("Local AppData"), profile);
        else if (sameGuid(rfid, FOLDERID_RoamingAppData))
            moved = redirectedUserFolder(QStringLiteral("AppData"), profile);
        if (!moved.isEmpty())
            path = moved;
    }
    const std::wstring wide = QDir::toNativeSeparators(path).toStdWString();
    auto *memory = static_cast<PWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(WCHAR)));
    if (!memory)
        return E_OUTOFMEMORY;
    std::memcpy(memory, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    *ppszPath = memory;
    return S_OK;
}
