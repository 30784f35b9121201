#pragma once
// The tool box's restore point as a task that outlives the page: System Restore takes tens of
// seconds, and a theme change rebuilds every page meanwhile. The task runs on the pool,
// journals its outcome here (so the record is never lost with a page) and tells whichever
// page is showing. GUI thread only.
#include <QObject>

#include "base/singleton.h"
#include "services/toolresult.h"
#include "ui/widgets/pagejob.h"

namespace kelvoranth {

class RestorePointJob : public QObject, public Singleton<RestorePointJob>
{
    Q_OBJECT
    friend class Singleton<RestorePointJob>;

public:
    static const char *const kDescription; // "KelvoRanth 操作前还原点"

    bool running() const { return m_job.isBusy(); }
    // Starts a restore point; false (and nothing started) while one is still being created.
    bool start();

signals:
    // After the outcome has been journalled.
    void finished(const kelvoranth::ToolResult &result);

private:
    RestorePointJob() = default;

    PageJob m_job{this};
};

} // namespace kelvoranth
