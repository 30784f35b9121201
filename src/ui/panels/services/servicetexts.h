#pragma once
// What the services page derives from a service's record without a window: the file its
// configured command line names, and the folder to open for it.
#include <QString>

namespace kelvoranth::servicepage {

// The file a service's image path names: the quoted part, else the text up to the first
// ".exe", ".dll" or ".sys" followed by a blank or the end, else an existing file or folder the
// whole text names; empty when none. The system folder references (%SystemRoot%, \SystemRoot,
// %windir%) and the "\??\" prefix are resolved, and separators turned into '/'.
QString binaryFilePath(const QString &binaryPath);

// The folder to open for a derived path: the path itself when it is a folder, else its
// parent. A relative path ("system32\drivers\x.sys", as drivers are often configured) is
// where the system looks for it: under the Windows folder.
QString locationFolder(const QString &filePath);

} // namespace kelvoranth::servicepage
