#pragma once
// Standard streams of a program that speaks a protocol over them.

namespace kelvoranth {
namespace platform {

// Switches standard input and output to untranslated (binary) mode, so the runtime library
// neither adds nor removes carriage returns. Nothing to do where streams are always binary.
void setStdStreamsBinary();

// Keeps the process alive when it writes to a pipe or socket whose reader has gone away:
// the write then fails with an error instead of raising a signal that ends the process.
void ignoreBrokenPipeSignal();

} // namespace platform
} // namespace kelvoranth
