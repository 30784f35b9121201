#pragma once
// The environment block CreateProcess and CreateProcessWithTokenW take: "name=value" strings,
// each ended by a zero, the block by one more. Pure functions, so the block a program is
// started with is tested without starting one.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <string>

namespace kelvoranth::platform {

// The "name=value" entries of a block, in block order, up to the empty string that ends it.
// Entries whose name begins with '=' (the per-drive current folders) are kept as they are.
QStringList environmentBlockEntries(const wchar_t *block);

// `entries` with each variable of `additions` set: an entry of the same name (letters compared
// without case, as Windows names variables) is replaced, a new one goes where the order by name
// puts it ("Changing Environment Variables": the block is sorted by name, without case).
QStringList withVariables(const QStringList &entries, const QProcessEnvironment &additions);

// The block of `entries`: each ended by a zero, the block by one more (two for no entries).
std::wstring environmentBlock(const QStringList &entries);

} // namespace kelvoranth::platform
