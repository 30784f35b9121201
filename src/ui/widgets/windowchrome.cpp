#include "ui/widgets/windowchrome.h"

#include <QDebug>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtMath>

namespace kelvoranth::platform {

namespace {

// Which platform the window operations met first is worth one line in a bug report, not
// one per drag.
bool g_firstUseLogged = false;

void logFirstUse(const char *operation)
{
    if (g_firstUseLogged)
        return;
    g_firstUseLogged = true;
    qInfo().noquote() << QStringLiteral("[WindowChrome] first %1 on platform=\"%2\" isWayland=%3")
                             .arg(QLatin1String(operation), WindowChrome::platformName(),
                                  WindowChrome::isWayland() ? QStringLiteral("yes") : QStringLiteral("no"));
}

} // namespace

bool WindowChrome::isWayland()
{
    return QGuiApplication::platformName() == QLatin1String("wayland");
}

QString WindowChrome::platformName()
{
    return QGuiApplication::platformName();
}

void WindowChrome::toggleMaximize(QWidget *window)
{
    if (!window)
        return;
    logFirstUse("toggleMaximize");
    if (window->isMaximized())
        window->showNormal();
    else
        window->showMaximized();
}

void WindowChrome::bringToFront(QWidget *window)
{
    if (!window)
        return;
    logFirstUse("bringToFront");
    if (window->isMinimized())
        window->showNormal();
    else if (!window->isVisible())
        window->show();
    window->raise();
    window->activateWindow();
}

bool WindowChrome::beginDrag(QWidget *window)
{
    if (!window)
        return false;
    QWindow *handle = window->windowHandle();
    if (!handle) {
        qWarning().noquote() << QStringLiteral("[WindowChrome] beginDrag: windowHandle is null,可能窗口未 show");
        return false;
    }
    logFirstUse("beginDrag");
    const bool accepted = handle->startSystemMove();
    if (!accepted && isWayland())
        qWarning().noquote() << QStringLiteral(
            "[WindowChrome] startSystemMove 返回 false on Wayland — compositor 可能不支持 xdg_toplevel.move");
    return accepted;
}

bool WindowChrome::beginResize(QWidget *window, Qt::Edges edges)
{
    if (!window || !edges)
        return false;
    QWindow *handle = window->windowHandle();
    if (!handle)
        return false;
    logFirstUse("beginResize");
    return handle->startSystemResize(edges);
}

Qt::Edges WindowChrome::resizeEdges(const QSize &size, const QPoint &position, int border)
{
    Qt::Edges edges;
    if (border <= 0 || !QRect(QPoint(0, 0), size).contains(position))
        return edges;
    const int corner = 2 * border;
    const bool left = position.x() < border;
    const bool right = position.x() >= size.width() - border;
    const bool top = position.y() < border;
    const bool bottom = position.y() >= size.height() - border;
    const bool nearLeft = position.x() < corner;
    const bool nearRight = position.x() >= size.width() - corner;
    const bool nearTop = position.y() < corner;
    const bool nearBottom = position.y() >= size.height() - corner;
    if (left || (nearLeft && (top || bottom)))
        edges |= Qt::LeftEdge;
    if (right || (nearRight && (top || bottom)))
        edges |= Qt::RightEdge;
    if (top || (nearTop && (left || right)))
        edges |= Qt::TopEdge;
    if (bottom || (nearBottom && (left || right)))
        edges |= Qt::BottomEdge;
    return edges;
}

QSize WindowChrome::fittedMinimumSize(const QSize &wanted, const QSize &available)
{
    if (!available.isValid() || available.isEmpty())
        return wanted;
    return wanted.boundedTo(available);
}

QRect WindowChrome::openingGeometry(const QSize &wanted, const QRect &available)
{
    if (!available.isValid() || available.isEmpty())
        return QRect(QPoint(0, 0), wanted);
    const QSize size = wanted.boundedTo(available.size());
    const QPoint corner(available.x() + (available.width() - size.width()) / 2,
                        available.y() + (available.height() - size.height()) / 2);
    return QRect(corner, size);
}

QRect WindowChrome::maximizedArea(const QRect &monitor, const QRect &workArea)
{
    const QRect area = workArea.isValid() && monitor.contains(workArea) ? workArea : monitor;
    return area.translated(-monitor.topLeft());
}

QPoint WindowChrome::pointFromLParam(qintptr lParam)
{
    const auto word = [](quint64 bits) { return static_cast<int>(static_cast<qint16>(bits & 0xFFFFu)); };
    const auto bits = static_cast<quint64>(lParam);
    return QPoint(word(bits), word(bits >> 16));
}

QPoint WindowChrome::windowPosition(const QPoint &screenPixel, const QPoint &windowOrigin, qreal devicePixelRatio)
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QPoint offset = screenPixel - windowOrigin;
    return QPoint(qFloor(offset.x() / ratio), qFloor(offset.y() / ratio));
}

} // namespace kelvoranth::platform
