#pragma once
// The Windows stand-in as the tests steer it: fail the next calls of a function, read the calls
// made, set elevation. One set of names for every platform, so a test body needs no #ifdef:
// where the tests run on Windows itself there is no stand-in, the steering does nothing and no
// call is recorded. A test whose point is that steering starts with KR_REQUIRE_STANDIN() and
// is skipped there; an assertion on recorded calls inside a test that runs everywhere asks
// available() first.
#include <windows.h>

#include <QJsonObject>
#include <QList>
#include <QString>

#include "testenv.h"

namespace krtest::standin {

// True where the Windows API is the stand-in (the tests on Linux).
constexpr bool available()
{
#ifdef KR_HAVE_STANDIN
    return true;
#else
    return false;
#endif
}

// The next `count` calls of `function` fail with `error`.
void failNext(const char *function, DWORD error, int count = 1);
void clearFaults();

// The calls recorded under `name` (every call when empty), oldest first.
QList<QJsonObject> calls(const QString &name = QString());
void clearCalls();

// Simulated elevation of this process.
void setElevated(bool elevated);

// A case's fresh start: no fault armed, no call recorded, elevated.
void reset();

} // namespace krtest::standin
