#pragma once
// The program's settings in a folder of the test's own.
class QTemporaryDir;

namespace krtest {

// Points every QSettings made without arguments at an INI file in `folder`, on Windows too,
// where they would otherwise land in the registry (of the machine, or of the Wine prefix),
// and gives the program its identity, which names that file. False when the folder could
// not be made; keep `folder` alive as long as the test runs.
[[nodiscard]] bool useIniSettingsIn(const QTemporaryDir &folder);

} // namespace krtest
