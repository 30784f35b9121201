#pragma once
// Shared by the source files of FileUnlockService only.
#include <QString>

namespace kelvoranth::unlockdetail {

// A Win32 error code as "[0x%1] %2": the code in hexadecimal and the system's text for it (or
// "Win32 错误码 %1" with the code in decimal where the system has none); 0 is "ERROR_SUCCESS".
QString winErrorString(quint32 code);

} // namespace kelvoranth::unlockdetail
