#pragma once

#include <windows.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/winhandle.h"

namespace kelvoranth::platform {

// One open registry key, closed when the object goes away.
//
// Everything outside the program's own settings goes through this class rather than
// QSettings: QSettings' native format is an INI file on other hosts, turns binary values
// into text on Windows and hides the value types, all of which matter for keys that
// Windows and other programs own.
//
// Every operation returns the Win32 status (ERROR_SUCCESS when it worked), never throws,
// and leaves its output untouched on failure. Value names are case-insensitive, as in the
// registry; an empty name is the key's default value.
class RegKey
{
public:
    // Which registry view of HKLM\Software a 64-bit program means. Default leaves the
    // choice to the system (the program's own bitness).
    enum class View { Default, Registry64, Registry32 };

    RegKey() = default;
    ~RegKey();
    RegKey(RegKey &&other) noexcept;
    RegKey &operator=(RegKey &&other) noexcept;
    RegKey(const RegKey &) = delete;
    RegKey &operator=(const RegKey &) = delete;

    // Opens an existing key under `parent` (a predefined root such as HKEY_CURRENT_USER or
    // an open key's handle()). `subKey` uses backslashes; empty opens `parent` itself anew.
    // A key this object held is closed afterwards, also when the open fails.
    LONG open(HKEY parent, const QString &subKey, REGSAM access = KEY_READ, View view = View::Default);
    // Opens a sub-key of this key.
    LONG open(const RegKey &parent, const QString &subKey, REGSAM access = KEY_READ, View view = View::Default);
    // Opens the key, creating it and any missing parents. `created` tells whether it was new.
    LONG create(HKEY parent, const QString &subKey, REGSAM access = KEY_READ | KEY_WRITE, View view = View::Default,
                bool *created = nullptr);

    void close();
    bool isOpen() const { return static_cast<bool>(m_key); }
    // The raw handle, for calls this class does not wrap (RegNotifyChangeKeyValue); it
    // stays owned by this object.
    HKEY handle() const { return m_key.get(); }
    // Gives up ownership: the caller closes the returned handle.
    HKEY release();

    // Names of the key's values and sub-keys, in the registry's enumeration order.
    LONG valueNames(QStringList *names) const;
    LONG subKeyNames(QStringList *names) const;
    bool hasValue(const QString &name) const;
    // The value's registry type (REG_SZ, REG_DWORD …); ERROR_FILE_NOT_FOUND when absent.
    LONG valueType(const QString &name, DWORD *type) const;

    // The value exactly as stored: its type and its bytes as the API hands them out (text
    // types as arrays of WCHAR, terminators included when they were stored).
    LONG readRaw(const QString &name, DWORD *type, QByteArray *data) const;
    // REG_SZ or REG_EXPAND_SZ, without expanding environment references; text after the
    // first NUL is dropped. Other types give ERROR_UNSUPPORTED_TYPE. `type` receives the
    // stored type when given.
    LONG readString(const QString &name, QString *value, DWORD *type = nullptr) const;
    // REG_MULTI_SZ as its list of strings (the empty terminating string is not a member).
    // A REG_SZ or REG_EXPAND_SZ value reads as a list of its one string.
    LONG readMultiString(const QString &name, QStringList *value) const;
    // REG_DWORD (little-endian; REG_DWORD_BIG_ENDIAN is converted). A stored value of the
    // wrong size gives ERROR_INVALID_DATA.
    LONG readDword(const QString &name, DWORD *value) const;
    // REG_QWORD; a REG_DWORD value is widened.
    LONG readQword(const QString &name, quint64 *value) const;
    // Any type, as raw bytes (the same as readRaw, named for the callers that mean bytes).
    LONG readBinary(const QString &name, QByteArray *value, DWORD *type = nullptr) const;

    LONG writeString(const QString &name, const QString &value);
    LONG writeExpandString(const QString &name, const QString &value);
    LONG writeMultiString(const QString &name, const QStringList &value);
    LONG writeDword(const QString &name, DWORD value);
    LONG writeQword(const QString &name, quint64 value);
    // REG_BINARY by default; any type can be written as raw bytes (for text types the
    // bytes are WCHAR arrays, as readRaw returns them).
    LONG writeBinary(const QString &name, const QByteArray &value, DWORD type = REG_BINARY);

    LONG deleteValue(const QString &name);
    // Deletes `subKey` with everything below it; an empty `subKey` empties this key
    // (values and sub-keys) and keeps it.
    LONG deleteTree(const QString &subKey);

    // Text <-> the API's WCHAR byte form, for callers that handle raw values.
    static QByteArray toWideBytes(const QString &text, bool terminate = true);
    static QString fromWideBytes(const QByteArray &bytes);

private:
    static REGSAM withView(REGSAM access, View view);

    UniqueRegistryKey m_key;
};

} // namespace kelvoranth::platform
