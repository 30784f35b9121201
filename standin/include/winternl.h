#pragma once
// The native open the program uses where a path must not be walked again: "NtCreateFile
// function" with OBJECT_ATTRIBUTES.RootDirectory opens a name inside a folder the caller already
// holds open, whatever that folder's path leads to by now ("OBJECT_ATTRIBUTES structure": "If
// RootDirectory is non-NULL, ObjectName specifies an object name relative to the RootDirectory
// directory"). Linked from ntdll on Windows.
#include "fileapi.h"
#include "kr_wintypes.h"

typedef struct _UNICODE_STRING {
    // In bytes, without a terminating NUL (none is needed).
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;

typedef struct _OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;

#define OBJ_INHERIT 0x00000002L
#define OBJ_CASE_INSENSITIVE 0x00000040L

#define InitializeObjectAttributes(p, n, a, r, s)                                                                      \
    do {                                                                                                               \
        (p)->Length = sizeof(OBJECT_ATTRIBUTES);                                                                       \
        (p)->RootDirectory = (r);                                                                                      \
        (p)->Attributes = (a);                                                                                         \
        (p)->ObjectName = (n);                                                                                         \
        (p)->SecurityDescriptor = (s);                                                                                 \
        (p)->SecurityQualityOfService = NULL;                                                                          \
    } while (0)

typedef struct _IO_STATUS_BLOCK {
    union {
        NTSTATUS Status;
        PVOID Pointer;
    };
    // NtCreateFile: what the open did (FILE_CREATED, FILE_OPENED, …).
    ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;

#define NT_SUCCESS(Status) (((NTSTATUS)(Status)) >= 0)

// CreateDisposition.
#define FILE_SUPERSEDE 0x00000000
#define FILE_OPEN 0x00000001
#define FILE_CREATE 0x00000002
#define FILE_OPEN_IF 0x00000003
#define FILE_OVERWRITE 0x00000004
#define FILE_OVERWRITE_IF 0x00000005

// CreateOptions.
#define FILE_DIRECTORY_FILE 0x00000001
#define FILE_WRITE_THROUGH 0x00000002
#define FILE_SYNCHRONOUS_IO_NONALERT 0x00000020
#define FILE_NON_DIRECTORY_FILE 0x00000040
#define FILE_OPEN_FOR_BACKUP_INTENT 0x00004000
// The last name is opened as itself when it is a link or other reparse point, never followed.
#define FILE_OPEN_REPARSE_POINT 0x00200000

// IO_STATUS_BLOCK.Information after NtCreateFile.
#define FILE_SUPERSEDED 0x00000000
#define FILE_OPENED 0x00000001
#define FILE_CREATED 0x00000002
#define FILE_OVERWRITTEN 0x00000003

// `ObjectAttributes->ObjectName` is a name relative to the folder RootDirectory is open on, its
// last step opened as itself with FILE_OPEN_REPARSE_POINT; without RootDirectory a full name
// ("\??\C:\…"). A ShareAccess of 0 on a file keeps every other open that shares nothing out until
// the handle is closed, in any process (the stand-in's share modes go no further); a folder opened
// without FILE_SHARE_DELETE is held as CreateFileW holds it.
NTSTATUS NTAPI NtCreateFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                            PIO_STATUS_BLOCK IoStatusBlock, PLARGE_INTEGER AllocationSize, ULONG FileAttributes,
                            ULONG ShareAccess, ULONG CreateDisposition, ULONG CreateOptions, PVOID EaBuffer,
                            ULONG EaLength);

// "FILE_INFORMATION_CLASS enumeration": what NtSetInformationFile sets.
typedef enum _FILE_INFORMATION_CLASS {
    FileRenameInformation = 10,
} FILE_INFORMATION_CLASS,
    *PFILE_INFORMATION_CLASS;

// "FILE_RENAME_INFORMATION structure": with RootDirectory set, FileName is a name inside the
// folder that handle is open on; without, a full name ("\??\C:\…").
typedef struct _FILE_RENAME_INFORMATION {
    union {
        BOOLEAN ReplaceIfExists;
        ULONG Flags;
    };
    HANDLE RootDirectory;
    ULONG FileNameLength;
    WCHAR FileName[1];
} FILE_RENAME_INFORMATION, *PFILE_RENAME_INFORMATION;

// "NtSetInformationFile function": FileRenameInformation renames the open file itself, as
// SetFileInformationByHandle's FileRenameInfo does, and also to a name relative to RootDirectory
// (which the Win32 call refuses).
NTSTATUS NTAPI NtSetInformationFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock, PVOID FileInformation,
                                    ULONG Length, FILE_INFORMATION_CLASS FileInformationClass);

// "RtlNtStatusToDosError function": the Win32 error code of an NTSTATUS.
ULONG NTAPI RtlNtStatusToDosError(NTSTATUS Status);
