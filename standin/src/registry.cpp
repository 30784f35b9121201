// The Win32 registry functions over the simulated hives.
#include <windows.h>

#include <QDateTime>

#include <cstring>
#include <map>
#include <mutex>

#include "handles.h"
#include "kr_standin.h"
#include "lasting.h"
#include "registry_store.h"
#include "sddldescriptor.h"

using namespace krstandin;
using namespace krstandin::reg;

namespace {

// Holds a path, not a pointer to a node. Calls look the path up again in the hive, so a key
// deleted or reloaded in the meantime is noticed and no pointer is left dangling.
struct OpenKey {
    // Kept as the caller named it, after the 32-bit view is applied. An HKCR handle therefore
    // stays HKCR, and resolve() picks the user's or the machine's class again at each use.
    Location location;
    // The rights asked for at opening; valueWriteTargetOf() tests KEY_SET_VALUE in them.
    REGSAM sam = 0;
    // Watches set through this handle. Some may have fired already; fireWatch() ignores ids it no
    // longer knows.
    std::vector<WatchId> watches;
};

// Guards g_keys and g_nextKey. It is held just for the table access and released before a hive is
// read or a watch is fired, so it does not nest with the registry mutex.
std::mutex g_keyMutex;
krstandin::Lasting<std::map<uintptr_t, OpenKey>> g_keys;
// Handle values grow by 4 and are not reused, so a closed handle is reported as invalid and does
// not reach a key opened later.
uintptr_t g_nextKey = 0x10000;

bool isPredefined(HKEY key)
{
    // The predefined keys are sign-extended on 64-bit, so HKEY_LOCAL_MACHINE may arrive as
    // 0xFFFFFFFF80000002. Cutting to 32 bits gives 0x80000002 in both cases.
    const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
    return value >= 0x80000000u && value <= 0x80000003u;
}

// Turns a handle into hive and path without checking that the key still exists; targetOf() adds
// that check. An unknown handle returns false and leaves the outputs untouched.
bool baseOf(HKEY key, Location *location, REGSAM *sam = nullptr)
{
    if (isPredefined(key)) {
        static const char *const names[] = {"HKCR", "HKCU", "HKLM", "HKU"};
        // The value minus 0x80000000 is the index: 0x80000002 gives 2, "HKLM". The order of the
        // names must follow the predefined values.
        location->hive =
            QString::fromLatin1(names[static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)) - 0x80000000u]);
        location->path.clear();
        // Predefined keys are not opened, so they count as having all rights. Whether the process
        // may write is still decided by writeDenied().
        if (sam)
            *sam = KEY_ALL_ACCESS;
        return true;
    }
    std::lock_guard<std::mutex> lock(g_keyMutex);
    const auto it = g_keys->find(reinterpret_cast<uintptr_t>(key));
    if (it == g_keys->end())
        return false;
    *location = it->second.location;
    if (sam)
        *sam = it->second.sam;
    return true;
}

QStringList splitSubKey(LPCWSTR subKey)
{
    if (!subKey)
        return {};
    // Empty parts are dropped, so "\A\\B\" gives A and B. A null or empty sub-key gives an empty
    // list, which stands for the key itself.
    return QString::fromWCharArray(subKey).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// Software\Demo becomes Software\WOW6432Node\Demo. A path that already has the node stays as it
// is, so opening relative to a 32-bit handle does not insert it twice.
void applyView(Location *location, REGSAM sam)
{
    // The 32-bit view of HKLM\Software lives under WOW6432Node, as on 64-bit Windows.
    if ((sam & KEY_WOW64_32KEY) && location->hive == QLatin1String("HKLM") && !location->path.isEmpty() &&
        location->path.at(0).compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0 &&
        (location->path.size() < 2 ||
         location->path.at(1).compare(QLatin1String("WOW6432Node"), Qt::CaseInsensitive) != 0))
        location->path.insert(1, QStringLiteral("WOW6432Node"));
}

// An empty path names the hive's root, for which find() returns the root node, so this is true for
// it.
bool exists(const Location &location)
{
    bool found = false;
    withHive(location.hive, Access::Read, [&](Node &rootNode) { found = find(rootNode, location.path) != nullptr; });
    return found;
}

// The path {".txt"} in HKCU gives HKCU\Software\Classes\.txt.
Location classesIn(const QString &hive, const QStringList &path)
{
    Location location{hive, QStringList{QStringLiteral("Software"), QStringLiteral("Classes")}};
    location.path += path;
    return location;
}

// HKCR is the merged view: the user's classes win over the machine's.
Location resolve(const Location &location)
{
    // The choice is made for the whole key, not value by value. When neither side has the key the
    // machine's location is returned, so a new class created through HKCR goes to HKLM and needs
    // elevation.
    if (location.hive != QLatin1String("HKCR"))
        return location;
    const Location user = classesIn(QStringLiteral("HKCU"), location.path);
    if (exists(user))
        return user;
    return classesIn(QStringLiteral("HKLM"), location.path);
}

// Expects a location that went through resolve(): an unresolved HKCR path would not compare equal
// to HKLM and would count as writable.
bool writeDenied(const Location &resolved)
{
    return resolved.hive == QLatin1String("HKLM") && !isElevated();
}

// A key under an administrators-only key (or that key itself) is out of an unelevated
// process's reach altogether.
bool openDenied(const Location &resolved)
{
    if (isElevated())
        return false;
    bool denied = false;
    withHive(resolved.hive, Access::Read, [&](Node &rootNode) {
        // The walk begins at the root but tests the flag on the nodes below it. It ends at the
        // first missing part, so for a key about to be created its existing ancestors decide.
        const Node *node = &rootNode;
        for (const QString &part : resolved.path) {
            node = node->child(part);
            if (!node)
                return;
            if (node->administratorsOnly) {
                denied = true;
                return;
            }
        }
    });
    return denied;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The offset is the milliseconds from 1601 to 1970, so ms = 0 gives 116444736000000000 ticks. A
// null pointer is accepted because callers may leave the time out.
void toFileTime(qint64 ms, PFILETIME out)
{
    if (!out)
        return;
    // FILETIME counts 100 ns since 1601-01-01.
    const uint64_t ticks = static_cast<uint64_t>(ms + 11644473600000LL) * 10000ULL;
    out->dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffffu);
    out->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

// The store keeps strings as UTF-16, while callers read and count wchar_t. Sizes must be taken
// from this result: with a 4-byte wchar_t, "AB" and its terminator are 6 bytes stored and 12 bytes
// here.
QByteArray apiBytes(const Value &value)
{
    return isStringType(value.type) ? wideFromUtf16(value.data) : value.data;
}

// The buffer protocol shared by the query and enumeration calls.
LSTATUS copyData(const QByteArray &bytes, LPBYTE data, LPDWORD cbData)
{
    // A buffer without a size cannot be filled within bounds.
    if (data && !cbData)
        return ERROR_INVALID_PARAMETER;
    // With neither buffer nor size the caller just asks whether the value exists.
    if (!cbData)
        return ERROR_SUCCESS;
    const DWORD needed = static_cast<DWORD>(bytes.size());
    // A size without a buffer is a size query: it succeeds and reports the bytes needed.
    if (!data) {
        *cbData = needed;
        return ERROR_SUCCESS;
    }
    // With 10 bytes needed and 4 offered, the buffer stays untouched, *cbData becomes 10 and the
    // caller can retry with enough room.
    if (*cbData < needed) {
        *cbData = needed;
        return ERROR_MORE_DATA;
    }
    if (needed)
        std::memcpy(data, bytes.constData(), needed);
    *cbData = needed;
    return ERROR_SUCCESS;
}

// *cch counts the terminator on the way in but not on the way out: "Run" needs at least 4 and
// returns 3. When the buffer is too small *cch stays unchanged, unlike the size in copyData().
LSTATUS copyName(const QString &name, LPWSTR buffer, LPDWORD cch)
{
    if (!buffer || !cch)
        return ERROR_INVALID_PARAMETER;
    const std::wstring wide = name.toStdWString();
    if (wide.size() + 1 > *cch)
        return ERROR_MORE_DATA;
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    *cch = static_cast<DWORD>(wide.size());
    return ERROR_SUCCESS;
}

// Each call makes a separate handle, so the same key opened twice has two entries with their own
// rights and watches.
HKEY newHandle(const Location &location, REGSAM sam)
{
    std::lock_guard<std::mutex> lock(g_keyMutex);
    const uintptr_t value = g_nextKey;
    g_nextKey += 4;
    g_keys->emplace(value, OpenKey{location, sam, {}});
    return reinterpret_cast<HKEY>(value);
}

// Does the work of both opening and creating. The order of the checks decides which error the
// caller sees: bad arguments first, then for an open a missing key, and denied access after that.
LSTATUS openOrCreate(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, bool create, PHKEY phkResult, LPDWORD disposition,
                     const SECURITY_ATTRIBUTES *security = nullptr)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    Location location;
    REGSAM parentSam = 0;
    if (!baseOf(hKey, &location, &parentSam))
        return ERROR_INVALID_HANDLE;
    // The sub-key is relative to the handle's path. Without one the result is a second handle to
    // the same key, with the rights asked for now.
    location.path += splitSubKey(lpSubKey);
    // Windows limits a key name to 255 characters. The limit is for each part, not for the whole
    // path.
    for (const QString &part : location.path)
        if (part.size() > 255)
            return ERROR_INVALID_PARAMETER;
    // Must come before resolve() and before the handle is made. The handle keeps the redirected
    // path, so later calls through it stay in the 32-bit view without passing the flag again.
    applyView(&location, samDesired);
    const Location target = resolve(location);
    // These two rights count as writing. KEY_ALL_ACCESS contains both, so an unelevated process
    // that asks for it on an HKLM key is refused, while KEY_READ is granted.
    const bool wantsWrite = samDesired & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
    if (!create) {
        // Tested before access, so a missing HKLM key is reported as not found and not as denied.
        if (!exists(target))
            return ERROR_FILE_NOT_FOUND;
        if (openDenied(target))
            return ERROR_ACCESS_DENIED;
        if (wantsWrite && writeDenied(target))
            return ERROR_ACCESS_DENIED;
        *phkResult = newHandle(location, samDesired);
        return ERROR_SUCCESS;
    }
    bool created = false;
    // The descriptor has an effect just when the key is created below; an existing key keeps its
    // flag.
    const bool administratorsOnly =
        security && krstandin::descriptorIsAdministratorsOnly(security->lpSecurityDescriptor);
    // Creating a key changes the hive whatever rights are asked for, so samDesired plays no part
    // in this check.
    if (!exists(target)) {
        if (writeDenied(target) || openDenied(target))
            return ERROR_ACCESS_DENIED;
        // Collected during the walk and announced after withHive() returns. Outside a batch the
        // hive is then already saved, so a watcher that wakes up can read the new key.
        std::vector<Location> parentsChanged;
        withHive(target.hive, Access::Write, [&](Node &rootNode) {
            Node *node = &rootNode;
            // The path of `node`, one step behind `part`, and so the parent of whatever is
            // created. With only A present, creating A\B\C records A and then A\B.
            Location walked{target.hive, {}};
            for (const QString &part : target.path) {
                Node *next = node->child(part);
                if (!next) {
                    auto fresh = std::make_unique<Node>();
                    fresh->name = part;
                    fresh->lastWrite = nowMs();
                    next = fresh.get();
                    // The map key is in lower case to make lookups case-insensitive; the name in
                    // the node keeps the caller's spelling.
                    node->children[part.toLower()] = std::move(fresh);
                    node->lastWrite = nowMs();
                    parentsChanged.push_back(walked);
                }
                // Uses the stored spelling, which can differ in case from the path asked for.
                walked.path.append(next->name);
                node = next;
            }
            // The access list given belongs to the key created, the last of the path.
            if (administratorsOnly)
                node->administratorsOnly = true;
        });
        for (const Location &parent : parentsChanged)
            noteChange(parent, true);
        created = true;
    } else if (openDenied(target) || (wantsWrite && writeDenied(target))) {
        // An existing key is merely opened here, so an unelevated caller that asks for read rights
        // can use the create call on HKLM keys too.
        return ERROR_ACCESS_DENIED;
    }
    // The disposition is optional and is written on success only.
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *phkResult = newHandle(location, samDesired);
    return ERROR_SUCCESS;
}

// Resolves an open handle to the node's location, or reports why it cannot.
LSTATUS targetOf(HKEY hKey, Location *target, REGSAM *sam = nullptr)
{
    Location location;
    if (!baseOf(hKey, &location, sam))
        return ERROR_INVALID_HANDLE;
    *target = resolve(location);
    // A hive root has an empty path and needs no check. The root of HKCR resolves to
    // Software\Classes, which is not empty and is checked like other keys.
    if (!target->path.isEmpty() && !exists(*target))
        return ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

// The same, for a call that writes a value: the handle must have been opened to set values,
// and this process must be allowed to write the key.
LSTATUS valueWriteTargetOf(HKEY hKey, Location *target)
{
    REGSAM sam = 0;
    // ERROR_SUCCESS is zero, so the branch is taken for failures and passes them on.
    if (const LSTATUS status = targetOf(hKey, target, &sam))
        return status;
    // The process is checked again although opening did so: an HKCR handle opened on the user's
    // class resolves to HKLM once that class is deleted, and is then refused without elevation.
    if (!(sam & KEY_SET_VALUE) || writeDenied(*target))
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// The parent owns its children, so erasing the entry destroys the whole subtree. Pointers into it
// are invalid afterwards.
void deleteNode(Node &parent, const QString &name)
{
    parent.children.erase(name.toLower());
}

} // namespace

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult)
{
    KR_STANDIN_FAULT_CODE("RegOpenKeyExW");
    return openOrCreate(hKey, lpSubKey, samDesired, false, phkResult, nullptr);
}

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                               const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition)
{
    KR_STANDIN_FAULT_CODE("RegCreateKeyExW");
    return openOrCreate(hKey, lpSubKey, samDesired, true, phkResult, lpdwDisposition, lpSecurityAttributes);
}

LSTATUS WINAPI RegCloseKey(HKEY hKey)
{
    KR_STANDIN_FAULT_CODE("RegCloseKey");
    // Predefined keys have no table entry; closing one succeeds and changes nothing.
    if (isPredefined(hKey))
        return ERROR_SUCCESS;
    // The ids are copied out so that the watches fire after g_keyMutex is released; firing takes
    // the registry mutex and runs a callback.
    std::vector<WatchId> watches;
    {
        std::lock_guard<std::mutex> lock(g_keyMutex);
        const auto it = g_keys->find(reinterpret_cast<uintptr_t>(hKey));
        if (it == g_keys->end())
            return ERROR_INVALID_HANDLE;
        watches = it->second.watches;
        g_keys->erase(it);
    }
    // Closing the key signals its pending notifications, as Windows does.
    for (WatchId id : watches)
        fireWatch(id);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData)
{
    KR_STANDIN_FAULT_CODE("RegQueryValueExW");
    Location target;
    if (const LSTATUS status = targetOf(hKey, &target))
        return status;
    // A null name means the key's default value, stored under the empty name.
    const QString name = lpValueName ? QString::fromWCharArray(lpValueName) : QString();
    // Stands unless the callback finds the value, so a key that vanished since targetOf() gives
    // the same result as a missing value.
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    withHive(target.hive, Access::Read, [&](Node &rootNode) {
        Node *node = find(rootNode, target.path);
        Value *value = node ? node->value(name) : nullptr;
        if (!value)
            return;
        // Set before the data is copied, so the type is known even when the buffer turns out too
        // small.
        if (lpType)
            *lpType = value->type;
        status = copyData(apiBytes(*value), lpData, lpcbData);
    });
    return status;
}

LSTATUS WINAPI RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                            LPDWORD pcbData)
{
    KR_STANDIN_FAULT_CODE("RegGetValueW");
    HKEY key = hkey;
    bool opened = false;
    // A null or empty sub-key reads from the caller's own handle. `opened` records whether there
    // is a handle to close at the end.
    if (lpSubKey && *lpSubKey) {
        if (const LSTATUS status = RegOpenKeyExW(hkey, lpSubKey, 0, KEY_QUERY_VALUE, &key))
            return status;
        opened = true;
    }
    DWORD type = 0;
    DWORD size = 0;
    // Asks for the type alone first, so a value of an unwanted type is refused before anything is
    // written to the caller's buffer.
    LSTATUS status = RegQueryValueExW(key, lpValue, nullptr, &type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        // Maps the type to its bit in dwFlags: a REG_DWORD passes if RRF_RT_REG_DWORD is set. A
        // type outside this list gives 0 and is refused whatever the flags are.
        const DWORD typeBit = type == REG_NONE        ? RRF_RT_REG_NONE
                              : type == REG_SZ        ? RRF_RT_REG_SZ
                              : type == REG_EXPAND_SZ ? RRF_RT_REG_EXPAND_SZ
                              : type == REG_BINARY    ? RRF_RT_REG_BINARY
                              : type == REG_DWORD     ? RRF_RT_REG_DWORD
                              : type == REG_MULTI_SZ  ? RRF_RT_REG_MULTI_SZ
                              : type == REG_QWORD     ? RRF_RT_REG_QWORD
                                                      : 0;
        if (!(dwFlags & typeBit)) {
            status = ERROR_UNSUPPORTED_TYPE;
        } else {
            if (pdwType)
                *pdwType = type;
            // The buffer rules are those of copyData(): a null pvData returns the size, and a
            // short buffer gives ERROR_MORE_DATA.
            status = RegQueryValueExW(key, lpValue, nullptr, nullptr, static_cast<LPBYTE>(pvData), pcbData);
        }
    }
    // Reached on failures after the opening as well, so the temporary handle does not stay in the
    // table.
    if (opened)
        RegCloseKey(key);
    return status;
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE *lpData, DWORD cbData)
{
    KR_STANDIN_FAULT_CODE("RegSetValueExW");
    Location target;
    if (const LSTATUS status = valueWriteTargetOf(hKey, &target))
        return status;
    // Null data with a count of zero is allowed and stores an empty value.
    if (!lpData && cbData)
        return ERROR_NOACCESS;
    const QString name = lpValueName ? QString::fromWCharArray(lpValueName) : QString();
    // Windows limits a value name to 16383 characters.
    if (name.size() > 16383)
        return ERROR_INVALID_PARAMETER;
    // Strings are converted to UTF-16 so that the stored form does not depend on the width of
    // wchar_t; other types are kept byte for byte.
    const QByteArray bytes = isStringType(dwType)
                                 ? utf16FromWide(lpData, cbData)
                                 : QByteArray(reinterpret_cast<const char *>(lpData), static_cast<int>(cbData));
    LSTATUS status = ERROR_SUCCESS;
    withHive(target.hive, Access::Write, [&](Node &rootNode) {
        Node *node = find(rootNode, target.path);
        // The key can be deleted by another thread or process between targetOf() and this lock, so
        // it is looked up and tested again.
        if (!node) {
            status = ERROR_KEY_DELETED;
            return;
        }
        // The lookup ignores case. Overwriting in place keeps the first spelling of the name and
        // the value's position, on which RegEnumValueW() indexes depend.
        if (Value *existing = node->value(name)) {
            existing->type = dwType;
            existing->data = bytes;
        } else {
            node->values.push_back(Value{name, dwType, bytes});
        }
        node->lastWrite = QDateTime::currentMSecsSinceEpoch();
    });
    // Announced after the write has left withHive(), and not at all if it failed.
    if (status == ERROR_SUCCESS)
        noteChange(target, false);
    return status;
}

// The index is a position in the list of values. Deleting a value moves the later ones down by
// one, so a caller that deletes while counting up skips entries.
LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                             LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    KR_STANDIN_FAULT_CODE("RegEnumValueW");
    Location target;
    if (const LSTATUS status = targetOf(hKey, &target))
        return status;
    LSTATUS status = ERROR_NO_MORE_ITEMS;
    withHive(target.hive, Access::Read, [&](Node &rootNode) {
        Node *node = find(rootNode, target.path);
        if (!node || dwIndex >= node->values.size())
            return;
        const Value &value = node->values.at(dwIndex);
        // Name and data are handled independently: even if the name does not fit, the type and the
        // data size are still reported.
        status = copyName(value.name, lpValueName, lpcchValueName);
        if (lpType)
            *lpType = value.type;
        const LSTATUS dataStatus = copyData(apiBytes(value), lpData, lpcbData);
        // An error from the name takes precedence over one from the data.
        if (status == ERROR_SUCCESS)
            status = dataStatus;
    });
    return status;
}

LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                             LPDWORD lpcchClass, PFILETIME lpftLastWriteTime)
{
    KR_STANDIN_FAULT_CODE("RegEnumKeyExW");
    Location location;
    // Uses baseOf() and not targetOf(), because resolve() would pick one of the two class roots
    // and the list needs both.
    if (!baseOf(hKey, &location))
        return ERROR_INVALID_HANDLE;
    // Sub-key names of the key (for HKCR: the union of both class roots), sorted as Windows does.
    std::map<QString, std::pair<QString, qint64>> names;
    auto collect = [&names](const Location &where) {
        withHive(where.hive, Access::Read, [&](Node &rootNode) {
            // The map is ordered by lower-case name, and emplace() keeps the entry that is already
            // there.
            if (Node *node = find(rootNode, where.path))
                for (const auto &entry : node->children)
                    names.emplace(entry.first, std::make_pair(entry.second->name, entry.second->lastWrite));
        });
    };
    if (location.hive == QLatin1String("HKCR")) {
        const Location user = classesIn(QStringLiteral("HKCU"), location.path);
        const Location machine = classesIn(QStringLiteral("HKLM"), location.path);
        if (!exists(user) && !exists(machine))
            return ERROR_KEY_DELETED;
        // The user's keys must be collected first: for a class in both roots, the user's spelling
        // and time are then the ones returned.
        collect(user);
        collect(machine);
    } else {
        if (!location.path.isEmpty() && !exists(location))
            return ERROR_KEY_DELETED;
        collect(location);
    }
    // The index counts in the merged list, which is built anew on each call, so keys added or
    // deleted between calls shift it.
    if (dwIndex >= names.size())
        return ERROR_NO_MORE_ITEMS;
    auto it = names.begin();
    std::advance(it, dwIndex);
    const LSTATUS status = copyName(it->second.first, lpName, lpcchName);
    if (status != ERROR_SUCCESS)
        return status;
    // Keys have no class here, so the caller gets an empty string of length 0.
    if (lpClass && lpcchClass && *lpcchClass > 0) {
        lpClass[0] = L'\0';
        *lpcchClass = 0;
    }
    toFileTime(it->second.second, lpftLastWriteTime);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                                LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                PFILETIME lpftLastWriteTime)
{
    KR_STANDIN_FAULT_CODE("RegQueryInfoKeyW");
    Location target;
    if (const LSTATUS status = targetOf(hKey, &target))
        return status;
    DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxValue = 0;
    qint64 lastWrite = 0;
    withHive(target.hive, Access::Read, [&](Node &rootNode) {
        Node *node = find(rootNode, target.path);
        if (!node)
            return;
        subKeys = static_cast<DWORD>(node->children.size());
        // Lengths are in wchar_t units without the terminator: if "Run" is the longest name the
        // result is 3, and a buffer needs 4.
        for (const auto &entry : node->children)
            maxSubKey = std::max<DWORD>(maxSubKey, static_cast<DWORD>(entry.second->name.toStdWString().size()));
        values = static_cast<DWORD>(node->values.size());
        for (const Value &value : node->values) {
            maxValueName = std::max<DWORD>(maxValueName, static_cast<DWORD>(value.name.toStdWString().size()));
            // Measured after conversion, so it is the size that RegQueryValueExW() will need and
            // not the stored one.
            maxValue = std::max<DWORD>(maxValue, static_cast<DWORD>(apiBytes(value).size()));
        }
        lastWrite = node->lastWrite;
    });
    if (lpClass && lpcchClass && *lpcchClass > 0)
        lpClass[0] = L'\0';
    // The outputs from here on are each optional. Classes and security descriptors are not kept,
    // so their sizes are 0.
    if (lpcchClass)
        *lpcchClass = 0;
    if (lpcSubKeys)
        *lpcSubKeys = subKeys;
    if (lpcbMaxSubKeyLen)
        *lpcbMaxSubKeyLen = maxSubKey;
    if (lpcbMaxClassLen)
        *lpcbMaxClassLen = 0;
    if (lpcValues)
        *lpcValues = values;
    if (lpcbMaxValueNameLen)
        *lpcbMaxValueNameLen = maxValueName;
    if (lpcbMaxValueLen)
        *lpcbMaxValueLen = maxValue;
    if (lpcbSecurityDescriptor)
        *lpcbSecurityDescriptor = 0;
    toFileTime(lastWrite, lpftLastWriteTime);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName)
{
    KR_STANDIN_FAULT_CODE("RegDeleteValueW");
    Location target;
    if (const LSTATUS status = valueWriteTargetOf(hKey, &target))
        return status;
    const QString name = lpValueName ? QString::fromWCharArray(lpValueName) : QString();
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    withHive(target.hive, Access::Write, [&](Node &rootNode) {
        Node *node = find(rootNode, target.path);
        if (!node)
            return;
        // Names are unique regardless of case, so the first match is the only one. The return
        // straight after erase() matters, as the iterator is no longer valid.
        for (auto it = node->values.begin(); it != node->values.end(); ++it) {
            if (it->name.compare(name, Qt::CaseInsensitive) == 0) {
                node->values.erase(it);
                node->lastWrite = QDateTime::currentMSecsSinceEpoch();
                status = ERROR_SUCCESS;
                return;
            }
        }
    });
    if (status == ERROR_SUCCESS)
        noteChange(target, false);
    return status;
}

namespace {
// Shared by the delete calls. `tree` allows a key with sub-keys to go, and also allows an empty
// sub-key, which then means the handle's own key.
LSTATUS deleteKey(HKEY hKey, LPCWSTR lpSubKey, bool tree)
{
    Location target;
    if (const LSTATUS status = targetOf(hKey, &target))
        return status;
    const QStringList sub = splitSubKey(lpSubKey);
    if (sub.isEmpty() && !tree)
        return ERROR_INVALID_PARAMETER; // deleting a key needs its parent
    Location doomed = target;
    doomed.path += sub;
    if (writeDenied(doomed))
        return ERROR_ACCESS_DENIED;
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    withHive(doomed.hive, Access::Write, [&](Node &rootNode) {
        Node *node = find(rootNode, doomed.path);
        if (!node)
            return;
        if (sub.isEmpty()) {
            // RegDeleteTreeW without a sub-key empties the key and keeps it.
            node->children.clear();
            node->values.clear();
            status = ERROR_SUCCESS;
            return;
        }
        // A plain delete refuses a key that has sub-keys; values do not prevent it.
        if (!tree && !node->children.empty()) {
            status = ERROR_ACCESS_DENIED;
            return;
        }
        // The parent is found by path. `sub` is not empty here, so there is a last part to take,
        // and the parent must exist because the node was just found beneath it.
        QStringList parentPath = doomed.path;
        const QString last = parentPath.takeLast();
        Node *parent = find(rootNode, parentPath);
        deleteNode(*parent, last);
        parent->lastWrite = QDateTime::currentMSecsSinceEpoch();
        status = ERROR_SUCCESS;
    });
    if (status == ERROR_SUCCESS) {
        Location parent = doomed;
        // Deleting a key is a change of its parent's list of names. An emptied key is its own
        // "parent" here.
        if (!sub.isEmpty())
            parent.path.removeLast();
        noteChange(parent, true);
        // Emptying removes sub-keys and values, so watches that filter on values need a second
        // notice.
        if (sub.isEmpty())
            noteChange(parent, false);
    }
    return status;
}
} // namespace

LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    KR_STANDIN_FAULT_CODE("RegDeleteKeyW");
    return deleteKey(hKey, lpSubKey, false);
}

LSTATUS WINAPI RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM, DWORD)
{
    KR_STANDIN_FAULT_CODE("RegDeleteKeyExW");
    return deleteKey(hKey, lpSubKey, false);
}

LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey)
{
    KR_STANDIN_FAULT_CODE("RegDeleteTreeW");
    return deleteKey(hKey, lpSubKey, true);
}

// A watch fires once and is then dropped, so a caller that wants further changes must call again.
LSTATUS WINAPI RegNotifyChangeKeyValue(HKEY hKey, BOOL bWatchSubtree, DWORD dwNotifyFilter, HANDLE hEvent,
                                       BOOL fAsynchronous)
{
    KR_STANDIN_FAULT_CODE("RegNotifyChangeKeyValue");
    Location target;
    if (const LSTATUS status = targetOf(hKey, &target))
        return status;
    // A watch on the HKCR root itself is placed on the machine's classes, even if resolve() chose
    // the user's.
    if (isPredefined(hKey) && target.hive == QLatin1String("HKCR"))
        target = classesIn(QStringLiteral("HKLM"), {});
    std::shared_ptr<EventObject> event;
    if (fAsynchronous) {
        event = lookupHandleAs<EventObject>(hEvent);
        if (!event)
            return ERROR_INVALID_HANDLE;
    } else {
        // A private event for this call; the local pointer keeps it alive during the wait below.
        event = std::make_shared<EventObject>(true, false);
    }
    // The watch can outlive the event. Holding it weakly lets the event go away, and firing then
    // does nothing.
    std::weak_ptr<EventObject> weak = event;
    const WatchId id = addWatch(target, bWatchSubtree != FALSE, dwNotifyFilter, [weak] {
        if (auto e = weak.lock())
            e->set();
    });
    // Remembered with the handle so that RegCloseKey() can signal it. The search may fail if
    // another thread closed the handle in the meantime.
    if (!isPredefined(hKey)) {
        std::lock_guard<std::mutex> lock(g_keyMutex);
        const auto it = g_keys->find(reinterpret_cast<uintptr_t>(hKey));
        if (it != g_keys->end())
            it->second.watches.push_back(id);
    }
    // Waits with none of this function's locks held, since the change or the RegCloseKey() that
    // ends the wait needs them.
    if (!fAsynchronous)
        event->waitFor(INFINITE);
    return ERROR_SUCCESS;
}

// Has nothing to write: withHive() saves at the end of a write, or the open batch does so when it
// ends. Only the handle is checked.
LSTATUS WINAPI RegFlushKey(HKEY hKey)
{
    Location location;
    return baseOf(hKey, &location) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
