#pragma once
// The tool box's actions that can take seconds (emptying a full recycle bin, restarting the
// shell) as tasks that outlive the page: each runs on the pool, one of a kind at a time, and
// its end reaches whichever page is showing, also one built again after a theme change while
// it ran. GUI thread only.
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

#include "base/singleton.h"
#include "services/toolresult.h"
#include "ui/widgets/pagejob.h"

namespace kelvoranth {

class ToolboxTasks : public QObject, public Singleton<ToolboxTasks>
{
    Q_OBJECT
    friend class Singleton<ToolboxTasks>;

public:
    bool running(const QString &task) const;
    bool anyRunning() const;
    // Runs `work` on the pool; false (and nothing started) while the task still runs.
    bool start(const QString &task, std::function<ToolResult()> work);

signals:
    void finished(const QString &task, const kelvoranth::ToolResult &result);

private:
    ToolboxTasks() = default;

    // One job per task, kept once made.
    std::map<QString, std::unique_ptr<PageJob>> m_jobs;
};

} // namespace kelvoranth
