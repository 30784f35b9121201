#pragma once
// Processes: identity, handles, times, exit codes and termination. Also the image-name
// query and the whole-machine processor times, which the SDK declares near these.
#include "kr_createprocess.h"
#include "kr_wintypes.h"

#define PROCESS_TERMINATE 0x0001
#define PROCESS_CREATE_THREAD 0x0002
#define PROCESS_VM_OPERATION 0x0008
#define PROCESS_VM_READ 0x0010
#define PROCESS_VM_WRITE 0x0020
#define PROCESS_DUP_HANDLE 0x0040
#define PROCESS_CREATE_PROCESS 0x0080
#define PROCESS_SET_QUOTA 0x0100
#define PROCESS_SET_INFORMATION 0x0200
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_SUSPEND_RESUME 0x0800
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define PROCESS_ALL_ACCESS 0x001FFFFF

#define STILL_ACTIVE 259

// QueryFullProcessImageNameW: 0 asks for the Win32 form of the path.
#define PROCESS_NAME_NATIVE 0x00000001

DWORD WINAPI GetCurrentProcessId(void);
DWORD WINAPI GetCurrentThreadId(void);
// The pseudo handle of the calling process; closing it is not needed.
HANDLE WINAPI GetCurrentProcess(void);
// The pseudo handle of the calling process's token ("GetCurrentProcessToken function"): the
// simulated machine's one user, for CreateEnvironmentBlock. Never closed.
inline HANDLE GetCurrentProcessToken(void)
{
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
}
HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
DWORD WINAPI GetProcessId(HANDLE Process);
BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode);
BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
BOOL WINAPI GetProcessTimes(HANDLE hProcess, LPFILETIME lpCreationTime, LPFILETIME lpExitTime, LPFILETIME lpKernelTime,
                            LPFILETIME lpUserTime);
BOOL WINAPI QueryFullProcessImageNameW(HANDLE hProcess, DWORD dwFlags, LPWSTR lpExeName, PDWORD lpdwSize);
// Whether ending the process stops the whole system. No process of this host is critical
// unless a test marks it so (krstandin::setProcessCritical). Programs reach it through
// GetProcAddress of kernel32.dll, as on Windows, where older SDK headers lack it.
BOOL WINAPI IsProcessCritical(HANDLE hProcess, PBOOL Critical);
// The Remote Desktop Services session a process runs in. This host has one session per
// signed-in user: a process's session is its owner's user id (root's processes are in
// session 0, as Windows' services are).
BOOL WINAPI ProcessIdToSessionId(DWORD dwProcessId, DWORD *pSessionId);
// Kernel time includes idle time, as on Windows.
BOOL WINAPI GetSystemTimes(LPFILETIME lpIdleTime, LPFILETIME lpKernelTime, LPFILETIME lpUserTime);
