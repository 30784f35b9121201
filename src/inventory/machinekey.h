#pragma once
// The machine's secret for what the elevated program seals for itself in places that every
// unelevated process of the user can write (the signature verdicts in the settings, the undo
// data of the operation journal). It lives in a registry key that only administrators and the
// system can create or read, so nothing unelevated can learn it or plant a key of its own.
#include <QByteArray>

namespace kelvoranth::machinekey {

// Reads the key, creating it on first use; 0 on success, else the Windows error
// (ERROR_ACCESS_DENIED: the process is not elevated).
long read(QByteArray *key);

// A key for one use, derived from the machine key and labelled with `purpose`, so a digest
// made for one use is worth nothing for another.
QByteArray derive(const QByteArray &machineKey, const QByteArray &purpose);

} // namespace kelvoranth::machinekey
