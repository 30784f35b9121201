#include "ui/widgets/windowchrome.h"

#include <QDebug>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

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

} // namespace kelvoranth::platform
