#pragma once
// How the tools take their arguments, spell shared values and fail. The input schemas never
// validate, so an argument of the wrong type falls back to the tool's default (or fails the
// tool's own range check) instead of failing the call.
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/signaturestatus.h"
#include "inventory/startupitem.h"

namespace kelvoranth::mcptools {

// Ends the tool call; the dispatcher answers it as a tool error with this text.
[[noreturn]] inline void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

// The value as a variant converts it to a signed 64-bit number: numbers and numeric texts
// convert ("100" gives 100), true gives 1, anything else (absent, null, other text, objects) 0.
inline qint64 argInt64(const QJsonValue &value)
{
    bool ok = false;
    const qint64 number = value.toVariant().toLongLong(&ok);
    return ok ? number : 0;
}

// A 32-bit integer only when the value is a number with an integral value in range; texts,
// fractions, booleans and absence give the default.
inline int argInt(const QJsonValue &value, int defaultValue)
{
    if (!value.isDouble())
        return defaultValue;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number ||
        number < static_cast<double>(std::numeric_limits<int>::min()) ||
        number > static_cast<double>(std::numeric_limits<int>::max()))
        return defaultValue;
    return static_cast<int>(number);
}

// The text when the value is a JSON string (an empty one too), otherwise the default.
inline QString argText(const QJsonValue &value, const QString &defaultValue)
{
    return value.isString() ? value.toString() : defaultValue;
}

// True only for the JSON value true.
inline bool argFlag(const QJsonValue &value)
{
    return value.isBool() && value.toBool();
}

// Bytes as megabytes with one decimal, as shown to the user.
inline QString megabytesText(qint64 bytes)
{
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1);
}

// Bytes as megabytes with at most one decimal, as a JSON number.
inline double megabytes(qint64 bytes)
{
    return megabytesText(bytes).toDouble();
}

// The verdict as the tools show it; empty for a value outside the enumeration.
inline QString signatureLabel(SignatureStatus status)
{
    switch (status) {
    case SignatureStatus::NotChecked:
        return QStringLiteral("—");
    case SignatureStatus::Trusted:
        return QStringLiteral("已签名 ✓");
    case SignatureStatus::Untrusted:
        return QStringLiteral("签名无效");
    case SignatureStatus::Unsigned:
        return QStringLiteral("未签名");
    case SignatureStatus::Unknown:
        return QStringLiteral("未知");
    }
    return QString();
}

// The Run key a startup entry of that hive lives in.
inline QString runKeyPath(StartupSource source)
{
    switch (source) {
    case StartupSource::LocalMachine:
        return QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    case StartupSource::LocalMachine32:
        return QStringLiteral("HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run");
    case StartupSource::CurrentUser:
        break;
    }
    return QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

// A listing tool's failure: an empty list is only a failure when the service says so; an
// empty machine is a result.
template <typename Service, typename Record> void throwIfFailed(const Service &service, const QList<Record> &records)
{
    if (!records.isEmpty())
        return;
    const QString error = service.lastError();
    if (!error.isEmpty())
        fail(error);
}

} // namespace kelvoranth::mcptools
