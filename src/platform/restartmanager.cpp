#include "platform/restartmanager.h"

#include <windows.h>

#include <restartmanager.h>

#include <QDir>

#include <string>
#include <vector>

#include "platform/extendedlengthpath.h"
#include "platform/fileidentity.h"
#include "platform/folderlisting.h"
#include "platform/processidentity.h"
#include "platform/winhandle.h"

namespace kelvoranth::platform::win {

namespace {

constexpr DWORD kInvalidHandle = ERROR_INVALID_HANDLE;
constexpr UINT kFirstListSize = 64;

// What `name` opens, spelled as it is given: a plain path as the system normalises it first, the
// "\\?\" form exactly. Invalid where it opens nothing, or a device.
FileIdentity identityOpened(const std::wstring &name)
{
    FileIdentity identity;
    const UniqueHandle file(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (file && GetFileInformationByHandle(file.get(), &information)) {
        identity.volume = information.dwVolumeSerialNumber;
        identity.index = (quint64(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
        identity.valid = true;
    }
    return identity;
}

// The plain form of the short (8.3) path of `exact` ("GetShortPathNameW function": it takes the
// "\\?\" form; a name without a short one, as on a volume where 8.3 names are off, stays long in
// what it answers); empty where the system gives none.
QString shortPlainName(const std::wstring &exact)
{
    std::vector<WCHAR> buffer(exact.size() + 1);
    DWORD length = GetShortPathNameW(exact.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetShortPathNameW(exact.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    if (length == 0 || length >= buffer.size())
        return QString();
    return QDir::toNativeSeparators(fromSystemForm(QString::fromWCharArray(buffer.data(), static_cast<int>(length))));
}

// The name the Restart Manager is given for the file `path`: "RmRegisterResources function" takes
// full file names and speaks of no other form, and a plain name is normalised by the system first
// ("File path formats on Windows systems"): "a." reaches "a", "b " reaches "b", "nul" the null
// device. So the plain name where it reaches the very file the exact ("\\?\") name reaches, else
// its short name where that does; none where neither does (*unnamed then) or the file is gone:
// the holders of another file are never named as this one's.
QString nameReaching(const QString &path, bool *unnamed)
{
    *unnamed = false;
    const QString plain = QDir::toNativeSeparators(path);
    const std::wstring exactName = extendedLengthPath(plain).toStdWString();
    const FileIdentity exact = identityOpened(exactName);
    if (!exact.valid)
        return QString();
    if (identityOpened(plain.toStdWString()) == exact)
        return plain;
    const QString shortName = shortPlainName(exactName);
    if (!shortName.isEmpty() && shortName != plain && identityOpened(shortName.toStdWString()) == exact)
        return shortName;
    *unnamed = true;
    return QString();
}

struct Collected {
    QStringList names;   // as the Restart Manager is given them
    QStringList unnamed; // native paths of the files no name given to it reaches
};

// The files named by `paths`, each folder's by the program's own listing, which keeps every name
// as it is spelled; links to folders inside are not walked into.
Collected collectFiles(const QStringList &paths)
{
    Collected collected;
    QStringList &files = collected.names;
    const auto add = [&collected](const QString &path) {
        bool unnamed = false;
        const QString name = nameReaching(path, &unnamed);
        if (!name.isEmpty())
            collected.names.append(name);
        else if (unnamed)
            collected.unnamed.append(QDir::toNativeSeparators(path));
    };
    for (const QString &given : paths) {
        if (files.size() >= RestartManager::kMaxFiles)
            break;
        // Made absolute by its text alone: QFileInfo would have the system normalise it.
        const QString path = cleanPathKeepingShare(QDir::current().absoluteFilePath(QDir::fromNativeSeparators(given)));
        const std::wstring exact = extendedLengthPath(QDir::toNativeSeparators(path)).toStdWString();
        const DWORD attributes = GetFileAttributesW(exact.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            continue;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            add(path);
            continue;
        }
        QStringList folders{path};
        while (!folders.isEmpty() && files.size() < RestartManager::kMaxFiles) {
            const QString folder = folders.takeFirst();
            listFolder(folder, [&](FolderEntry &entry) {
                const QString inside = folder + QLatin1Char('/') + entry.name;
                if (entry.kind == FolderEntry::Kind::Folder)
                    folders.append(inside);
                else if (entry.kind == FolderEntry::Kind::File)
                    add(inside);
                return files.size() < RestartManager::kMaxFiles;
            });
        }
    }
    return collected;
}

bool terminateRefused(DWORD pid)
{
    return !UniqueHandle(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
}

// This program itself, named by its PID and its start time. Its own handles on what it asks about
// (the unlocker asks while it holds the file) make the Restart Manager list it too ("RM_REBOOT_REASON
// enumeration": RmRebootReasonDetectedSelf); it is never one of the holders to show or to close.
bool isThisProcess(const RM_UNIQUE_PROCESS &process)
{
    static const quint64 ownStart = startTimeOfProcess(GetCurrentProcess());
    const quint64 start =
        (static_cast<quint64>(process.ProcessStartTime.dwHighDateTime) << 32) | process.ProcessStartTime.dwLowDateTime;
    return process.dwProcessId == GetCurrentProcessId() && (ownStart == 0 || start == ownStart);
}

QString fixedText(const WCHAR *text, int capacity)
{
    int length = 0;
    while (length < capacity && text[length] != L'\0')
        ++length;
    return QString::fromWCharArray(text, length);
}

} // namespace

RestartManager::RestartManager()
{
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    DWORD handle = 0;
    const DWORD result = RmStartSession(&handle, 0, key);
    if (result == ERROR_SUCCESS) {
        m_handle = handle;
        m_open = true;
    } else {
        m_lastError = result;
    }
}

RestartManager::~RestartManager()
{
    if (m_open)
        RmEndSession(m_handle);
}

std::optional<QList<RmProcessInfo>> RestartManager::query(const QStringList &paths)
{
    if (!m_open) {
        m_lastError = kInvalidHandle;
        return std::nullopt;
    }
    m_unaskedFiles.clear();
    if (paths.isEmpty())
        return QList<RmProcessInfo>();

    const Collected collected = collectFiles(paths);
    m_unaskedFiles = collected.unnamed;
    const QStringList &files = collected.names;
    if (files.isEmpty()) {
        m_lastError = ERROR_SUCCESS;
        return QList<RmProcessInfo>();
    }

    std::vector<std::wstring> names;
    names.reserve(static_cast<size_t>(files.size()));
    for (const QString &file : files)
        names.push_back(file.toStdWString());
    std::vector<LPCWSTR> pointers;
    pointers.reserve(names.size());
    for (const std::wstring &name : names)
        pointers.push_back(name.c_str());
    const DWORD result =
        RmRegisterResources(m_handle, static_cast<UINT>(pointers.size()), pointers.data(), 0, nullptr, 0, nullptr);
    if (result != ERROR_SUCCESS) {
        m_lastError = result;
        return std::nullopt;
    }
    return list();
}

bool RestartManager::registerProcesses(const QList<RmProcessInfo> &processes)
{
    if (!m_open) {
        m_lastError = kInvalidHandle;
        return false;
    }
    std::vector<RM_UNIQUE_PROCESS> entries;
    entries.reserve(static_cast<size_t>(processes.size()));
    for (const RmProcessInfo &process : processes) {
        RM_UNIQUE_PROCESS entry{};
        entry.dwProcessId = process.pid;
        entry.ProcessStartTime.dwLowDateTime = static_cast<DWORD>(process.startTime & 0xFFFFFFFFu);
        entry.ProcessStartTime.dwHighDateTime = static_cast<DWORD>(process.startTime >> 32);
        entries.push_back(entry);
    }
    m_lastError =
        RmRegisterResources(m_handle, 0, nullptr, static_cast<UINT>(entries.size()), entries.data(), 0, nullptr);
    return m_lastError == ERROR_SUCCESS;
}

std::optional<QList<RmProcessInfo>> RestartManager::list()
{
    if (!m_open) {
        m_lastError = kInvalidHandle;
        return std::nullopt;
    }
    UINT needed = 0;
    UINT count = kFirstListSize;
    DWORD rebootReasons = RmRebootReasonNone;
    std::vector<RM_PROCESS_INFO> entries(count, RM_PROCESS_INFO{});
    DWORD result = RmGetList(m_handle, &needed, &count, entries.data(), &rebootReasons);
    if (result == ERROR_MORE_DATA) {
        // The holders changed since the first call; one retry with the size it reported.
        count = needed;
        entries.assign(count, RM_PROCESS_INFO{});
        result = RmGetList(m_handle, &needed, &count, entries.data(), &rebootReasons);
    }
    if (result != ERROR_SUCCESS) {
        m_lastError = result;
        return std::nullopt;
    }

    QList<RmProcessInfo> processes;
    processes.reserve(static_cast<int>(count));
    for (UINT i = 0; i < count && i < entries.size(); ++i) {
        const RM_PROCESS_INFO &entry = entries[i];
        if (isThisProcess(entry.Process))
            continue;
        RmProcessInfo info;
        info.pid = entry.Process.dwProcessId;
        info.appName = fixedText(entry.strAppName, CCH_RM_MAX_APP_NAME + 1);
        info.serviceShortName = fixedText(entry.strServiceShortName, CCH_RM_MAX_SVC_NAME + 1);
        info.imagePath = imagePathOfPid(info.pid);
        info.needsAdmin = terminateRefused(info.pid);
        info.startTime = (static_cast<quint64>(entry.Process.ProcessStartTime.dwHighDateTime) << 32) |
                         entry.Process.ProcessStartTime.dwLowDateTime;
        info.appStatus = entry.AppStatus;
        processes.append(info);
    }
    m_lastError = ERROR_SUCCESS;
    return processes;
}

bool RestartManager::shutdownProcesses(bool force)
{
    if (!m_open) {
        m_lastError = kInvalidHandle;
        return false;
    }
    m_lastError = RmShutdown(m_handle, force ? static_cast<ULONG>(RmForceShutdown) : 0UL, nullptr);
    return m_lastError == ERROR_SUCCESS;
}

bool RestartManager::restartProcesses()
{
    if (!m_open) {
        m_lastError = kInvalidHandle;
        return false;
    }
    m_lastError = RmRestart(m_handle, 0, nullptr);
    return m_lastError == ERROR_SUCCESS;
}

} // namespace kelvoranth::platform::win
