#include "appcore/operationrecord.h"

namespace kelvoranth {

namespace {

QString textOr(const QJsonObject &object, QLatin1String key, const QString &fallback = QString())
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : fallback;
}

bool boolOr(const QJsonObject &object, QLatin1String key, bool fallback)
{
    const QJsonValue value = object.value(key);
    return value.isBool() ? value.toBool() : fallback;
}

} // namespace

QJsonObject OperationRecord::toJson() const
{
    return QJsonObject{
        {QStringLiteral("time"), time.isValid() ? time.toString(Qt::ISODate) : QString()},
        {QStringLiteral("category"), category},
        {QStringLiteral("action"), action},
        {QStringLiteral("target"), target},
        {QStringLiteral("success"), success},
        {QStringLiteral("detail"), detail},
        {QStringLiteral("source"), source},
        {QStringLiteral("undoable"), undoable},
        {QStringLiteral("undoKind"), undoKind},
        {QStringLiteral("undoTargetId"), undoTargetId},
        {QStringLiteral("undoArg"), undoArg},
        {QStringLiteral("undoSeal"), undoSeal},
        {QStringLiteral("undone"), undone},
    };
}

OperationRecord OperationRecord::fromJson(const QJsonObject &object)
{
    OperationRecord record;
    const QString time = textOr(object, QLatin1String("time"));
    if (!time.isEmpty())
        record.time = QDateTime::fromString(time, Qt::ISODate);
    record.category = textOr(object, QLatin1String("category"));
    record.action = textOr(object, QLatin1String("action"));
    record.target = textOr(object, QLatin1String("target"));
    record.success = boolOr(object, QLatin1String("success"), true);
    record.detail = textOr(object, QLatin1String("detail"));
    record.source = textOr(object, QLatin1String("source"), record.source);
    record.undoable = boolOr(object, QLatin1String("undoable"), false);
    record.undoKind = textOr(object, QLatin1String("undoKind"));
    record.undoTargetId = textOr(object, QLatin1String("undoTargetId"));
    record.undoArg = textOr(object, QLatin1String("undoArg"));
    record.undoSeal = textOr(object, QLatin1String("undoSeal"));
    record.undone = boolOr(object, QLatin1String("undone"), false);
    return record;
}

bool OperationRecord::sameChange(const OperationRecord &other) const
{
    // To the second, as the file keeps the time.
    const bool sameTime = time.isValid() == other.time.isValid() &&
                          (!time.isValid() || time.toSecsSinceEpoch() == other.time.toSecsSinceEpoch());
    return sameTime && undoKind == other.undoKind && undoTargetId == other.undoTargetId && undoArg == other.undoArg;
}

} // namespace kelvoranth
