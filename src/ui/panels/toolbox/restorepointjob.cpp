#include "ui/panels/toolbox/restorepointjob.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "appcore/operationlogservice.h"
#include "base/handedover.h"
#include "services/systemtoolsservice.h"

namespace kelvoranth {

const char *const RestorePointJob::kDescription = "KelvoRanth 操作前还原点";

bool RestorePointJob::start()
{
    if (m_running)
        return false;
    m_running = true;
    auto *watcher = new QFutureWatcher<ToolResult>(this);
    connect(watcher, &QFutureWatcher<ToolResult>::finished, this, [this, watcher] {
        const ToolResult result = watcher->result();
        watcher->deleteLater();
        Singleton<OperationLogService>::instance().record(QStringLiteral("系统还原"), QStringLiteral("创建还原点"),
                                                          QStringLiteral("手动"), result.ok, result.message,
                                                          QStringLiteral("GUI"));
        m_running = false;
        emit finished(result);
    });
    // The description is the system's record, the same in every language.
    const QString description = QString::fromUtf8(kDescription);
    watcher->setFuture(
        runOnPool([description] { return Singleton<SystemToolsService>::instance().createRestorePoint(description); }));
    return true;
}

} // namespace kelvoranth

#include "moc_restorepointjob.cpp"
