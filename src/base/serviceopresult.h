#pragma once

#include <QString>

namespace kelvoranth {

// Outcome of a service control or configuration change: `message` is the Chinese text shown to the user.
struct ServiceOpResult {
    bool ok = false;
    QString message;
};

} // namespace kelvoranth
