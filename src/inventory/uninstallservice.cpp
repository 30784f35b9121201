#include "inventory/uninstallservice.h"

#include "base/metatypes.h"

namespace kelvoranth {

UninstallService::UninstallService()
{
    registerRecordType<UninstallEntry>();
}

QList<UninstallEntry> UninstallService::listAll() const
{
    QString error;
    const QList<UninstallEntry> entries = enumPlatform(&error);
    m_lastError.set(error);
    return entries;
}

OpResult UninstallService::executeUninstall(const UninstallEntry &entry, const QString &shownProgram,
                                            bool shownAsDesktopUser)
{
    if (entry.uninstallString.trimmed().isEmpty()) {
        OpResult result;
        result.ok = false;
        result.message = QStringLiteral(
            "该软件未在注册表提供 UninstallString,无法启动卸载程序 (可能是系统应用或 MSIX/Store 应用)。");
        return result;
    }
    return executeUninstallPlatform(entry, shownProgram, shownAsDesktopUser);
}

} // namespace kelvoranth

#include "moc_uninstallservice.cpp"
