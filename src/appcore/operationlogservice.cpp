#include "appcore/operationlogservice.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QSaveFile>

#include "base/appfolders.h"
#include "base/metatypes.h"
#include "inventory/machinekey.h"
#include "platform/linkfreepath.h"

namespace kelvoranth {

namespace {

void trimToNewest(QList<OperationRecord> &records)
{
    if (records.size() > OperationLogService::kMaxRecords)
        records.erase(records.begin(), records.end() - OperationLogService::kMaxRecords);
}

} // namespace

OperationLogService::OperationLogService()
{
    registerRecordType<OperationRecord>();
    load();
}

OperationLogService::~OperationLogService() = default;

QString OperationLogService::filePath() const
{
    return QDir(appDataPath()).filePath(QStringLiteral("operation_log.json"));
}

void OperationLogService::load()
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray content = file.readAll();
    file.close();

    const QJsonDocument document = QJsonDocument::fromJson(content);
    if (!document.isArray()) {
        // An empty file holds no records; anything else may be the user's history in a form we
        // cannot read, and must survive the next write.
        if (!content.trimmed().isEmpty()) {
            m_unreadableFile = true;
            qWarning().noquote() << QStringLiteral("[OperationLog] 操作日志不是 JSON 数组, 无法读取: %1 —— "
                                                   "下次写入前另存, 日志从空开始")
                                        .arg(QDir::toNativeSeparators(filePath()));
        }
        return;
    }
    const QJsonArray array = document.array();
    m_records.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (element.isObject())
            m_records.append(OperationRecord::fromJson(element.toObject()));
    }
    trimToNewest(m_records);
}

void OperationLogService::persist()
{
    const QString path = filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (const QString link = platform::linkOnPath(path, appDataPath()); !link.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[OperationLog]") << platform::linkRefusal(path, link);
        return;
    }

    if (m_unreadableFile) {
        const QString aside = path + QStringLiteral(".corrupt-") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (QFile::exists(path) && !QFile::rename(path, aside)) {
            qWarning().noquote() << QStringLiteral("[OperationLog] 无法另存无法读取的操作日志到 %1, 本次不写入")
                                        .arg(QDir::toNativeSeparators(aside));
            return;
        }
        qWarning().noquote()
            << QStringLiteral("[OperationLog] 无法读取的操作日志已另存为 %1").arg(QDir::toNativeSeparators(aside));
        m_unreadableFile = false;
    }

    QJsonArray array;
    for (const OperationRecord &record : m_records)
        array.append(record.toJson());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << QStringLiteral("[OperationLog] 无法写入操作日志 %1: %2")
                                    .arg(QDir::toNativeSeparators(path), file.errorString());
        return;
    }
    file.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
    // A link planted while the file was written is refused as well.
    if (const QString link = platform::linkOnPath(path, appDataPath()); !link.isEmpty()) {
        file.cancelWriting();
        qWarning().noquote() << QStringLiteral("[OperationLog]") << platform::linkRefusal(path, link);
        return;
    }
    if (!file.commit())
        qWarning().noquote() << QStringLiteral("[OperationLog] 无法写入操作日志 %1: %2")
                                    .arg(QDir::toNativeSeparators(path), file.errorString());
}

void OperationLogService::record(const OperationRecord &record)
{
    OperationRecord copy = record;
    if (!copy.time.isValid())
        copy.time = QDateTime::currentDateTime();
    copy.undoSeal = copy.undoable ? undoSealOf(copy) : QString();
    m_records.append(copy);
    trimToNewest(m_records);
    persist();
    emit recorded(copy);
}

void OperationLogService::record(const QString &category, const QString &action, const QString &target, bool success,
                                 const QString &detail, const QString &source)
{
    OperationRecord entry;
    entry.time = QDateTime::currentDateTime();
    entry.category = category;
    entry.action = action;
    entry.target = target;
    entry.success = success;
    entry.detail = detail;
    entry.source = source;
    record(entry);
}

void OperationLogService::clear()
{
    m_records.clear();
    persist();
    emit cleared();
}

const QByteArray &OperationLogService::undoKey() const
{
    if (!m_undoKeyRead) {
        m_undoKeyRead = true;
        QByteArray machine;
        if (machinekey::read(&machine) == 0 && !machine.isEmpty())
            m_undoKey = machinekey::derive(machine, "operation-journal-undo");
    }
    return m_undoKey;
}

QString OperationLogService::undoSealOf(const OperationRecord &record) const
{
    const QByteArray &key = undoKey();
    if (key.isEmpty())
        return QString();
    // The fields as stored, in an encoding that keeps their borders.
    const QJsonArray fields{record.time.isValid() ? record.time.toString(Qt::ISODate) : QString(), record.undoKind,
                            record.undoTargetId, record.undoArg};
    const QByteArray message = "kelvoranth-journal-undo-v1\n" + QJsonDocument(fields).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256).toHex());
}

bool OperationLogService::isUndoAuthentic(const OperationRecord &record) const
{
    if (!record.undoable || record.undoSeal.isEmpty())
        return false;
    const QString expected = undoSealOf(record);
    if (expected.isEmpty() || expected.size() != record.undoSeal.size())
        return false;
    ushort difference = 0;
    for (int i = 0; i < expected.size(); ++i)
        difference |= expected.at(i).unicode() ^ record.undoSeal.at(i).unicode();
    return difference == 0;
}

} // namespace kelvoranth
