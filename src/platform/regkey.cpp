#include "platform/regkey.h"

#include <cstring>
#include <string>
#include <vector>

namespace kelvoranth::platform {

namespace {

// Values can change between the size probe and the read; a few rounds settle it.
constexpr int kReadAttempts = 4;
// The registry's own limits (in WCHARs, without the terminator).
constexpr DWORD kMaxKeyNameChars = 255;
constexpr DWORD kMaxValueNameChars = 16383;

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

std::vector<WCHAR> wideUnits(const QByteArray &bytes)
{
    std::vector<WCHAR> units(static_cast<size_t>(bytes.size()) / sizeof(WCHAR));
    if (!units.empty())
        std::memcpy(units.data(), bytes.constData(), units.size() * sizeof(WCHAR));
    return units;
}

bool isTextType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

// The names an enumeration call hands out by index (values or sub-keys), read until it says
// there are no more; `names` is left alone on a failure.
template <typename EnumerateAt> LONG enumerateNames(DWORD maxChars, QStringList *names, EnumerateAt enumerateAt)
{
    QStringList found;
    std::vector<WCHAR> buffer(maxChars + 1);
    for (DWORD index = 0;; ++index) {
        DWORD chars = static_cast<DWORD>(buffer.size());
        const LONG status = enumerateAt(index, buffer.data(), &chars);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS)
            return status;
        found.append(QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(chars)));
    }
    if (names)
        *names = found;
    return ERROR_SUCCESS;
}

} // namespace

RegKey::~RegKey() = default;

RegKey::RegKey(RegKey &&other) noexcept = default;

RegKey &RegKey::operator=(RegKey &&other) noexcept = default;

REGSAM RegKey::withView(REGSAM access, View view)
{
    switch (view) {
    case View::Registry64:
        return access | KEY_WOW64_64KEY;
    case View::Registry32:
        return access | KEY_WOW64_32KEY;
    case View::Default:
        break;
    }
    return access;
}

LONG RegKey::open(HKEY parent, const QString &subKey, REGSAM access, View view)
{
    // The new key is opened before the old one is closed: `parent` may be our own handle.
    HKEY key = nullptr;
    LONG status = ERROR_INVALID_HANDLE;
    if (parent) {
        const std::wstring path = wide(subKey);
        status = RegOpenKeyExW(parent, path.c_str(), 0, withView(access, view), &key);
    }
    close();
    if (status == ERROR_SUCCESS)
        m_key.reset(key);
    return status;
}

LONG RegKey::open(const RegKey &parent, const QString &subKey, REGSAM access, View view)
{
    return open(parent.m_key.get(), subKey, access, view);
}

LONG RegKey::create(HKEY parent, const QString &subKey, REGSAM access, View view, bool *created)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    LONG status = ERROR_INVALID_HANDLE;
    if (parent) {
        const std::wstring path = wide(subKey);
        status = RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, withView(access, view),
                                 nullptr, &key, &disposition);
    }
    close();
    if (status != ERROR_SUCCESS)
        return status;
    m_key.reset(key);
    if (created)
        *created = disposition == REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

void RegKey::close()
{
    m_key.reset();
}

HKEY RegKey::release()
{
    return m_key.release();
}

LONG RegKey::valueNames(QStringList *names) const
{
    if (!m_key)
        return ERROR_INVALID_HANDLE;
    return enumerateNames(kMaxValueNameChars, names, [this](DWORD index, WCHAR *buffer, DWORD *chars) {
        return RegEnumValueW(m_key.get(), index, buffer, chars, nullptr, nullptr, nullptr, nullptr);
    });
}

LONG RegKey::subKeyNames(QStringList *names) const
{
    if (!m_key)
        return ERROR_INVALID_HANDLE;
    return enumerateNames(kMaxKeyNameChars, names, [this](DWORD index, WCHAR *buffer, DWORD *chars) {
        return RegEnumKeyExW(m_key.get(), index, buffer, chars, nullptr, nullptr, nullptr, nullptr);
    });
}

bool RegKey::hasValue(const QString &name) const
{
    DWORD type = 0;
    return valueType(name, &type) == ERROR_SUCCESS;
}

LONG RegKey::valueType(const QString &name, DWORD *type) const
{
    if (!m_key)
        return ERROR_INVALID_HANDLE;
    const std::wstring valueName = wide(name);
    DWORD stored = REG_NONE;
    DWORD size = 0;
    const LONG status = RegQueryValueExW(m_key.get(), valueName.c_str(), nullptr, &stored, nullptr, &size);
    if (status != ERROR_SUCCESS)
        return status;
    if (type)
        *type = stored;
    return ERROR_SUCCESS;
}

LONG RegKey::readRaw(const QString &name, DWORD *type, QByteArray *data) const
{
    if (!m_key)
        return ERROR_INVALID_HANDLE;
    const std::wstring valueName = wide(name);
    LONG status = ERROR_MORE_DATA;
    for (int attempt = 0; attempt < kReadAttempts && status == ERROR_MORE_DATA; ++attempt) {
        DWORD stored = REG_NONE;
        DWORD size = 0;
        status = RegQueryValueExW(m_key.get(), valueName.c_str(), nullptr, &stored, nullptr, &size);
        if (status != ERROR_SUCCESS)
            return status;
        // One spare WCHAR of zeros, so text that was stored without its terminator still
        // ends inside the buffer.
        QByteArray bytes(static_cast<qsizetype>(size) + static_cast<qsizetype>(sizeof(WCHAR)), '\0');
        DWORD got = size;
        status = RegQueryValueExW(m_key.get(), valueName.c_str(), nullptr, &stored,
                                  reinterpret_cast<LPBYTE>(bytes.data()), &got);
        if (status == ERROR_SUCCESS) {
            bytes.truncate(static_cast<qsizetype>(got));
            if (type)
                *type = stored;
            if (data)
                *data = bytes;
        }
    }
    return status;
}

LONG RegKey::readString(const QString &name, QString *value, DWORD *type) const
{
    DWORD stored = REG_NONE;
    QByteArray bytes;
    const LONG status = readRaw(name, &stored, &bytes);
    if (status != ERROR_SUCCESS)
        return status;
    if (!isTextType(stored))
        return ERROR_UNSUPPORTED_TYPE;
    if (type)
        *type = stored;
    if (value)
        *value = fromWideBytes(bytes);
    return ERROR_SUCCESS;
}

LONG RegKey::readMultiString(const QString &name, QStringList *value) const
{
    DWORD stored = REG_NONE;
    QByteArray bytes;
    const LONG status = readRaw(name, &stored, &bytes);
    if (status != ERROR_SUCCESS)
        return status;
    if (isTextType(stored)) {
        if (value)
            *value = QStringList{fromWideBytes(bytes)};
        return ERROR_SUCCESS;
    }
    if (stored != REG_MULTI_SZ)
        return ERROR_UNSUPPORTED_TYPE;
    // A sequence of NUL-terminated strings ended by an empty one; a missing final
    // terminator still yields the last string.
    const std::vector<WCHAR> units = wideUnits(bytes);
    QStringList list;
    size_t start = 0;
    for (size_t i = 0; i <= units.size(); ++i) {
        if (i < units.size() && units[i] != L'\0')
            continue;
        if (i == start)
            break;
        list.append(QString::fromWCharArray(units.data() + start, static_cast<qsizetype>(i - start)));
        start = i + 1;
    }
    if (value)
        *value = list;
    return ERROR_SUCCESS;
}

LONG RegKey::readDword(const QString &name, DWORD *value) const
{
    DWORD stored = REG_NONE;
    QByteArray bytes;
    const LONG status = readRaw(name, &stored, &bytes);
    if (status != ERROR_SUCCESS)
        return status;
    if (stored != REG_DWORD && stored != REG_DWORD_BIG_ENDIAN)
        return ERROR_UNSUPPORTED_TYPE;
    if (bytes.size() != 4)
        return ERROR_INVALID_DATA;
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.constData());
    const DWORD result = stored == REG_DWORD ? DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24
                                             : DWORD(b[3]) | DWORD(b[2]) << 8 | DWORD(b[1]) << 16 | DWORD(b[0]) << 24;
    if (value)
        *value = result;
    return ERROR_SUCCESS;
}

LONG RegKey::readQword(const QString &name, quint64 *value) const
{
    DWORD stored = REG_NONE;
    QByteArray bytes;
    const LONG status = readRaw(name, &stored, &bytes);
    if (status != ERROR_SUCCESS)
        return status;
    if (stored == REG_DWORD || stored == REG_DWORD_BIG_ENDIAN) {
        DWORD narrow = 0;
        const LONG dwordStatus = readDword(name, &narrow);
        if (dwordStatus == ERROR_SUCCESS && value)
            *value = narrow;
        return dwordStatus;
    }
    if (stored != REG_QWORD)
        return ERROR_UNSUPPORTED_TYPE;
    if (bytes.size() != 8)
        return ERROR_INVALID_DATA;
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.constData());
    quint64 result = 0;
    for (int i = 7; i >= 0; --i)
        result = (result << 8) | b[i];
    if (value)
        *value = result;
    return ERROR_SUCCESS;
}

LONG RegKey::readBinary(const QString &name, QByteArray *value, DWORD *type) const
{
    return readRaw(name, type, value);
}

LONG RegKey::writeBinary(const QString &name, const QByteArray &value, DWORD type)
{
    if (!m_key)
        return ERROR_INVALID_HANDLE;
    const std::wstring valueName = wide(name);
    return RegSetValueExW(m_key.get(), valueName.c_str(), 0, type, reinterpret_cast<const BYTE *>(value.constData()),
                          static_cast<DWORD>(value.size()));
}

LONG RegKey::writeString(const QString &name, const QString &value)
{
    return writeBinary(name, toWideBytes(value), REG_SZ);
}

LONG RegKey::writeExpandString(const QString &name, const QString &value)
{
    return writeBinary(name, toWideBytes(value), REG_EXPAND_SZ);
}

LONG RegKey::writeMultiString(const QString &name, const QStringList &value)
{
    QByteArray bytes;
    for (const QString &item : value) {
        // An empty member would end the list early for every reader; it is left out.
        if (!item.isEmpty())
            bytes += toWideBytes(item);
    }
    bytes += toWideBytes(QString()); // the empty string that ends the list
    return writeBinary(name, bytes, REG_MULTI_SZ);
}

LONG RegKey::writeDword(const QString &name, DWORD value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return writeBinary(name, bytes, REG_DWORD);
}

LONG RegKey::writeQword(const QString &name, quint64 value)
{
    QByteArray bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return writeBinary(name, bytes, REG_QWORD);
}

LONG RegKey::deleteValue(const QString &name)
{
    if (!m_key)
        return ERROR_INVALID_HANDLE;
    const std::wstring valueName = wide(name);
    return RegDeleteValueW(m_key.get(), valueName.c_str());
}

LONG RegKey::deleteTree(const QString &subKey)
{
    if (!m_key)
        return ERROR_INVALID_HANDLE;
    if (subKey.isEmpty())
        return RegDeleteTreeW(m_key.get(), nullptr);
    const std::wstring path = wide(subKey);
    return RegDeleteTreeW(m_key.get(), path.c_str());
}

QByteArray RegKey::toWideBytes(const QString &text, bool terminate)
{
    std::wstring units = text.toStdWString();
    if (terminate)
        units.push_back(L'\0');
    return QByteArray(reinterpret_cast<const char *>(units.data()),
                      static_cast<qsizetype>(units.size() * sizeof(WCHAR)));
}

QString RegKey::fromWideBytes(const QByteArray &bytes)
{
    const std::vector<WCHAR> units = wideUnits(bytes);
    size_t length = 0;
    while (length < units.size() && units[length] != L'\0')
        ++length;
    return QString::fromWCharArray(units.data(), static_cast<qsizetype>(length));
}

} // namespace kelvoranth::platform
