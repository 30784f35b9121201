#pragma once

#include <QString>

namespace kelvoranth {

// Outcome of switching a startup item: `message` is the Chinese text shown to the user.
struct SetEnabledResult {
    bool ok = false;
    QString message;
};

} // namespace kelvoranth
