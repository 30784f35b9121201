#include "ui/widgets/iconhelper.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QtMath>

namespace kelvoranth::utils {

QIcon IconHelper::appLogoIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/app/logo-%1.png").arg(size));
    return icon;
}

QPixmap IconHelper::pixmap(const QString &name, const QColor &color, int size)
{
    QFile file(QStringLiteral(":/icons/") + name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning("IconHelper: 找不到 :/icons/%s", qUtf8Printable(name));
        return QPixmap();
    }
    QByteArray svg = file.readAll();
    const QString tint = QStringLiteral("#%1%2%3")
                             .arg(color.red(), 2, 16, QLatin1Char('0'))
                             .arg(color.green(), 2, 16, QLatin1Char('0'))
                             .arg(color.blue(), 2, 16, QLatin1Char('0'));
    svg.replace("currentColor", tint.toUtf8());
    if (svg.isEmpty())
        return QPixmap();

    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    const int side = qRound(size * ratio);
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSvgRenderer renderer(svg);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return pixmap;
}

QIcon IconHelper::icon(const QString &name, const QColor &color, int size)
{
    QIcon icon;
    const QPixmap image = pixmap(name, color, size);
    if (!image.isNull())
        icon.addPixmap(image, QIcon::Normal, QIcon::Off);
    return icon;
}

} // namespace kelvoranth::utils
