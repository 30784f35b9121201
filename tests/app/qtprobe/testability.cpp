// The library "-testability" and QT_LOAD_TESTABILITY make a Qt program load by its bare name,
// which the system looks for along its library search path, and whose qt_testability_init Qt
// then calls with the application object.
#include <QObject>

#include "probemarker.h"

extern "C" Q_DECL_EXPORT void qt_testability_init(QObject *)
{
    krQtProbeMark("testability");
}
