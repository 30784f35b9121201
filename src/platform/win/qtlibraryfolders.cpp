#include "platform/qtloading.h"

#include <windows.h>

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include <vector>

namespace kelvoranth::platform {

namespace {

// "GetModuleFileNameW function": a buffer too small is filled and the call answers its size.
QString moduleFolder(HMODULE module)
{
    std::vector<WCHAR> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return QString();
        if (length < buffer.size()) {
            const QString file = QString::fromWCharArray(buffer.data(), static_cast<int>(length));
            const QString canonical = QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath();
            return canonical.isEmpty() ? QString() : QDir::fromNativeSeparators(canonical);
        }
        if (buffer.size() >= 32768)
            return QString();
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

QString runningProgramFolder()
{
    return moduleFolder(nullptr);
}

QString qtCoreLibraryFolder()
{
    // The module that holds one of Qt Core's own functions ("GetModuleHandleExW function", by an
    // address in it, its count left as it is): Qt's DLL, or the program itself when Qt is linked
    // in.
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<void *>(&qVersion)), &module))
        return QString();
    return moduleFolder(module);
}

} // namespace kelvoranth::platform
