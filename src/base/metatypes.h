#pragma once

#include <QMetaType>

namespace kelvoranth {

// Registers a record that travels in queued signals under its namespace-qualified name
// (declared with Q_DECLARE_METATYPE next to the record). Safe to call repeatedly and from
// any thread; returns the type id.
template <typename T> int registerRecordType()
{
    return qRegisterMetaType<T>();
}

} // namespace kelvoranth
