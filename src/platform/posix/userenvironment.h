#pragma once
// The environment a program started as the desktop's user gets on the simulated machine.
#include <QProcessEnvironment>

namespace kelvoranth::platform {

// The user's own environment as the system makes it ("CreateEnvironmentBlock function"), with
// the variables of `additions` set. The simulated machine's user is this program's, so the
// host's own variables (the display, the search path, the stand-in's) are inherited and the
// user's folders set over them: a TEMP or APPDATA this program was started with never reaches
// the program. This program's environment when no block can be made.
QProcessEnvironment desktopUserEnvironment(const QProcessEnvironment &additions);

} // namespace kelvoranth::platform
