#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include "inventory/fileunlockservice.h"
#include "inventory/manager.h"
#include "inventory/processinfo.h"

namespace kelvoranth {

// Between the file-unlocker page and FileUnlockService: announces each request, forwards
// it, relays the results, and keeps every log line in the operations log on disk.
class UnlockerManager : public Manager
{
    Q_OBJECT

public:
    explicit UnlockerManager(QObject *parent = nullptr);

    void initialize() override;
    void shutdown() override;
    QString name() const override;

    void requestQuery(const QStringList &paths);
    void requestCloseHandles();
    void requestKill(const QList<quint32> &pids);
    void requestScheduleDeleteOnReboot(const QStringList &paths);

    static QString operationsLogFilePath();
    static void writeLogFile(const QString &message, FileUnlockService::OpLevel level);

signals:
    void processesUpdated(const QList<kelvoranth::ProcessInfo> &procs);
    void queryFailed(const QString &reason);
    void logEmitted(const QString &message, kelvoranth::FileUnlockService::OpLevel level);

private slots:
    void onServiceQueryFinished(const QList<kelvoranth::ProcessInfo> &processes);
    void onServiceQueryFailed(const QString &reason);
    void onServiceOperationLog(const QString &message, kelvoranth::FileUnlockService::OpLevel level);

private:
    void log(const QString &message, FileUnlockService::OpLevel level);
    static void ensureLogDir();
};

} // namespace kelvoranth
