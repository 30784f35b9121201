/* A library that only leaves marks: "loaded" when a process loads it, "initialized" when its
 * qt_testability_init is called (what a Qt program started with -testability calls), each an
 * empty file in the folder KR_DLL_PROBE_MARKS names. Plain C and the system's own library
 * only, so it loads from any folder without other libraries beside it. */
#include <windows.h>

static void leaveMark(const wchar_t *mark)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"KR_DLL_PROBE_MARKS", path, MAX_PATH);
    const size_t markLength = lstrlenW(mark);
    if (length == 0 || length + 1 + markLength >= MAX_PATH)
        return;
    path[length] = L'\\';
    lstrcpyW(path + length + 1, mark);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        leaveMark(L"loaded");
    return TRUE;
}

__declspec(dllexport) void qt_testability_init(void)
{
    leaveMark(L"initialized");
}
