/*
 * Resolves a startup entry to a program path and answers its icon from a cache keyed by that path,
 * so entries naming one program share a lookup.
 */
#include "ui/panels/startup/startupicons.h"

#include <QFileIconProvider>
#include <QFileInfo>

#include "ui/panels/startup/startuptexts.h"

namespace kelvoranth {

StartupIcons::StartupIcons(Provider provider) : m_provider(std::move(provider))
{
    if (!m_provider)
        m_provider = [](const QString &path) {
            // Built at the first lookup and shared by all instances without their own provider.
            static const QFileIconProvider provider;
            return provider.icon(QFileInfo(path));
        };
}

QIcon StartupIcons::iconFor(const StartupItem &item)
{
    QString path = startuppage::resolveExeForIcon(item.exePath);
    // The command is the fallback when the executable path resolves to nothing.
    if (path.isEmpty())
        path = startuppage::resolveExeForIcon(item.command);
    if (path.isEmpty())
        return QIcon();
    const auto cached = m_cache.constFind(path);
    if (cached != m_cache.constEnd())
        return cached.value();
    ++m_lookups;
    const QIcon icon = m_provider(path);
    m_cache.insert(path, icon); // also a null icon: the file system is not asked again
    return icon;
}

} // namespace kelvoranth
