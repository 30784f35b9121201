#include "platform/qtloading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <dlfcn.h>

namespace kelvoranth::platform {

namespace {

QString canonicalFolderOf(const QString &file)
{
    const QString canonical = QFileInfo(file).canonicalFilePath();
    return canonical.isEmpty() ? QString() : QFileInfo(canonical).absolutePath();
}

} // namespace

QString runningProgramFolder()
{
    return canonicalFolderOf(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
}

QString qtCoreLibraryFolder()
{
    // The shared object that holds one of Qt Core's own functions, as the loader mapped it.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&qVersion), &info) == 0 || !info.dli_fname)
        return QString();
    return canonicalFolderOf(QFile::decodeName(info.dli_fname));
}

} // namespace kelvoranth::platform
