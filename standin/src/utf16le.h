#pragma once
// The stand-in's one UTF-16LE codec. Windows keeps registry text, DPAPI descriptions and
// PowerShell's encoded commands as UTF-16 code units, low byte first, whatever the host.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace krstandin::utf16le {

// Code unit `index` of `bytes` (which holds at least 2 * index + 2 bytes).
inline uint16_t unitAt(const QByteArray &bytes, qsizetype index)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(2 * index)) |
                                 (static_cast<uint8_t>(bytes.at(2 * index + 1)) << 8));
}

inline void appendUnit(QByteArray &bytes, uint16_t unit)
{
    bytes.append(static_cast<char>(unit & 0xff));
    bytes.append(static_cast<char>(unit >> 8));
}

// The units of `text`, followed by one zero unit when `terminate`.
QByteArray encode(const QString &text, bool terminate = false);
// Every whole unit of `bytes` (an odd last byte is left out), zero units included.
QString decode(const QByteArray &bytes);
// The text before the first zero unit.
QString decodeUntilNull(const QByteArray &bytes);
// A REG_MULTI_SZ list: each non-empty text ended by a zero unit, the list by another.
QByteArray encodeList(const QStringList &items);
// The texts of a REG_MULTI_SZ list, up to the empty one that ends it.
QStringList decodeList(const QByteArray &bytes);

} // namespace krstandin::utf16le
