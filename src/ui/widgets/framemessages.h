#pragma once
// What the system's own frame would do for the frameless main window, answered from the
// window's native messages: resize borders and corners (with their pointer shapes, and the
// edge snapping that comes with a system resize), and a maximised size that keeps to the work
// area of the monitor the window is on. Windows only; elsewhere nothing is answered and the
// window's press filter (WindowChrome::resizeEdges) starts the resize.
#include <QByteArray>
#include <QtGlobal>

class QWidget;

namespace kelvoranth::platform {

// True when the message was answered (with *result set); the window's nativeEvent returns it.
bool answerFrameMessage(QWidget *window, const QByteArray &eventType, void *message, qintptr *result);

} // namespace kelvoranth::platform
