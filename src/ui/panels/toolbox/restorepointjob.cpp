#include "ui/panels/toolbox/restorepointjob.h"

#include "appcore/operationlogservice.h"
#include "services/systemtoolsservice.h"

namespace kelvoranth {

const char *const RestorePointJob::kDescription = "KelvoRanth 操作前还原点";

bool RestorePointJob::start()
{
    // The description is the system's record, the same in every language.
    const QString description = QString::fromUtf8(kDescription);
    return m_job.start(
        [description] { return Singleton<SystemToolsService>::instance().createRestorePoint(description); },
        [this](const ToolResult &result) {
            Singleton<OperationLogService>::instance().record(QStringLiteral("系统还原"), QStringLiteral("创建还原点"),
                                                              QStringLiteral("手动"), result.ok, result.message,
                                                              QStringLiteral("GUI"));
            emit finished(result);
        });
}

} // namespace kelvoranth

#include "moc_restorepointjob.cpp"
