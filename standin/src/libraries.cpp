// Run-time loaded libraries, COM apartments and System Restore.
// State of System Restore: "<root>/restore.json" {"mode": "" | "disabled" | "fail" |
// "missing-library" | "missing-function", "code": <status for "fail">, "nextSequence": n,
// "delayMs": how long the opening call takes}.
#include <windows.h>

#include <mscat.h>
#include <objbase.h>
#include <srrestoreptapi.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThread>

#include <cstring>
#include <mutex>
#include <sys/file.h>

#include "cmdline.h"
#include "handles.h"
#include "kr_standin.h"

namespace {

class ModuleObject : public krstandin::KernelObject
{
public:
    explicit ModuleObject(QString name) : name(std::move(name)) {}
    const QString name;
};

QString restoreFile()
{
    return krstandin::root() + QStringLiteral("/restore.json");
}

QJsonObject restoreState()
{
    QFile file(restoreFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

thread_local int t_comDepth = 0;
// The apartment the thread joined with its first successful CoInitializeEx.
thread_local bool t_singleThreaded = false;

} // namespace

namespace {

// The process's library search, as SetDefaultDllDirectories and SetDllDirectoryW leave it.
struct LibrarySearch {
    std::mutex mutex;
    DWORD defaultFlags = 0; // 0: the standard search
    bool directorySet = false;
    QString directory; // host path; empty: none (and no current folder)
};

LibrarySearch &librarySearch()
{
    // Made once and never destroyed (see lasting.h).
    static auto *search = new LibrarySearch;
    return *search;
}

constexpr DWORD kSearchFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                               LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                               LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

QString programFolder()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
}

QString systemFolder()
{
    return krstandin::driveC() + QStringLiteral("/Windows/System32");
}

// The folders a library named without a folder is looked for in, in order ("Dynamic-link library
// search order"; "SetDefaultDllDirectories function"; "LoadLibraryExW function"). Search flags of
// the load replace the process's; without either, the standard search of a desktop program with
// safe search on: the program's folder, the SetDllDirectoryW folder, the system folders, the
// current folder unless SetDllDirectoryW was called, then PATH (in this host's list form, as the
// stand-in's other path variables are).
QStringList searchFolders(DWORD loadFlags)
{
    LibrarySearch &search = librarySearch();
    std::lock_guard<std::mutex> lock(search.mutex);
    DWORD flags = loadFlags & kSearchFlags;
    if (!flags)
        flags = search.defaultFlags;
    const QString userFolder = search.directorySet ? search.directory : QString();
    QStringList folders;
    if (flags) {
        if (flags & LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)
            flags |= LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32;
        if (flags & LOAD_LIBRARY_SEARCH_APPLICATION_DIR)
            folders.append(programFolder());
        if ((flags & LOAD_LIBRARY_SEARCH_USER_DIRS) && !userFolder.isEmpty())
            folders.append(userFolder);
        if (flags & LOAD_LIBRARY_SEARCH_SYSTEM32)
            folders.append(systemFolder());
        return folders;
    }
    folders.append(programFolder());
    if (!userFolder.isEmpty())
        folders.append(userFolder);
    folders << systemFolder() << krstandin::driveC() + QStringLiteral("/Windows/System")
            << krstandin::driveC() + QStringLiteral("/Windows");
    if (!search.directorySet)
        folders.append(QDir::currentPath());
    for (const QString &entry : qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts))
        folders.append(entry);
    return folders;
}

// The file `name` in `folder`, its letters compared without case as Windows does.
QString fileIn(const QString &folder, const QString &name)
{
    const QString exact = QDir(folder).filePath(name);
    if (QFileInfo(exact).isFile())
        return exact;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().compare(name, Qt::CaseInsensitive) == 0)
            return it.filePath();
    }
    return QString();
}

bool namesFolder(const QString &name)
{
    return name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char('/'));
}

HMODULE moduleFor(const QString &name)
{
    return static_cast<HMODULE>(krstandin::insertHandle(std::make_shared<ModuleObject>(name)));
}

// The module loaded for `name`, and where it was found. System Restore's library is the one
// system library the simulated System32 holds; any other library is a file the search finds.
HMODULE loadLibrary(const QString &name, DWORD flags, QString *found)
{
    if (namesFolder(name)) {
        const QString host = krstandin::cmdline::existingHostPath(name);
        if (host.isEmpty() || !QFileInfo(host).isFile())
            return krstandin::failWith<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
        *found = host;
        return moduleFor(QFileInfo(host).fileName().toLower());
    }
    // "LoadLibraryW function": a name without an extension gets ".dll"; a trailing dot means none.
    QString file = name;
    if (file.endsWith(QLatin1Char('.')))
        file.chop(1);
    else if (!file.contains(QLatin1Char('.')))
        file += QStringLiteral(".dll");
    const QString system = systemFolder();
    for (const QString &folder : searchFolders(flags)) {
        if (folder == system && file == QLatin1String("srclient.dll")) {
            if (restoreState().value(QStringLiteral("mode")).toString() == QLatin1String("missing-library"))
                continue;
            *found = QDir(folder).filePath(file);
            return moduleFor(file);
        }
        const QString path = fileIn(folder, file);
        if (!path.isEmpty()) {
            *found = path;
            return moduleFor(file);
        }
    }
    return krstandin::failWith<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
}

} // namespace

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName)
{
    KR_STANDIN_FAULT("LoadLibraryW", nullptr);
    const QString name = QString::fromWCharArray(lpLibFileName).toLower();
    QString found;
    const HMODULE module = loadLibrary(name, 0, &found);
    krstandin::recordCall(QStringLiteral("LoadLibraryW"),
                          {{QStringLiteral("name"), name}, {QStringLiteral("found"), found}});
    return module;
}

HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags)
{
    KR_STANDIN_FAULT("LoadLibraryExW", nullptr);
    const QString name = QString::fromWCharArray(lpLibFileName).toLower();
    QString found;
    const HMODULE module =
        hFile ? krstandin::failWith<HMODULE>(ERROR_INVALID_PARAMETER, nullptr) : loadLibrary(name, dwFlags, &found);
    krstandin::recordCall(QStringLiteral("LoadLibraryExW"), {{QStringLiteral("name"), name},
                                                             {QStringLiteral("flags"), static_cast<qint64>(dwFlags)},
                                                             {QStringLiteral("found"), found}});
    return module;
}

// "SetDefaultDllDirectories function": any combination of the search flags, and nothing else.
BOOL WINAPI SetDefaultDllDirectories(DWORD DirectoryFlags)
{
    KR_STANDIN_FAULT("SetDefaultDllDirectories", FALSE);
    krstandin::recordCall(QStringLiteral("SetDefaultDllDirectories"),
                          {{QStringLiteral("flags"), static_cast<qint64>(DirectoryFlags)}});
    if (!DirectoryFlags || (DirectoryFlags & ~kSearchFlags))
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    LibrarySearch &search = librarySearch();
    std::lock_guard<std::mutex> lock(search.mutex);
    search.defaultFlags = DirectoryFlags;
    return TRUE;
}

// "SetDllDirectoryW function": a folder is searched after the program's; an empty string names
// none and takes the current folder out; null restores the standard search.
BOOL WINAPI SetDllDirectoryW(LPCWSTR lpPathName)
{
    KR_STANDIN_FAULT("SetDllDirectoryW", FALSE);
    const QString path = lpPathName ? QString::fromWCharArray(lpPathName) : QString();
    krstandin::recordCall(QStringLiteral("SetDllDirectoryW"),
                          {{QStringLiteral("path"), path}, {QStringLiteral("null"), lpPathName == nullptr}});
    QString host = path;
    if (!path.isEmpty() && !path.startsWith(QLatin1Char('/')))
        host = krstandin::cmdline::existingHostPath(path);
    LibrarySearch &search = librarySearch();
    std::lock_guard<std::mutex> lock(search.mutex);
    search.directorySet = lpPathName != nullptr;
    search.directory = host;
    return TRUE;
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName)
{
    // The system libraries the program links against are loaded with it.
    const QString name = lpModuleName ? QString::fromWCharArray(lpModuleName).toLower() : QString();
    if (name == QLatin1String("kernel32.dll")) {
        static const HMODULE kernel32 = static_cast<HMODULE>(
            krstandin::insertHandle(std::make_shared<ModuleObject>(QStringLiteral("kernel32.dll"))));
        return kernel32;
    }
    if (name != QLatin1String("wintrust.dll"))
        return krstandin::failWith<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
    static const HMODULE wintrust =
        static_cast<HMODULE>(krstandin::insertHandle(std::make_shared<ModuleObject>(QStringLiteral("wintrust.dll"))));
    return wintrust;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    auto module = krstandin::lookupHandleAs<ModuleObject>(hModule);
    if (!module)
        return krstandin::failWith<FARPROC>(ERROR_INVALID_HANDLE, nullptr);
    if (module->name == QLatin1String("wintrust.dll") && lpProcName) {
        if (std::strcmp(lpProcName, "CryptCATAdminCalcHashFromFileHandle2") == 0)
            return reinterpret_cast<FARPROC>(reinterpret_cast<void *>(&CryptCATAdminCalcHashFromFileHandle2));
        if (std::strcmp(lpProcName, "CryptCATAdminAcquireContext2") == 0)
            return reinterpret_cast<FARPROC>(reinterpret_cast<void *>(&CryptCATAdminAcquireContext2));
    }
    if (module->name == QLatin1String("kernel32.dll") && lpProcName &&
        std::strcmp(lpProcName, "IsProcessCritical") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void *>(&IsProcessCritical));
    if (module->name == QLatin1String("srclient.dll") && lpProcName &&
        std::strcmp(lpProcName, "SRSetRestorePointW") == 0 &&
        restoreState().value(QStringLiteral("mode")).toString() != QLatin1String("missing-function"))
        return reinterpret_cast<FARPROC>(reinterpret_cast<void *>(&SRSetRestorePointW));
    return krstandin::failWith<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule)
{
    if (!krstandin::lookupHandleAs<ModuleObject>(hLibModule))
        return krstandin::failWith(ERROR_INVALID_HANDLE, FALSE);
    krstandin::removeHandle(hLibModule);
    krstandin::recordCall(QStringLiteral("FreeLibrary"), {});
    return TRUE;
}

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD dwCoInit)
{
    DWORD fault = 0;
    if (krstandin::takeFault("CoInitializeEx", &fault))
        return static_cast<HRESULT>(fault);
    const bool singleThreaded = (dwCoInit & COINIT_APARTMENTTHREADED) != 0;
    if (t_comDepth == 0) {
        t_singleThreaded = singleThreaded;
        ++t_comDepth;
        return S_OK;
    }
    // A thread stays in the apartment it joined first; asking for the other kind fails and
    // must not be balanced.
    if (singleThreaded != t_singleThreaded)
        return RPC_E_CHANGED_MODE;
    ++t_comDepth;
    return S_FALSE;
}

HRESULT WINAPI CoGetApartmentType(APTTYPE *pAptType, APTTYPEQUALIFIER *pAptQualifier)
{
    if (!pAptType || !pAptQualifier)
        return E_INVALIDARG;
    *pAptQualifier = APTTYPEQUALIFIER_NONE;
    if (t_comDepth == 0) {
        *pAptType = APTTYPE_CURRENT;
        return CO_E_NOTINITIALIZED;
    }
    *pAptType = t_singleThreaded ? APTTYPE_STA : APTTYPE_MTA;
    return S_OK;
}

void WINAPI CoUninitialize(void)
{
    if (t_comDepth > 0)
        --t_comDepth;
    krstandin::recordCall(QStringLiteral("CoUninitialize"), {{QStringLiteral("depth"), t_comDepth}});
}

BOOL WINAPI SRSetRestorePointW(PRESTOREPOINTINFOW pRestorePtSpec, PSTATEMGRSTATUS pSMgrStatus)
{
    if (!pRestorePtSpec || !pSMgrStatus)
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    const size_t length = wcsnlen(pRestorePtSpec->szDescription, MAX_DESC_W);
    krstandin::recordCall(QStringLiteral("SRSetRestorePointW"),
                          {{QStringLiteral("eventType"), static_cast<qint64>(pRestorePtSpec->dwEventType)},
                           {QStringLiteral("type"), static_cast<qint64>(pRestorePtSpec->dwRestorePtType)},
                           {QStringLiteral("sequence"), static_cast<qint64>(pRestorePtSpec->llSequenceNumber)},
                           {QStringLiteral("terminated"), length < MAX_DESC_W},
                           {QStringLiteral("description"),
                            QString::fromWCharArray(pRestorePtSpec->szDescription, static_cast<int>(length))}});
    // System Restore takes its time (tens of seconds on a real machine) before it answers.
    if (pRestorePtSpec->dwEventType == BEGIN_SYSTEM_CHANGE) {
        const int delayMs = restoreState().value(QStringLiteral("delayMs")).toInt();
        if (delayMs > 0)
            QThread::msleep(static_cast<unsigned long>(delayMs));
    }
    QFile lock(restoreFile() + QStringLiteral(".lock"));
    lock.open(QIODevice::WriteOnly | QIODevice::Append);
    ::flock(lock.handle(), LOCK_EX);
    QJsonObject state = restoreState();
    const QString mode = state.value(QStringLiteral("mode")).toString();
    BOOL result = TRUE;
    if (mode == QLatin1String("disabled")) {
        pSMgrStatus->nStatus = ERROR_SERVICE_DISABLED;
        pSMgrStatus->llSequenceNumber = 0;
        result = FALSE;
    } else if (mode == QLatin1String("fail")) {
        pSMgrStatus->nStatus = static_cast<DWORD>(state.value(QStringLiteral("code")).toInt(ERROR_TIMEOUT));
        pSMgrStatus->llSequenceNumber = 0;
        result = FALSE;
    } else if (pRestorePtSpec->dwEventType == BEGIN_SYSTEM_CHANGE) {
        const qint64 sequence = state.value(QStringLiteral("nextSequence")).toInteger(1);
        state.insert(QStringLiteral("nextSequence"), sequence + 1);
        QSaveFile out(restoreFile());
        if (out.open(QIODevice::WriteOnly)) {
            out.write(QJsonDocument(state).toJson());
            out.commit();
        }
        pSMgrStatus->nStatus = ERROR_SUCCESS;
        pSMgrStatus->llSequenceNumber = sequence;
    } else {
        pSMgrStatus->nStatus = ERROR_SUCCESS;
        pSMgrStatus->llSequenceNumber = pRestorePtSpec->llSequenceNumber;
    }
    ::flock(lock.handle(), LOCK_UN);
    return result;
}
