#include "appcore/operationlogservice.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>

#include "base/appfolders.h"
#include "base/datafilecap.h"
#include "base/jsonarrayscan.h"
#include "base/metatypes.h"
#include "base/textcap.h"
#include "inventory/machinekey.h"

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
    m_io.setMaxThreadCount(1);
    // A change made just before the program ends still reaches the file.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &OperationLogService::waitForIdle);
    const QString path = filePath();
    m_io.start([this, path] {
        LoadResult result = readFile(path);
        {
            QMutexLocker lock(&m_loadMutex);
            m_loadResult = std::move(result);
            m_loadReady = true;
        }
        QMetaObject::invokeMethod(this, &OperationLogService::finishLoad, Qt::QueuedConnection);
    });
}

OperationLogService::~OperationLogService()
{
    // Without the application its data folder is unknown: the program's own journal was
    // written when the application was about to quit.
    if (QCoreApplication::instance())
        waitForIdle();
    else
        m_io.waitForDone();
}

QString OperationLogService::filePath()
{
    return QDir(appDataPath()).filePath(QStringLiteral("operation_log.json"));
}

OperationRecord OperationLogService::capped(const OperationRecord &record)
{
    OperationRecord copy = record;
    for (QString *text : {&copy.category, &copy.action, &copy.target, &copy.detail, &copy.source})
        *text = cappedText(*text, kMaxTextChars);
    if (copy.undoKind.size() > kMaxUndoChars || copy.undoTargetId.size() > kMaxUndoChars ||
        copy.undoArg.size() > kMaxUndoChars) {
        copy.undoable = false;
        copy.undoKind.clear();
        copy.undoTargetId.clear();
        copy.undoArg.clear();
        copy.undoSeal.clear();
    }
    return copy;
}

OperationLogService::LoadResult OperationLogService::readFile(const QString &path)
{
    LoadResult result;
    // Through the held data folder, never through a link: a folder swapped for a link to a
    // decoy journal would otherwise hand the page records nobody made here.
    const datafile::StoreFile file = datafile::readStoreFile(path, kMaxFileBytes, QStringLiteral("[OperationLog]"),
                                                             QStringLiteral("操作日志"), QStringLiteral("日志"));
    switch (file.outcome) {
    case platform::LinkFreeRead::Missing:
        return result;
    case platform::LinkFreeRead::TooLarge:
        result.unreadable = true;
        return result;
    case platform::LinkFreeRead::Failed:
        // Not an empty journal: what the file holds is unknown, so it is not written over.
        result.refusal = file.problem;
        return result;
    case platform::LinkFreeRead::Read:
        break;
    }
    const QByteArray &content = file.bytes;

    // Only the newest records are kept, so only they are parsed, newest first.
    QList<JsonSpan> elements;
    bool readable = jsonArrayElements(content, &elements);
    for (qsizetype i = elements.size() - 1; readable && i >= 0 && result.records.size() < kMaxRecords; --i) {
        const auto [begin, end] = elements.at(i);
        QJsonParseError error;
        const QJsonDocument element = QJsonDocument::fromJson(
            "[" + QByteArray::fromRawData(content.constData() + begin, end - begin) + "]", &error);
        if (error.error != QJsonParseError::NoError) {
            readable = false;
            break;
        }
        const QJsonValue value = element.array().at(0);
        if (value.isObject())
            result.records.prepend(capped(OperationRecord::fromJson(value.toObject())));
    }
    if (!readable) {
        result.records.clear();
        // An empty file holds no records; anything else may be the user's history in a form we
        // cannot read, and must survive the next write.
        if (!content.trimmed().isEmpty()) {
            result.unreadable = true;
            qWarning().noquote() << QStringLiteral("[OperationLog] 操作日志不是 JSON 数组, 无法读取: %1 —— "
                                                   "下次写入前另存, 日志从空开始")
                                        .arg(QDir::toNativeSeparators(path));
        }
    }
    return result;
}

void OperationLogService::finishLoad()
{
    LoadResult result;
    {
        QMutexLocker lock(&m_loadMutex);
        if (!m_loadReady)
            return;
        m_loadReady = false;
        result = std::move(m_loadResult);
    }
    m_unreadableFile = result.unreadable;
    const bool readAgain = m_loaded;
    bool refused = false;
    {
        QMutexLocker lock(&m_loadMutex);
        // The first refusal stays the words the page shows until the file is read.
        if (result.refusal.isEmpty())
            m_readRefusal.clear();
        else if (m_readRefusal.isEmpty())
            m_readRefusal = result.refusal;
        m_readHandedOver = false;
        refused = !m_readRefusal.isEmpty();
    }
    if (refused && m_told.first(result.refusal))
        qWarning().noquote() << QStringLiteral("[OperationLog] %1; 新的记录暂不写入文件").arg(result.refusal);
    m_loaded = true;
    if (!m_clearedBeforeLoad) {
        // Records made while the file was read come after its records.
        result.records.append(m_records);
        m_records = std::move(result.records);
        trimToNewest(m_records);
    }
    if (!refused)
        m_clearedBeforeLoad = false;
    m_writer.setReady();
    // Read at last, after a refusal: the file's records and this run's are written together.
    if (readAgain && !refused)
        m_writer.schedule();
    emit loaded();
}

CoalescedWriter::Write OperationLogService::writeJob()
{
    return [this, records = m_records] {
        const QString error = writeFile(records);
        {
            QMutexLocker lock(&m_loadMutex);
            m_writeOutcome = error;
            m_writeOutcomeReady = true;
        }
        QMetaObject::invokeMethod(this, &OperationLogService::takeWriteOutcome, Qt::QueuedConnection);
    };
}

void OperationLogService::takeWriteOutcome()
{
    QString error;
    {
        QMutexLocker lock(&m_loadMutex);
        if (!m_writeOutcomeReady)
            return;
        m_writeOutcomeReady = false;
        error = m_writeOutcome;
    }
    noteWrite(error);
}

void OperationLogService::waitForIdle()
{
    m_io.waitForDone();
    finishLoad();
    takeWriteOutcome();
    // The journal's thread is idle: what is due is written here, in order after the earlier
    // writes.
    m_writer.writeNow();
    takeWriteOutcome();
    // A write that read the file at last, after a refused load, handed its records over: they
    // join the journal's and are written now too.
    finishLoad();
    m_writer.writeNow();
    takeWriteOutcome();
}

QString OperationLogService::readRefusal()
{
    QMutexLocker lock(&m_loadMutex);
    return m_readRefusal;
}

QString OperationLogService::writeFile(const QList<OperationRecord> &records)
{
    const QString path = filePath();
    QString refusal = appDataWriteRefusal(path);
    if (refusal.isEmpty())
        makeAppDataFolder(QFileInfo(path).absolutePath(), &refusal);
    if (!refusal.isEmpty()) {
        if (m_told.first(refusal))
            qWarning().noquote() << QStringLiteral("[OperationLog]") << refusal;
        return refusal;
    }
    if (const QString unread = readRefusal(); !unread.isEmpty()) {
        // The journal as the file holds it was never read: a write now would replace it with
        // this run's records alone. The file is read again instead; once it reads, its records
        // join the journal's on the GUI thread, which writes them all. The same words until
        // then, so the page is told once.
        const QString notWritten = QStringLiteral("%1; 新的记录暂不写入文件").arg(unread);
        {
            QMutexLocker lock(&m_loadMutex);
            if (m_readHandedOver)
                return notWritten;
        }
        LoadResult again = readFile(path);
        if (!again.refusal.isEmpty())
            return notWritten;
        {
            QMutexLocker lock(&m_loadMutex);
            m_loadResult = std::move(again);
            m_loadReady = true;
            m_readHandedOver = true;
        }
        QMetaObject::invokeMethod(this, &OperationLogService::finishLoad, Qt::QueuedConnection);
        return notWritten;
    }

    if (m_unreadableFile && QFile::exists(path)) {
        QString aside;
        if (!datafile::setAside(path, &aside)) {
            // The same words at every write (the log says why once), so the journal page is
            // told once and not again at every record.
            return QStringLiteral("无法读取的操作日志 %1 无法另存, 它保持原样; 新的记录暂不写入文件")
                .arg(QDir::toNativeSeparators(path));
        }
        qWarning().noquote()
            << QStringLiteral("[OperationLog] 无法读取的操作日志已另存为 %1").arg(QDir::toNativeSeparators(aside));
    }
    m_unreadableFile = false;

    QJsonArray array;
    for (const OperationRecord &record : records)
        array.append(record.toJson());
    // Written beside it and renamed over it while the way to it is held: a link swapped in
    // on the way is refused, never followed.
    QString problem;
    if (!replaceAppDataFile(path, QJsonDocument(array).toJson(QJsonDocument::Compact), &problem)) {
        if (m_told.first(problem))
            qWarning().noquote() << QStringLiteral("[OperationLog] 无法写入操作日志:") << problem;
        return QStringLiteral("无法写入操作日志: %1").arg(problem);
    }
    return QString();
}

void OperationLogService::noteWrite(const QString &error)
{
    if (error == m_writeError)
        return;
    m_writeError = error;
    emit writeErrorChanged(m_writeError);
}

void OperationLogService::record(const OperationRecord &record)
{
    OperationRecord copy = capped(record);
    if (!copy.time.isValid())
        copy.time = QDateTime::currentDateTime();
    copy.undone = false;
    copy.undoSeal = copy.undoable ? undoSealOf(copy) : QString();
    m_records.append(copy);
    trimToNewest(m_records);
    m_writer.schedule();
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
    // What the file holds and the page never showed is cleared too, once it is read.
    if (!m_loaded || !readRefusal().isEmpty())
        m_clearedBeforeLoad = true;
    m_writer.schedule();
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

int OperationLogService::indexOfSealed(const OperationRecord &record) const
{
    for (int i = static_cast<int>(m_records.size()) - 1; i >= 0; --i) {
        const OperationRecord &held = m_records.at(i);
        if (!held.undone && held.sameChange(record) && held.undoSeal == record.undoSeal)
            return i;
    }
    return -1;
}

bool OperationLogService::undoAllowed(const OperationRecord &record) const
{
    return isUndoAuthentic(record) && indexOfSealed(record) >= 0;
}

bool OperationLogService::markUndone(const OperationRecord &record)
{
    if (!isUndoAuthentic(record))
        return false;
    const int index = indexOfSealed(record);
    if (index < 0)
        return false;
    OperationRecord &held = m_records[index];
    held.undone = true;
    held.undoSeal.clear();
    m_writer.schedule();
    emit undoneMarked(held);
    return true;
}

bool OperationLogService::isUndoAuthentic(const OperationRecord &record) const
{
    if (!record.undoable || record.undone || record.undoSeal.isEmpty())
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
