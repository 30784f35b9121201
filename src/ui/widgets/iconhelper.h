#pragma once
// Our SVG icons as pixmaps tinted to a theme colour, and the application icon.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kelvoranth::utils {

class IconHelper
{
public:
    IconHelper() = delete;

    // The logo in the six PNG sizes of the resources.
    static QIcon appLogoIcon();
    // ":/icons/" + name, every "currentColor" replaced by the colour, rendered square at
    // `size` logical pixels for the primary screen's pixel ratio. Null when the resource is
    // missing or empty.
    static QPixmap pixmap(const QString &name, const QColor &color, int size);
    static QIcon icon(const QString &name, const QColor &color, int size);
};

} // namespace kelvoranth::utils
