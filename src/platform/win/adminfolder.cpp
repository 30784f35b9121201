// Folders only the system and the administrators can write: created with an explicit security
// descriptor, and read back through an open handle of the folder itself.
#include "platform/adminfolder.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <QDir>
#include <QRandomGenerator>

#include <string>

#include "platform/adminfoldersecurity.h"
#include "platform/extendedlengthpath.h"
#include "platform/reparsepoint.h"
#include "platform/winhandle.h"

namespace kelvoranth::platform {

struct FolderHold::Held {
    UniqueHandle handle;
};

namespace {

// Memory the security calls hand out, freed with LocalFree on every way out.
class LocalMemory
{
public:
    LocalMemory() = default;
    ~LocalMemory()
    {
        if (m_memory)
            LocalFree(m_memory);
    }
    LocalMemory(const LocalMemory &) = delete;
    LocalMemory &operator=(const LocalMemory &) = delete;
    template <typename T> T *as() const { return static_cast<T *>(m_memory); }
    template <typename T> T **out() { return reinterpret_cast<T **>(&m_memory); }

private:
    void *m_memory = nullptr;
};

QString randomName(const QString &prefix)
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return prefix + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), int(sizeof words)).toHex());
}

QString lastErrorText(const QString &path, DWORD error)
{
    return QStringLiteral("%1 (lastError=%2)").arg(QDir::toNativeSeparators(path)).arg(error);
}

// The folder itself: "CreateFileW function" (Win32 documentation) opens a directory only with
// FILE_FLAG_BACKUP_SEMANTICS, and with FILE_FLAG_OPEN_REPARSE_POINT a symbolic link or junction
// is opened as itself rather than followed, so it is seen and refused. Opened to list it and
// to read its attributes and security, sharing reading and writing but not deletion: while the
// handle is open, nobody can open the folder for delete access, which renaming and removing
// need. The listing right is what makes the hold count: the share modes of an open are only
// weighed against opens that read, write or delete ("IoCheckShareAccess routine", "Sharing
// and access": an open for attributes and security alone blocks nobody).
UniqueHandle openFolder(const QString &path)
{
    const std::wstring wide = extendedLengthPath(QDir::toNativeSeparators(QDir::cleanPath(path))).toStdWString();
    return UniqueHandle(CreateFileW(wide.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Empty when the open object is a plain folder.
QString kindProblem(HANDLE folder)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(folder, &information))
        return QStringLiteral("无法读取属性 (lastError=%1)").arg(GetLastError());
    if (isLinkEntry(folder, information.dwFileAttributes))
        return QStringLiteral("是符号链接或重解析点");
    if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return QStringLiteral("不是文件夹");
    return QString();
}

} // namespace

QString createAdminFolder(const QString &base, const QString &prefix, QString *problem)
{
    auto fail = [problem](const QString &text) {
        if (problem)
            *problem = text;
        return QString();
    };
    const std::wstring sddl = adminFolderSecurityDescriptor().toStdWString();
    LocalMemory descriptor;
    // "ConvertStringSecurityDescriptorToSecurityDescriptorW function" (Win32 documentation):
    // the descriptor is freed with LocalFree.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, descriptor.out<void>(),
                                                              nullptr))
        return fail(lastErrorText(base, GetLastError()));
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor.as<void>();
    attributes.bInheritHandle = FALSE;

    // "CreateDirectoryW function" (Win32 documentation): the descriptor given is the new
    // folder's own from the start; setting the owner to Administrators needs an elevated
    // token (whose Administrators group may own objects). A name that exists in any form
    // fails with ERROR_ALREADY_EXISTS and is never opened or followed.
    const std::wstring wideBase = extendedLengthPath(QDir::toNativeSeparators(QDir::cleanPath(base))).toStdWString();
    if (!CreateDirectoryW(wideBase.c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS)
        return fail(lastErrorText(base, GetLastError()));
    {
        const UniqueHandle held = openFolder(base);
        if (!held)
            return fail(lastErrorText(base, GetLastError()));
        const QString kind = kindProblem(held.get());
        if (!kind.isEmpty())
            return fail(QDir::toNativeSeparators(base) + QLatin1Char(' ') + kind);
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString folder = QDir(base).filePath(randomName(prefix));
        const std::wstring wide = extendedLengthPath(QDir::toNativeSeparators(QDir::cleanPath(folder))).toStdWString();
        if (CreateDirectoryW(wide.c_str(), &attributes))
            return QDir::fromNativeSeparators(folder);
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return fail(lastErrorText(folder, GetLastError()));
    }
    return fail(lastErrorText(base, ERROR_ALREADY_EXISTS));
}

namespace {

// The owner and access list of the open folder in the string format; empty, with what went
// wrong in *problem, when they cannot be read.
QString securityText(HANDLE folder, QString *problem)
{
    // "GetSecurityInfo function" (Win32 documentation): read through the handle, so it is the
    // descriptor of the object checked by the caller, and the descriptor returned is freed
    // with LocalFree. Wine keeps no descriptor on files and answers one made from the Unix
    // owner and mode.
    LocalMemory descriptor;
    const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    const DWORD read =
        GetSecurityInfo(folder, SE_FILE_OBJECT, wanted, nullptr, nullptr, nullptr, nullptr, descriptor.out<void>());
    if (read != ERROR_SUCCESS) {
        *problem = QStringLiteral("无法读取权限 (lastError=%1)").arg(read);
        return QString();
    }
    // "ConvertSecurityDescriptorToStringSecurityDescriptorW function" (Win32 documentation).
    LocalMemory text;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.as<void>(), SDDL_REVISION_1, wanted,
                                                              text.out<WCHAR>(), nullptr)) {
        *problem = QStringLiteral("无法读取权限 (lastError=%1)").arg(GetLastError());
        return QString();
    }
    return QString::fromWCharArray(text.as<WCHAR>());
}

} // namespace

QString adminFolderProblem(const QString &path)
{
    const UniqueHandle folder = openFolder(path);
    if (!folder)
        return QStringLiteral("无法打开 (lastError=%1)").arg(GetLastError());
    const QString kind = kindProblem(folder.get());
    if (!kind.isEmpty())
        return kind;
    // Under Wine the owner read back is the user, so there this check refuses.
    QString problem;
    const QString sddl = securityText(folder.get(), &problem);
    return sddl.isEmpty() ? problem : adminFolderDescriptorProblem(sddl);
}

QString folderWriter(const QString &path)
{
    const UniqueHandle folder = openFolder(path);
    if (!folder)
        return QStringLiteral("无法打开 (lastError=%1)").arg(GetLastError());
    const QString kind = kindProblem(folder.get());
    if (!kind.isEmpty())
        return kind;
    QString problem;
    const QString sddl = securityText(folder.get(), &problem);
    return sddl.isEmpty() ? problem : nonAdministratorWriter(sddl);
}

QString entryChanger(const QString &path, PathUse use, PathStep step)
{
    // Reading the owner, the permissions and the attributes takes no part in sharing ("Creating
    // and Opening Files"), so a file another program holds is read all the same. Any length: the
    // steps of what is deleted at the next start reach past MAX_PATH.
    const std::wstring wide = extendedLengthPath(QDir::toNativeSeparators(QDir::cleanPath(path))).toStdWString();
    const UniqueHandle entry(CreateFileW(wide.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!entry)
        return QStringLiteral("无法打开 (lastError=%1)").arg(GetLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(entry.get(), &information))
        return QStringLiteral("无法读取属性 (lastError=%1)").arg(GetLastError());
    if (isLinkEntry(entry.get(), information.dwFileAttributes))
        return QStringLiteral("是符号链接或重解析点");
    QString problem;
    const QString sddl = securityText(entry.get(), &problem);
    return sddl.isEmpty()
               ? problem
               : descriptorChanger(sddl, use, step, (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
}

QStringList fileNamesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

QString entryRemover(const QString &path)
{
    return entryChanger(path, PathUse::DeleteAtRestart, PathStep::Item);
}

FolderHold::FolderHold() = default;
FolderHold::~FolderHold() = default;

bool FolderHold::hold(const QString &path, quint32 *error)
{
    release();
    auto held = std::make_unique<Held>();
    held->handle = openFolder(path);
    const DWORD code = held->handle ? ERROR_SUCCESS : GetLastError();
    if (error)
        *error = code;
    if (!held->handle)
        return false;
    m_held = std::move(held);
    return true;
}

void FolderHold::release()
{
    m_held.reset();
}

bool FolderHold::isHeld() const
{
    return m_held && m_held->handle;
}

} // namespace kelvoranth::platform
