#include "testenv.h"

#include <QDir>
#include <QFile>

#ifndef KR_HAVE_STANDIN
#include <QFileInfo>

#include <windows.h>

#include <string>

#include "platform/processlaunch.h"
#endif

namespace krtest {

QString helperProgram()
{
    return QStringLiteral(KR_TEST_HELPER);
}

QString sourcePath(const QString &relative)
{
    return QStringLiteral(KR_SOURCE_DIR "/") + relative;
}

bool runningUnderWine()
{
#ifdef KR_HAVE_STANDIN
    return false;
#else
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#endif
}

bool firstPipeInstanceIsExclusive()
{
#ifdef KR_HAVE_STANDIN
    return true;
#else
    if (!runningUnderWine())
        return true;
    static const bool exclusive = [] {
        const std::wstring name = L"\\\\.\\pipe\\kr-first-instance-probe-" + std::to_wstring(GetCurrentProcessId());
        HANDLE first = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                        PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
        if (first == INVALID_HANDLE_VALUE)
            return true;
        HANDLE second = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
        const bool refused = second == INVALID_HANDLE_VALUE;
        if (!refused)
            CloseHandle(second);
        CloseHandle(first);
        return refused;
    }();
    return exclusive;
#endif
}

QString shellTokenStartGap()
{
#ifdef KR_HAVE_STANDIN
    return QString();
#else
    static const QString gap = []() -> QString {
        if (!GetShellWindow()) {
            if (!runningUnderWine())
                return QStringLiteral("no desktop shell window here (GetShellWindow gives none)");
            const HINSTANCE instance = GetModuleHandleW(nullptr);
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = DefWindowProcW;
            windowClass.hInstance = instance;
            windowClass.lpszClassName = L"KrTestDesktopShell";
            RegisterClassW(&windowClass);
            // Never destroyed: the shell's window lasts as long as this process.
            const HWND window = CreateWindowExW(0, L"KrTestDesktopShell", L"test desktop shell", WS_POPUP, 0, 0, 1, 1,
                                                nullptr, nullptr, instance, nullptr);
            // Exported by user32 but declared by no header we use.
            using SetShellWindowCall = BOOL(WINAPI *)(HWND);
            const auto setShellWindow = reinterpret_cast<SetShellWindowCall>(
                reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetShellWindow")));
            if (!window || !setShellWindow || !setShellWindow(window) || GetShellWindow() != window)
                return QStringLiteral("Wine: there is no desktop shell window, and none could be registered "
                                      "(SetShellWindow, error %1)")
                    .arg(GetLastError());
        }
        // One start that ends at once shows whether the rest of the way (the shell's token,
        // duplicated, and a process made with it) works here.
        const QString line = QLatin1Char('"') +
                             QDir::toNativeSeparators(QFileInfo(helperProgram()).absoluteFilePath()) +
                             QStringLiteral("\" exit 0");
        quint32 error = 0;
        if (!kelvoranth::platform::startCommandLineUnelevated(line, &error))
            return QStringLiteral("%1starting a program through the desktop shell's token fails (Windows error %2)")
                .arg(runningUnderWine() ? QStringLiteral("Wine: ") : QString())
                .arg(error);
        return QString();
    }();
    return gap;
#endif
}

void standInDesktopShellUnderWine()
{
    if (runningUnderWine())
        shellTokenStartGap();
}

QString localServerName(const QString &name)
{
#ifdef Q_OS_WIN
    return name;
#else
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? name : QDir(runtime).filePath(name);
#endif
}

bool makeFolderOfEmptyFiles(const QString &folder, const QStringList &names)
{
    if (!QDir().mkpath(folder))
        return false;
    for (const QString &name : names) {
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

} // namespace krtest
