#pragma once

class QProcess;

namespace kelvoranth::platform {

// Starts console programs (schtasks, ipconfig …) without flashing a console window.
void hideConsoleWindow(QProcess &process);

} // namespace kelvoranth::platform
