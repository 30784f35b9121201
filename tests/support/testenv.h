#pragma once
// Small helpers shared by the tests.
#include <QString>

namespace krtest {

// Path of kr-testhelper, the many-roles child program.
QString helperProgram();
// Source tree path, for fixtures kept beside the tests.
QString sourcePath(const QString &relative);

} // namespace krtest

// Skips a test that needs the Windows stand-in's control interface.
#ifdef KR_HAVE_STANDIN
#define KR_REQUIRE_STANDIN() (void)0
#else
#define KR_REQUIRE_STANDIN() QSKIP("needs the Windows stand-in's control interface")
#endif
