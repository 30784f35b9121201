#pragma once

#include <QString>

namespace kelvoranth {

// Outcome of a write operation: `message` is the Chinese text shown to the user.
struct OpResult {
    bool ok = false;
    QString message;
};

} // namespace kelvoranth
