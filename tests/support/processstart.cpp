// Linked into every test program as an object of its own, so that it is always there: each test
// process starts as the programs do (their main() makes the same call first), before its own
// code or Qt Test compiles a pattern.
#include "platform/processsetup.h"

namespace {

const bool kRegexJitOff = [] {
    kelvoranth::platform::disableRegexJit();
    return true;
}();

} // namespace
