#pragma once

#include <QString>

namespace kelvoranth::platform {

// The display name of whoever signed `path`, from the certificate of its Authenticode
// signature (embedded, or that of the system catalogue listing the file); empty for an
// unsigned file or one that cannot be read.
QString fileSignerName(const QString &path);

} // namespace kelvoranth::platform
