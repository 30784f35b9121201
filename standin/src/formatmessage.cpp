// FormatMessageW for system error codes, from a small table of the system's texts.
#include <windows.h>

#include <QHash>
#include <QString>

#include <cstring>

#include "handles.h"
#include "kr_standin.h"

namespace {
// Looks up a Win32 error code in a fixed table of English sentences and hands the sentence to the
// caller with a line break added. The table is built on the first call and is only read after
// that, so threads can share it without a lock. The entry point below rejects requests it can't
// serve, finds the text, then either allocates a block for it or fills the caller's buffer. Both
// ways return the same length, and a return of 0 means failure.
const QHash<DWORD, const wchar_t *> &messages()
{
    // Never destroyed: a thread may still ask while the process exits (see lasting.h).
    static const auto &table = *new const QHash<DWORD, const wchar_t *>{
        {ERROR_SUCCESS, L"The operation completed successfully."},
        {ERROR_INVALID_FUNCTION, L"Incorrect function."},
        {ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified."},
        {ERROR_PATH_NOT_FOUND, L"The system cannot find the path specified."},
        {ERROR_ACCESS_DENIED, L"Access is denied."},
        {ERROR_INVALID_HANDLE, L"The handle is invalid."},
        {ERROR_NOT_ENOUGH_MEMORY, L"Not enough memory resources are available to process this command."},
        {ERROR_INVALID_DATA, L"The data is invalid."},
        {ERROR_NOT_SAME_DEVICE, L"The system cannot move the file to a different disk drive."},
        {ERROR_SHARING_VIOLATION, L"The process cannot access the file because it is being used by another process."},
        {ERROR_LOCK_VIOLATION,
         L"The process cannot access the file because another process has locked a portion of the file."},
        {ERROR_NOT_SUPPORTED, L"The request is not supported."},
        {ERROR_FILE_EXISTS, L"The file exists."},
        {ERROR_INVALID_PARAMETER, L"The parameter is incorrect."},
        {ERROR_INSUFFICIENT_BUFFER, L"The data area passed to a system call is too small."},
        {ERROR_INVALID_NAME, L"The filename, directory name, or volume label syntax is incorrect."},
        {ERROR_MOD_NOT_FOUND, L"The specified module could not be found."},
        {ERROR_PROC_NOT_FOUND, L"The specified procedure could not be found."},
        {ERROR_DIR_NOT_EMPTY, L"The directory is not empty."},
        {ERROR_FILENAME_EXCED_RANGE, L"The filename or extension is too long."},
        {ERROR_ALREADY_EXISTS, L"Cannot create a file when that file already exists."},
        {ERROR_MORE_DATA, L"More data is available."},
        {ERROR_NO_MORE_ITEMS, L"No more data is available."},
        {ERROR_PARTIAL_COPY, L"Only part of a ReadProcessMemory or WriteProcessMemory request was completed."},
        {ERROR_OPERATION_ABORTED,
         L"The I/O operation has been aborted because of either a thread exit or an application request."},
        {ERROR_KEY_DELETED, L"Illegal operation attempted on a registry key that has been marked for deletion."},
        {ERROR_DEPENDENT_SERVICES_RUNNING,
         L"A stop control has been sent to a service that other running services are dependent on."},
        {ERROR_INVALID_SERVICE_CONTROL, L"The requested control is not valid for this service."},
        {ERROR_SERVICE_REQUEST_TIMEOUT,
         L"The service did not respond to the start or control request in a timely fashion."},
        {ERROR_SERVICE_ALREADY_RUNNING, L"An instance of the service is already running."},
        {ERROR_SERVICE_DISABLED, L"The service cannot be started, either because it is disabled or because it has no "
                                 L"enabled devices associated with it."},
        {ERROR_SERVICE_DOES_NOT_EXIST, L"The specified service does not exist as an installed service."},
        {ERROR_SERVICE_CANNOT_ACCEPT_CTRL, L"The service cannot accept control messages at this time."},
        {ERROR_SERVICE_NOT_ACTIVE, L"The service has not been started."},
        {ERROR_SERVICE_DEPENDENCY_FAIL, L"The dependency service or group failed to start."},
        {ERROR_SERVICE_MARKED_FOR_DELETE, L"The specified service has been marked for deletion."},
        {ERROR_NOT_FOUND, L"Element not found."},
        {ERROR_CANCELLED, L"The operation was canceled by the user."},
        {ERROR_TIMEOUT, L"This operation returned because the timeout period expired."},
        {ERROR_ELEVATION_REQUIRED, L"The requested operation requires elevation."},
        {ERROR_FAIL_NOACTION_REBOOT, L"No action was taken as a system reboot is required."},
        {ERROR_FAIL_SHUTDOWN, L"The shutdown operation failed."},
        {ERROR_FAIL_RESTART, L"The restart operation failed."},
        {ERROR_MAX_SESSIONS_REACHED, L"The maximum number of sessions has been reached."},
        {ERROR_PRIVILEGE_NOT_HELD, L"A required privilege is not held by the client."},
    };
    return table;
}
} // namespace

// The source, language and argument parameters are unnamed because they play no part: the text is
// English whatever language is asked for, and no inserts are expanded.
DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPWSTR lpBuffer, DWORD nSize, void *)
{
    // Comes before the argument checks, so an armed fault wins even over a call that would fail
    // anyway.
    KR_STANDIN_FAULT("FormatMessageW", 0);
    // Only the system table is served, so a call that asks for a string or module source without
    // this flag ends here. Other flags beside it are ignored, except the allocation flag tested
    // below.
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM))
        return krstandin::failWith<DWORD>(ERROR_INVALID_PARAMETER, 0);
    // Looking up through the const reference doesn't detach or change the shared hash, and both
    // calls yield the same object, so the two iterators can be compared.
    const auto it = messages().constFind(dwMessageId);
    if (it == messages().constEnd())
        return krstandin::failWith<DWORD>(ERROR_MR_MID_NOT_FOUND, 0);
    std::wstring text = it.value();
    // System messages end in a line break on Windows, so callers that show the text inline have to
    // trim it. The table entries must therefore be stored without one.
    text += L"\r\n";
    // Counts the line break but not the terminator: "Access is denied." has 17 characters, so
    // length is 19 and the copies below move 20.
    const DWORD length = static_cast<DWORD>(text.size());
    // In this mode lpBuffer is really the address of an LPWSTR that receives the new block, hence
    // the cast below, and nSize is not consulted. The caller owns the block and releases it with
    // LocalFree.
    if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        auto *memory = static_cast<LPWSTR>(LocalAlloc(LPTR, (length + 1) * sizeof(WCHAR)));
        // Sets no error here, so the last error stays as LocalAlloc left it.
        if (!memory)
            return 0;
        std::memcpy(memory, text.c_str(), (length + 1) * sizeof(WCHAR));
        *reinterpret_cast<LPWSTR *>(lpBuffer) = memory;
        return length;
    }
    // The terminator needs room too: for a length of 19, an nSize of 19 fails and 20 succeeds.
    // Nothing is written on failure, not even a shortened text.
    if (!lpBuffer || nSize < length + 1)
        return krstandin::failWith<DWORD>(ERROR_INSUFFICIENT_BUFFER, 0);
    std::memcpy(lpBuffer, text.c_str(), (length + 1) * sizeof(WCHAR));
    return length;
}
