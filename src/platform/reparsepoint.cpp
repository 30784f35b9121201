#include "platform/reparsepoint.h"

#include <windows.h>

#include <string>

namespace kelvoranth::platform {

namespace {

// "File Attribute Constants"; older SDK headers lack it.
#ifndef FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS
constexpr DWORD kRecallOnDataAccess = 0x00400000;
#else
constexpr DWORD kRecallOnDataAccess = FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS;
#endif

} // namespace

bool isLinkTag(quint32 tag)
{
    return IsReparseTagNameSurrogate(tag);
}

bool isLinkEntry(HANDLE handle, quint32 attributes)
{
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // "GetFileInformationByHandleEx function" with FileAttributeTagInfo: the tag of the reparse
    // point the handle is open on; it must be opened as itself for that, else it would be the
    // tag of what a link leads to.
    FILE_ATTRIBUTE_TAG_INFO information{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &information, sizeof information))
        return true;
    return (information.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(information.ReparseTag);
}

bool isLinkName(const QString &path, quint32 attributes)
{
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // Attributes alone, sharing everything: a look that keeps nobody out and reads no data (a
    // placeholder is not fetched by it).
    const std::wstring name = path.toStdWString();
    const UniqueHandle entry(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!entry)
        return true;
    FILE_ATTRIBUTE_TAG_INFO information{};
    if (!GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &information, sizeof information))
        return true;
    return (information.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(information.ReparseTag);
}

bool isDataElsewhere(quint32 attributes)
{
    return attributes & (kRecallOnDataAccess | FILE_ATTRIBUTE_OFFLINE);
}

} // namespace kelvoranth::platform
