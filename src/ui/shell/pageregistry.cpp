#include "ui/shell/pageregistry.h"

#include <QMetaObject>

#include "inventory/processsnapshot.h"
#include "ui/panels/mcpsetup/mcpserverpanel.h"
#include "ui/panels/processes/processexplorerpanel.h"
#include "ui/panels/settings/settingspanel.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/placeholderpage.h"

namespace kelvoranth {

namespace {

// A page whose own widgets are not in this version yet.
PageEntry placeholder(QStringList ids, const char *title)
{
    const QString name = QString::fromUtf8(title);
    return {std::move(ids), name, [name](MainWindow *window) { return new PlaceholderPage(name, window); }, {}};
}

// Hands a page's record to the AI page's ask-about entry `method` (an invokable taking the
// record), after the window has switched to the AI page. Until the AI page has that entry the
// switch alone happens.
template <typename Record> void askAiPage(MainWindow *window, const char *method, const Record &record)
{
    window->routeExplain([window, method, record] {
        QWidget *ai = window->panel(QStringLiteral("ai-chat"));
        if (!ai)
            return;
        const char *type = QMetaType::fromType<Record>().name();
        const QByteArray signature = QByteArray(method) + '(' + type + ')';
        if (ai->metaObject()->indexOfMethod(signature.constData()) < 0)
            return;
        QMetaObject::invokeMethod(ai, method, Qt::DirectConnection, QArgument<Record>(type, record));
    });
}

void wireProcesses(QWidget *page, MainWindow *window)
{
    QObject::connect(static_cast<ProcessExplorerPanel *>(page), &ProcessExplorerPanel::explainProcessRequested, window,
                     [window](const ProcessSnapshot &process) { askAiPage(window, "askAboutProcess", process); });
}

} // namespace

QList<PageEntry> defaultPages()
{
    // Explain routes (MainWindow::routeExplain) and badges (wireCountBadge, wireAlertBadge)
    // join each entry together with its real page.
    return {
        placeholder({QStringLiteral("unlocker")}, "文件解锁"),
        placeholder({QStringLiteral("ai-chat")}, "AI 诊断"),
        pageOf<ProcessExplorerPanel>({QStringLiteral("processes")}, QStringLiteral("进程管理"), &wireProcesses),
        placeholder({QStringLiteral("startup")}, "启动项管理"),
        placeholder({QStringLiteral("network")}, "网络监视"),
        placeholder({QStringLiteral("ports")}, "端口占用"),
        placeholder({QStringLiteral("services")}, "服务管理"),
        placeholder({QStringLiteral("tweaks")}, "系统优化"),
        placeholder({QStringLiteral("toolbox")}, "工具箱"),
        placeholder({QStringLiteral("nettools")}, "网络工具"),
        placeholder({QStringLiteral("uninstaller")}, "软件管理"),
        placeholder({QStringLiteral("file-cleanup"), QStringLiteral("large-files"), QStringLiteral("duplicate-files")},
                    "文件查找"),
        placeholder({QStringLiteral("junk-clean")}, "垃圾清理"),
        placeholder({QStringLiteral("monitor")}, "实时监控"),
        placeholder({QStringLiteral("alerts")}, "异常告警"),
        placeholder({QStringLiteral("oplog")}, "操作记录"),
        placeholder({QStringLiteral("env-editor")}, "环境变量"),
        placeholder({QStringLiteral("virus-scan")}, "病毒扫描"),
        placeholder({QStringLiteral("clipboard")}, "剪贴板历史"),
        pageOf<McpServerPanel>({QStringLiteral("mcp")}, QStringLiteral("MCP 接入")),
        pageOf<SettingsPanel>({QStringLiteral("settings")}, QStringLiteral("设置")),
    };
}

} // namespace kelvoranth
