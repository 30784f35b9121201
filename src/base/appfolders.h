#pragma once
// The per-user folders every program of KelvoRanth writes into. Both follow the application
// identity (base/appidentity.h), so the main program in every mode and the sidecar agree.
#include <QString>

namespace kelvoranth {

// Qt's writable application-data folder for the organisation and application names set at
// start. Creates nothing.
QString appDataPath();

// appDataPath() + "/logs". Creates nothing.
QString appLogPath();

} // namespace kelvoranth
