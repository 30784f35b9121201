#include "ui/widgets/framemessages.h"

#include <QWidget>

#include <windows.h>

#include "ui/widgets/windowchrome.h"

namespace kelvoranth::platform {

namespace {

// The hit-test code of a set of resize edges ("WM_NCHITTEST message").
LRESULT hitTestCode(Qt::Edges edges)
{
    if (edges == (Qt::TopEdge | Qt::LeftEdge))
        return HTTOPLEFT;
    if (edges == (Qt::TopEdge | Qt::RightEdge))
        return HTTOPRIGHT;
    if (edges == (Qt::BottomEdge | Qt::LeftEdge))
        return HTBOTTOMLEFT;
    if (edges == (Qt::BottomEdge | Qt::RightEdge))
        return HTBOTTOMRIGHT;
    if (edges == Qt::LeftEdge)
        return HTLEFT;
    if (edges == Qt::RightEdge)
        return HTRIGHT;
    if (edges == Qt::TopEdge)
        return HTTOP;
    if (edges == Qt::BottomEdge)
        return HTBOTTOM;
    return HTCLIENT;
}

Qt::Edges edgesOf(WPARAM code)
{
    switch (code) {
    case HTTOPLEFT:
        return Qt::TopEdge | Qt::LeftEdge;
    case HTTOPRIGHT:
        return Qt::TopEdge | Qt::RightEdge;
    case HTBOTTOMLEFT:
        return Qt::BottomEdge | Qt::LeftEdge;
    case HTBOTTOMRIGHT:
        return Qt::BottomEdge | Qt::RightEdge;
    case HTLEFT:
        return Qt::LeftEdge;
    case HTRIGHT:
        return Qt::RightEdge;
    case HTTOP:
        return Qt::TopEdge;
    case HTBOTTOM:
        return Qt::BottomEdge;
    default:
        return {};
    }
}

QRect qRect(const RECT &rect)
{
    return QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
}

} // namespace

bool answerFrameMessage(QWidget *window, const QByteArray &eventType, void *message, qintptr *result)
{
    if (!window || eventType != "windows_generic_MSG" || !message)
        return false;
    const MSG *msg = static_cast<const MSG *>(message);
    switch (msg->message) {
    case WM_NCHITTEST: {
        if (window->isMaximized() || window->isFullScreen())
            return false;
        // The point to test is the message's own ("WM_NCHITTEST message": screen coordinates in
        // lParam), not where the cursor is now: touch, pen and UI Automation ask about other
        // points. It is in physical pixels, as is the window's rectangle (the program is per-
        // monitor DPI aware); the edges are judged in the window's device-independent units.
        RECT frame{};
        if (!GetWindowRect(msg->hwnd, &frame))
            return false;
        const QPoint position = WindowChrome::windowPosition(
            WindowChrome::pointFromLParam(msg->lParam), QPoint(frame.left, frame.top), window->devicePixelRatioF());
        const Qt::Edges edges = WindowChrome::resizeEdges(window->size(), position);
        if (!edges)
            return false;
        *result = hitTestCode(edges);
        return true;
    }
    case WM_NCLBUTTONDOWN: {
        // The system's own sizing loop needs a thick frame the frameless window does not have;
        // the toolkit's system resize starts it for a frameless window.
        const Qt::Edges edges = edgesOf(msg->wParam);
        if (!edges || !WindowChrome::beginResize(window, edges))
            return false;
        *result = 0;
        return true;
    }
    case WM_GETMINMAXINFO: {
        // MINMAXINFO describes a maximised window on the primary monitor; the system adapts it
        // to the monitor the window is on ("MINMAXINFO structure"). A window without a frame
        // would otherwise cover that monitor's taskbar.
        HMONITOR monitor = MonitorFromWindow(msg->hwnd, MONITOR_DEFAULTTONEAREST);
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        if (!monitor || !GetMonitorInfoW(monitor, &info))
            return false;
        const QRect area = WindowChrome::maximizedArea(qRect(info.rcMonitor), qRect(info.rcWork));
        auto *limits = reinterpret_cast<MINMAXINFO *>(msg->lParam);
        limits->ptMaxPosition.x = area.x();
        limits->ptMaxPosition.y = area.y();
        limits->ptMaxSize.x = area.width();
        limits->ptMaxSize.y = area.height();
        // The smallest size in device pixels, as the toolkit would set it.
        const qreal scale = window->devicePixelRatioF();
        limits->ptMinTrackSize.x = LONG(window->minimumWidth() * scale);
        limits->ptMinTrackSize.y = LONG(window->minimumHeight() * scale);
        *result = 0;
        return true;
    }
    default:
        return false;
    }
}

} // namespace kelvoranth::platform
