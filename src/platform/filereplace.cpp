#include "platform/filereplace.h"

#include <windows.h>

#include <QDir>
#include <QFileInfo>

#include <string>

namespace kelvoranth::platform {

namespace {

bool fail(const char *function, QString *error)
{
    if (error)
        *error = QStringLiteral("%1 失败 (lastError=%2)").arg(QLatin1String(function)).arg(GetLastError());
    return false;
}

} // namespace

bool replaceFile(const QString &target, const QString &replacement, QString *error)
{
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    const std::wstring from = QDir::toNativeSeparators(replacement).toStdWString();
    if (QFileInfo::exists(target)) {
        if (!ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
            return fail("ReplaceFileW", error);
        return true;
    }
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail("MoveFileExW", error);
    return true;
}

} // namespace kelvoranth::platform
