#pragma once
// The icons of the startup entries: the program a command names, asked of the desktop's icon
// provider once per resolved path and kept for the page's life.
#include <QHash>
#include <QIcon>
#include <QString>

#include <functional>

#include "inventory/startupitem.h"

namespace kelvoranth {

class StartupIcons
{
public:
    using Provider = std::function<QIcon(const QString &path)>;
    // Without a provider the desktop's file icon provider answers.
    explicit StartupIcons(Provider provider = {});

    // Null when neither the executable nor the command names an existing program (the card
    // then shows the name's first letter).
    QIcon iconFor(const StartupItem &item);
    // How often the provider was asked.
    int lookups() const { return m_lookups; }

private:
    Provider m_provider;
    QHash<QString, QIcon> m_cache;
    int m_lookups = 0;
};

} // namespace kelvoranth
