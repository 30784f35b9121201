#pragma once

class QWidget;

namespace kelvoranth::startuptrace {

// The desktop start-up's phases, for the start-up benchmark that times the program from
// outside: with KELVORANTH_STARTUP_TRACE set, each phase writes one line
// "[Startup] <milliseconds since the epoch> <phase>" to standard error. Otherwise nothing.
void mark(const char *phase);
// Marks "painted" once, when `window` has painted its first frame.
void markFirstPaint(QWidget *window);

} // namespace kelvoranth::startuptrace
