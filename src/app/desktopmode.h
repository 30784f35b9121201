#pragma once
// The desktop program: the entry function's branch for every command line without an MCP
// option. Returns the event loop's exit code.

namespace kelvoranth {

class MonitorService;

namespace DesktopMode {

int run(int &argc, char **argv);

// The monitor's threshold alerts become balloons of the program's tray icon.
void routeMonitorAlertsToTray(MonitorService &monitor);

} // namespace DesktopMode

} // namespace kelvoranth
