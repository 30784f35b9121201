#include "platform/folderlisting.h"

#include <windows.h>

#include <QDir>
#include <QFileInfo>

#include <string>

#include "platform/extendedlengthpath.h"
#include "platform/reparsepoint.h"
#include "platform/winhandle.h"

namespace kelvoranth::platform {

namespace {

// The search pattern for every entry of a folder; paths past MAX_PATH need the
// extended-length prefix for the wide API.
std::wstring searchPattern(const QString &folder)
{
    QString native = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    if (!native.endsWith(QLatin1Char('\\')))
        native += QLatin1Char('\\');
    return (extendedLengthPath(native) + QLatin1Char('*')).toStdWString();
}

// Folder searches: a HANDLE, but closed by a call of its own.
struct FindHandleTraits {
    using Type = HANDLE;
    static Type none() { return INVALID_HANDLE_VALUE; }
    static bool isValid(Type handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static void close(Type handle) { FindClose(handle); }
};

qint64 msecsSinceEpoch(const FILETIME &time)
{
    // FILETIME counts 100 ns intervals from 1601-01-01 (UTC).
    constexpr qint64 kEpochOffset = 116444736000000000LL;
    const qint64 ticks = (static_cast<qint64>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (ticks - kEpochOffset) / 10000;
}

} // namespace

bool listFolder(const QString &folder, const std::function<bool(FolderEntry &)> &onEntry)
{
    // The listing itself carries size, time and attributes, so no entry costs a call of
    // its own, except links, whose size is their target's.
    WIN32_FIND_DATAW data{};
    const std::wstring pattern = searchPattern(folder);
    const UniqueWinHandle<FindHandleTraits> find(FindFirstFileExW(
        pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find)
        return false;
    FolderEntry entry;
    do {
        const wchar_t *name = data.cFileName;
        if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0')))
            continue;
        entry = FolderEntry();
        entry.name = QString::fromWCharArray(name);
        // "WIN32_FIND_DATAW structure": dwReserved0 is the reparse tag when the attributes say
        // the entry is a reparse point. Only a tag that names another entry is a link; a synced
        // folder's placeholders and compressed files are what they are (see reparsepoint.h).
        const bool link =
            (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(static_cast<quint32>(data.dwReserved0));
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Links and junctions to folders are never walked into.
            entry.kind = link ? FolderEntry::Kind::LinkedFolder : FolderEntry::Kind::Folder;
        } else if (link) {
            entry.link = true;
            const QFileInfo info(folder + QLatin1Char('/') + entry.name);
            entry.size = info.size();
            entry.modifiedMsecs = info.lastModified().toMSecsSinceEpoch();
        } else {
            entry.size = (static_cast<qint64>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            entry.modifiedMsecs = msecsSinceEpoch(data.ftLastWriteTime);
            entry.dataElsewhere = isDataElsewhere(data.dwFileAttributes);
        }
        if (!onEntry(entry))
            break;
    } while (FindNextFileW(find.get(), &data));
    return true;
}

} // namespace kelvoranth::platform
