#pragma once
// The desktop program: the entry function's branch for every command line without an MCP
// option. Returns the event loop's exit code.

#include <QString>

class QMessageBox;
class QWidget;

namespace kelvoranth {

class MonitorService;

namespace DesktopMode {

int run(int &argc, char **argv);

// The monitor's threshold alerts become balloons of the program's tray icon.
void routeMonitorAlertsToTray(MonitorService &monitor);

// What the user is told when the program cannot keep its files in its data folder, with the
// reason Application::initialize gave.
QString dataFolderProblemText(const QString &problem);
// Shows that text in a warning box beside `window` (which stays usable) and returns it; the box
// deletes itself when closed.
QMessageBox *showDataFolderProblem(QWidget *window, const QString &problem);

} // namespace DesktopMode

} // namespace kelvoranth
