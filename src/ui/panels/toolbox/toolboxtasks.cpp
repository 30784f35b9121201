#include "ui/panels/toolbox/toolboxtasks.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include "base/handedover.h"

namespace kelvoranth {

bool ToolboxTasks::start(const QString &task, std::function<ToolResult()> work)
{
    if (m_running.contains(task))
        return false;
    m_running.insert(task);
    auto *watcher = new QFutureWatcher<ToolResult>(this);
    connect(watcher, &QFutureWatcher<ToolResult>::finished, this, [this, watcher, task] {
        const ToolResult result = watcher->result();
        watcher->deleteLater();
        m_running.remove(task);
        emit finished(task, result);
    });
    watcher->setFuture(runOnPool([work = std::move(work)] { return work(); }));
    return true;
}

} // namespace kelvoranth

#include "moc_toolboxtasks.cpp"
