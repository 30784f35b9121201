#pragma once

#include <QString>

namespace kelvoranth::consent {

// The answer to a consent request.
struct Decision {
    bool granted = false; // true only when the user allowed the action
    QString message;      // the refusal or failure text; empty when granted
};

} // namespace kelvoranth::consent
