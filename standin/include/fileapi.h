#pragma once
#include "kr_wintypes.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_READ_ATTRIBUTES 0x0080
// "File Access Rights Constants": setting the attributes (FileBasicInfo) needs it.
#define FILE_WRITE_ATTRIBUTES 0x0100
// "File Access Rights Constants": listing a folder's contents (FILE_READ_DATA of a file).
#define FILE_LIST_DIRECTORY 0x0001
#define FILE_READ_DATA 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_WRITE_ATTRIBUTES 0x0100
// "File Access Rights Constants": a handle with this right alone writes only at the end of the
// file.
#define FILE_APPEND_DATA 0x0004

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
#define FILE_ATTRIBUTE_OFFLINE 0x00001000
#define FILE_ATTRIBUTE_NOT_CONTENT_INDEXED 0x00002000
// "File Attribute Constants": the file's data is not (all) on this machine; reading it has the
// cloud files provider fetch it.
#define FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS 0x00400000
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000

// FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link as itself rather than what it leads to;
// DELETE access fails with ERROR_SHARING_VIOLATION on a file another program holds without
// delete sharing (see krstandin::holdWithoutDeleteSharing).
HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped);
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped);
BOOL WINAPI FlushFileBuffers(HANDLE hFile);
BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                             DWORD dwMoveMethod);

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName);
// Removes an empty folder (a link to one is not a folder here and is refused).
BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName);
// Makes one folder; ERROR_ALREADY_EXISTS when the name is taken, by a link too (never followed).
BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName);

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6
// The root of the volume `lpszFileName` lies on ("C:\\", "\\\\server\\share\\"), with its
// trailing separator.
BOOL WINAPI GetVolumePathNameW(LPCWSTR lpszFileName, LPWSTR lpszVolumePathName, DWORD cchBufferLength);
// "DefineDosDeviceW function": defines, or with DDD_REMOVE_DEFINITION removes, an MS-DOS device
// name of the caller's logon session. Only drive letters other than C: are kept, standing for a
// folder ("subst"); each new definition of a name hides the one before until it is removed.
#define DDD_RAW_TARGET_PATH 0x00000001
#define DDD_REMOVE_DEFINITION 0x00000002
#define DDD_EXACT_MATCH_ON_REMOVE 0x00000004
#define DDD_NO_BROADCAST_SYSTEM 0x00000008
BOOL WINAPI DefineDosDeviceW(DWORD dwFlags, LPCWSTR lpDeviceName, LPCWSTR lpTargetPath);
// "QueryDosDeviceW function": what the MS-DOS device name stands for in the caller's logon session
// (a thread acting as another user: that user's), as a list of names each ended by a null and
// the list by one more; the count of characters written. Only drive letters are simulated: a
// subst drive answers "\??\" and its folder, a mapped drive the redirector's name of its share
// ("\Device\LanmanRedirector\;Z:<logon session>\server\share"), C: its volume.
DWORD WINAPI QueryDosDeviceW(LPCWSTR lpDeviceName, LPWSTR lpTargetPath, DWORD ucchMax);
// What kind of drive the root `lpRootPathName` is: DRIVE_REMOTE for a network share.
UINT WINAPI GetDriveTypeW(LPCWSTR lpRootPathName);
// The path with its short (8.3) names long; the host keeps no short names, so an existing entry's
// path comes back as given. ERROR_FILE_NOT_FOUND for a missing one.
DWORD WINAPI GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer);
// The path with each name that has a short (8.3) one (setShortName) short, the others as given, as
// on a volume where 8.3 names are off for them. ERROR_FILE_NOT_FOUND for a missing entry.
DWORD WINAPI GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer);

// "BY_HANDLE_FILE_INFORMATION structure": the volume serial number and the file index name the
// file; nNumberOfLinks counts its names (hard links).
typedef struct _BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *PBY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

// The attributes of the open file (a link opened as itself: FILE_ATTRIBUTE_REPARSE_POINT, else
// what the link led to), its device as the volume serial number and its inode as the file index.
BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation);

#define FILE_NAME_NORMALIZED 0x0
#define FILE_NAME_OPENED 0x8
#define VOLUME_NAME_DOS 0x0

// Where the open file is now, every link on the way resolved, as "\\?\" and the host path.
DWORD WINAPI GetFinalPathNameByHandleW(HANDLE hFile, LPWSTR lpszFilePath, DWORD cchFilePath, DWORD dwFlags);

typedef enum _FILE_INFO_BY_HANDLE_CLASS {
    FileBasicInfo = 0,
    FileStandardInfo = 1,
    FileNameInfo = 2,
    FileRenameInfo = 3,
    FileDispositionInfo = 4,
    FileAttributeTagInfo = 9,
    FileDispositionInfoEx = 21,
} FILE_INFO_BY_HANDLE_CLASS;

// "FILE_ATTRIBUTE_TAG_INFO structure": the attributes and, for a reparse point, its tag.
typedef struct _FILE_ATTRIBUTE_TAG_INFO {
    DWORD FileAttributes;
    DWORD ReparseTag;
} FILE_ATTRIBUTE_TAG_INFO, *PFILE_ATTRIBUTE_TAG_INFO;

// "Reparse Point Tags": which filter owns a reparse point. Bit 29 marks the tags that name
// another entry ("IsReparseTagNameSurrogate macro").
#define IO_REPARSE_TAG_MOUNT_POINT 0xA0000003u
#define IO_REPARSE_TAG_SYMLINK 0xA000000Cu
#define IO_REPARSE_TAG_DEDUP 0x80000013u
#define IO_REPARSE_TAG_WOF 0x80000017u
#define IO_REPARSE_TAG_CLOUD 0x9000001Au
#define IO_REPARSE_TAG_CLOUD_1 0x9000101Au
#define IO_REPARSE_TAG_CLOUD_6 0x9000601Au
#define IO_REPARSE_TAG_APPEXECLINK 0x8000001Bu
#define IO_REPARSE_TAG_LX_SYMLINK 0xA000001Du
#define IsReparseTagNameSurrogate(tag) (((tag)&0x20000000u) != 0)

// FileAttributeTagInfo only: the attributes as GetFileInformationByHandle gives them and the
// reparse tag (0 for an entry that is no reparse point). A link of the host's stands for a
// junction when it leads to a folder (IO_REPARSE_TAG_MOUNT_POINT), else for a symbolic link;
// the other tags are those krstandin::setReparseTag gave.
BOOL WINAPI GetFileInformationByHandleEx(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                         LPVOID lpFileInformation, DWORD dwBufferSize);

// "FILE_BASIC_INFO structure": times left 0 stay as they are, and so do the attributes when
// FileAttributes is 0.
typedef struct _FILE_BASIC_INFO {
    LARGE_INTEGER CreationTime;
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER LastWriteTime;
    LARGE_INTEGER ChangeTime;
    DWORD FileAttributes;
} FILE_BASIC_INFO, *PFILE_BASIC_INFO;

typedef struct _FILE_RENAME_INFO {
    union {
        BOOLEAN ReplaceIfExists;
        DWORD Flags;
    };
    HANDLE RootDirectory;
    DWORD FileNameLength;
    WCHAR FileName[1];
} FILE_RENAME_INFO, *PFILE_RENAME_INFO;

typedef struct _FILE_DISPOSITION_INFO {
    BOOLEAN DeleteFile;
} FILE_DISPOSITION_INFO, *PFILE_DISPOSITION_INFO;

// "FILE_DISPOSITION_INFO_EX structure" (Windows 10 1607 and later; the read-only flag from 1809).
#define FILE_DISPOSITION_FLAG_DO_NOT_DELETE 0x00000000
#define FILE_DISPOSITION_FLAG_DELETE 0x00000001
#define FILE_DISPOSITION_FLAG_POSIX_SEMANTICS 0x00000002
#define FILE_DISPOSITION_FLAG_FORCE_IMAGE_SECTION_CHECK 0x00000004
#define FILE_DISPOSITION_FLAG_ON_CLOSE 0x00000008
#define FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE 0x00000010
typedef struct _FILE_DISPOSITION_INFO_EX {
    DWORD Flags;
} FILE_DISPOSITION_INFO_EX, *PFILE_DISPOSITION_INFO_EX;

// FileRenameInfo renames the open file itself to a full path; an existing target is replaced only
// when asked. A RootDirectory is refused with ERROR_INVALID_PARAMETER ("FILE_RENAME_INFO
// structure": the field is to be NULL): a rename relative to a folder's handle is
// NtSetInformationFile's (winternl.h). FileDispositionInfo
// deletes the open file, link or empty folder itself (a read-only file refuses); while another
// program holds it open with FILE_SHARE_DELETE its name stays until that program closes it.
// FileDispositionInfoEx does the same with flags: FILE_DISPOSITION_FLAG_POSIX_SEMANTICS takes the
// name at once, FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE deletes a read-only file; flags
// the simulated system does not know (krstandin::setDispositionFlagsKnown) are refused with
// ERROR_INVALID_PARAMETER, or passed over. FileBasicInfo sets the attributes SetFileAttributesW
// sets (read-only, hidden, system, archive, temporary, offline, not content indexed) through a
// handle opened with FILE_WRITE_ATTRIBUTES.
BOOL WINAPI SetFileInformationByHandle(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                       LPVOID lpFileInformation, DWORD dwBufferSize);
