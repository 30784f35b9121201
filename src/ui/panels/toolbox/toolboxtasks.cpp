#include "ui/panels/toolbox/toolboxtasks.h"

namespace kelvoranth {

bool ToolboxTasks::running(const QString &task) const
{
    const auto found = m_jobs.find(task);
    return found != m_jobs.end() && found->second->isBusy();
}

bool ToolboxTasks::anyRunning() const
{
    for (const auto &[task, job] : m_jobs)
        if (job->isBusy())
            return true;
    return false;
}

bool ToolboxTasks::start(const QString &task, std::function<ToolResult()> work)
{
    std::unique_ptr<PageJob> &job = m_jobs[task];
    if (!job)
        job = std::make_unique<PageJob>(this);
    return job->start(std::move(work), [this, task](const ToolResult &result) { emit finished(task, result); });
}

} // namespace kelvoranth

#include "moc_toolboxtasks.cpp"
