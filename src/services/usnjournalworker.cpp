#include "services/usnjournalworker.h"

#include <windows.h>

#include <QHash>
#include <QMutexLocker>
#include <QtDebug>

#include <vector>

#include "platform/usnrecordparser.h"
#include "services/usnalertmapping.h"

namespace kelvoranth {

namespace {

constexpr quint32 kReadBufferBytes = 4096;
constexpr int kDirectoryCacheLimit = 8192;
// A purged start position is read again from the journal's oldest record after this pause,
// so a journal that is purged faster than it is read does not keep the thread spinning.
constexpr int kPurgedPauseMs = 250;

} // namespace

QString UsnJournalWorker::failureText(QChar driveLetter, Step step, quint32 error)
{
    const QString drive = QString(driveLetter) + QLatin1Char(':');
    const QString code = QString::number(error);
    QString why;
    switch (step) {
    case Step::Open:
        if (error == ERROR_ACCESS_DENIED)
            why = QStringLiteral("没有打开该卷的权限 (错误 %1), 读取变更日志需要管理员权限").arg(code);
        else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            why = QStringLiteral("找不到该卷 (错误 %1)").arg(code);
        else
            why = QStringLiteral("无法打开该卷 (错误 %1)").arg(code);
        break;
    case Step::Query:
        // FSCTL_QUERY_USN_JOURNAL: ERROR_JOURNAL_NOT_ACTIVE when the volume has no journal yet,
        // ERROR_INVALID_FUNCTION / ERROR_NOT_SUPPORTED on a file system without one (FAT32,
        // exFAT) ("FSCTL_QUERY_USN_JOURNAL control code", Microsoft Learn).
        if (error == ERROR_JOURNAL_NOT_ACTIVE)
            why = QStringLiteral(
                      "该卷的 USN 变更日志未开启 (错误 %1), 可用 fsutil usn createjournal m=1000 a=100 %2 开启")
                      .arg(code, drive);
        else if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION)
            why = QStringLiteral("该卷不支持 USN 变更日志 (错误 %1), FAT32、exFAT 等非 NTFS 卷没有变更日志").arg(code);
        else
            why = QStringLiteral("查询该卷的 USN 变更日志失败 (错误 %1)").arg(code);
        break;
    case Step::Read:
        return QStringLiteral("驱动器 %1 的文件变更监控已中断: 读取 USN 变更日志失败 (错误 %2)").arg(drive, code);
    }
    return QStringLiteral("驱动器 %1 的文件变更未被监控: %2").arg(drive, why);
}

UsnJournalWorker::UsnJournalWorker(QChar driveLetter, QObject *parent)
    : QObject(parent), m_driveLetter(driveLetter), m_volume(driveLetter)
{}

UsnJournalWorker::~UsnJournalWorker() = default;

bool UsnJournalWorker::pauseUnlessCancelled(int ms)
{
    QMutexLocker locker(&m_pauseMutex);
    if (!m_cancelRequested)
        m_pauseWake.wait(&m_pauseMutex, ms);
    return m_cancelRequested;
}

void UsnJournalWorker::process()
{
    emit started_();

    quint32 error = 0;
    if (!m_volume.open(&error)) {
        emit failed(failureText(m_driveLetter, Step::Open, error));
        emit stopped();
        return;
    }

    platform::UsnJournalInfo journal;
    if (!m_volume.queryJournal(&journal, &error)) {
        m_volume.close();
        emit failed(failureText(m_driveLetter, Step::Query, error));
        emit stopped();
        return;
    }

    // Only records written after the watch started are reported.
    qint64 startUsn = journal.nextUsn;
    QHash<quint64, QString> directoryCache;
    // Whole 64-bit words, so the buffer is aligned as the records in it are.
    std::vector<quint64> buffer(kReadBufferBytes / sizeof(quint64));
    char *bytes = reinterpret_cast<char *>(buffer.data());
    bool warnedMalformed = false;
    QString failure;

    while (!m_cancelRequested) {
        quint32 returned = 0;
        if (!m_volume.readJournal(journal.journalId, startUsn, bytes, kReadBufferBytes, &returned, &error)) {
            if (error == ERROR_HANDLE_EOF)
                continue;
            if (error == ERROR_JOURNAL_ENTRY_DELETED) {
                if (pauseUnlessCancelled(kPurgedPauseMs))
                    break;
                platform::UsnJournalInfo current;
                if (!m_volume.queryJournal(&current, &error)) {
                    failure = failureText(m_driveLetter, Step::Read, error);
                    break;
                }
                qWarning().noquote() << "[UsnJournal] records up to" << current.firstUsn
                                     << "were purged before they were read";
                journal = current;
                startUsn = current.firstUsn;
                continue;
            }
            if (!m_cancelRequested)
                failure = failureText(m_driveLetter, Step::Read, error);
            break;
        }
        // The count comes from the same call as the records: never trust it past the buffer.
        const platform::UsnReadBatch batch =
            platform::parseUsnReadBuffer(bytes, static_cast<qsizetype>(qMin(returned, kReadBufferBytes)));
        if (!batch.valid)
            continue;
        startUsn = batch.nextUsn;
        if (batch.malformed && !warnedMalformed) {
            qWarning() << "[UsnJournal] a journal read held a malformed record; the rest of that batch was dropped";
            warnedMalformed = true;
        }
        for (const platform::UsnRecord &record : batch.records) {
            QString folder;
            const auto cached = directoryCache.constFind(record.parentFileReference);
            if (cached != directoryCache.constEnd()) {
                folder = *cached;
            } else {
                folder = m_volume.folderPath(record.parentFileReference);
                if (directoryCache.size() < kDirectoryCacheLimit)
                    directoryCache.insert(record.parentFileReference, folder);
            }
            emit alert(usnAlertForRecord(record, folder));
        }
    }

    m_volume.close();
    if (!failure.isEmpty())
        emit failed(failure);
    emit stopped();
}

void UsnJournalWorker::cancel()
{
    {
        QMutexLocker locker(&m_pauseMutex);
        m_cancelRequested = true;
        m_pauseWake.wakeAll();
    }
    m_volume.cancelRead();
}

} // namespace kelvoranth

#include "moc_usnjournalworker.cpp"
