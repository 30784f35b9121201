#pragma once

#include <QString>

namespace kelvoranth::platform {

// The display name of whoever signed `path`, from the certificate of its Authenticode
// signature; empty for an unsigned file or one that cannot be read.
QString fileSignerName(const QString &path);

} // namespace kelvoranth::platform
