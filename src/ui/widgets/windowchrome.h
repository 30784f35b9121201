#pragma once
// What the missing title bar of the frameless main window would give: moving, maximising and
// raising it, through the toolkit's own window operations.
#include <QString>

class QWidget;

namespace kelvoranth::platform {

class WindowChrome
{
public:
    WindowChrome() = delete;

    static bool isWayland();
    static QString platformName();
    static void toggleMaximize(QWidget *window);
    static void bringToFront(QWidget *window);
    // Asks the system to move the window with the pointer; true when it took over.
    static bool beginDrag(QWidget *window);
};

} // namespace kelvoranth::platform
