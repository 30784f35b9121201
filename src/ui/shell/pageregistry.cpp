#include "ui/shell/pageregistry.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QPointer>

#include "inventory/junkitem.h"
#include "inventory/netconnection.h"
#include "inventory/processsnapshot.h"
#include "services/largefileitem.h"
#include "ui/panels/aichat/aichatpanel.h"
#include "ui/panels/alerts/alertmodel.h"
#include "ui/panels/alerts/alertpanel.h"
#include "ui/panels/clipboard/clipboardhistorypanel.h"
#include "ui/panels/envedit/environmenteditorpanel.h"
#include "ui/panels/filecleanup/filecleanuppanel.h"
#include "ui/panels/junkclean/junkcleanpanel.h"
#include "ui/panels/mcpsetup/mcpserverpanel.h"
#include "ui/panels/monitor/monitorpanel.h"
#include "ui/panels/nettools/nettoolspanel.h"
#include "ui/panels/network/netmonitorpanel.h"
#include "ui/panels/oplog/operationlogpanel.h"
#include "ui/panels/ports/portpanel.h"
#include "ui/panels/processes/processexplorerpanel.h"
#include "ui/panels/services/servicemodel.h"
#include "ui/panels/services/servicepanel.h"
#include "ui/panels/settings/settingspanel.h"
#include "ui/panels/startup/startupmodel.h"
#include "ui/panels/startup/startuppanel.h"
#include "ui/panels/toolbox/toolboxpanel.h"
#include "ui/panels/tweaks/wintweakpanel.h"
#include "ui/panels/uninstaller/uninstallmodel.h"
#include "ui/panels/uninstaller/uninstallpanel.h"
#include "ui/panels/unlocker/unlockerpanel.h"
#include "ui/panels/virusscan/virusscanpanel.h"
#include "ui/shell/mainwindow.h"

namespace kelvoranth {

namespace {

// Hands a page's record to the AI page's ask-about entry `method` (an invokable taking exactly
// this record), after the window has switched to the AI page. An entry that fits no method of
// the page is a programming error and is reported, not passed over in silence.
template <typename Record> void askAiPage(MainWindow *window, const char *method, const Record &record)
{
    window->routeExplain([window, method, record] {
        QWidget *ai = window->panel(QStringLiteral("ai-chat"));
        if (!ai)
            return;
        const QMetaObject *meta = ai->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod candidate = meta->method(i);
            if (candidate.name() == method && candidate.parameterCount() == 1 &&
                candidate.parameterMetaType(0) == QMetaType::fromType<Record>()) {
                candidate.invoke(ai, Qt::DirectConnection, QArgument<Record>(candidate.parameterTypeName(0), record));
                return;
            }
        }
        qWarning("[PageRegistry] the AI page has no entry %s(%s)", method, QMetaType::fromType<Record>().name());
    });
}

void wireAiChat(QWidget *page, MainWindow *window)
{
    QObject::connect(static_cast<AiChatPanel *>(page), &AiChatPanel::openAiSettingsRequested, window,
                     &MainWindow::onOpenAiSettings);
}

void wireProcesses(QWidget *page, MainWindow *window)
{
    QObject::connect(static_cast<ProcessExplorerPanel *>(page), &ProcessExplorerPanel::explainProcessRequested, window,
                     [window](const ProcessSnapshot &process) { askAiPage(window, "askAboutProcess", process); });
}

void wireNetwork(QWidget *page, MainWindow *window)
{
    QObject::connect(
        static_cast<NetMonitorPanel *>(page), &NetMonitorPanel::explainConnectionRequested, window,
        [window](const NetConnection &connection) { askAiPage(window, "askAboutConnection", connection); });
}

// The unlocker page works through the window's own unlocker manager and drop broker, which
// outlive it (a theme change builds the page anew).
PageEntry unlockerPage(QStringList ids, QString title)
{
    return {std::move(ids),
            std::move(title),
            [](MainWindow *window) -> QWidget * {
                return new UnlockerPanel(window->unlockerManager(), window->dropBroker(), window);
            },
            {}};
}

void wireAlerts(QWidget *page, MainWindow *window)
{
    auto *panel = static_cast<AlertPanel *>(page);
    AlertModel *model = panel->alertModel();
    window->wireAlertBadge(QStringLiteral("alerts"), model, [model] { return model->warningOrCriticalCount(); });
    QObject::connect(panel, &AlertPanel::explainAlertRequested, window,
                     [window](const AlertEvent &event) { askAiPage(window, "askAboutAlert", event); });
}

void wireMonitor(QWidget *page, MainWindow *window)
{
    QObject::connect(static_cast<MonitorPanel *>(page), &MonitorPanel::explainMemoryRequested, window,
                     [window](const SystemMetrics &metrics) { askAiPage(window, "askAboutMemory", metrics); });
}

void wireUninstaller(QWidget *page, MainWindow *window)
{
    auto *panel = static_cast<UninstallPanel *>(page);
    window->wireCountBadge(QStringLiteral("uninstaller"), panel->entriesModel(),
                           [page = QPointer<UninstallPanel>(panel)] {
                               if (page)
                                   page->ensureListed();
                           });
    QObject::connect(panel, &UninstallPanel::explainSoftwareRequested, window,
                     [window](const UninstallEntry &entry) { askAiPage(window, "askAboutSoftware", entry); });
}

void wireJunkClean(QWidget *page, MainWindow *window)
{
    QObject::connect(static_cast<JunkCleanPanel *>(page), &JunkCleanPanel::explainJunkRequested, window,
                     [window](const JunkItem &item) { askAiPage(window, "askAboutJunk", item); });
}

void wireFileCleanup(QWidget *page, MainWindow *window)
{
    QObject::connect(static_cast<FileCleanupPanel *>(page), &FileCleanupPanel::explainFileRequested, window,
                     [window](const LargeFileItem &item) { askAiPage(window, "askAboutLargeFile", item); });
}

void wireVirusScan(QWidget *page, MainWindow *window)
{
    QObject::connect(static_cast<VirusScanPanel *>(page), &VirusScanPanel::explainThreatRequested, window,
                     [window](const VirusThreatItem &threat) { askAiPage(window, "askAboutThreat", threat); });
}

void wireStartup(QWidget *page, MainWindow *window)
{
    auto *startup = static_cast<StartupPanel *>(page);
    window->wireCountBadge(QStringLiteral("startup"), startup->startupModel(),
                           [page = QPointer<StartupPanel>(startup)] {
                               if (page)
                                   page->ensureListed();
                           });
    QObject::connect(startup, &StartupPanel::explainStartupRequested, window,
                     [window](const StartupItem &item) { askAiPage(window, "askAboutStartupItem", item); });
}

void wireServices(QWidget *page, MainWindow *window)
{
    QObject::connect(static_cast<ServicePanel *>(page), &ServicePanel::explainServiceRequested, window,
                     [window](const ServiceItem &service) { askAiPage(window, "askAboutService", service); });
}

} // namespace

QList<PageEntry> defaultPages()
{
    // Explain routes (MainWindow::routeExplain) and badges (wireCountBadge, wireAlertBadge)
    // join each entry together with its real page.
    return {
        unlockerPage({QStringLiteral("unlocker")}, QStringLiteral("文件解锁")),
        pageOf<AiChatPanel>({QStringLiteral("ai-chat")}, QStringLiteral("AI 诊断"), &wireAiChat),
        pageOf<ProcessExplorerPanel>({QStringLiteral("processes")}, QStringLiteral("进程管理"), &wireProcesses),
        pageOf<StartupPanel>({QStringLiteral("startup")}, QStringLiteral("启动项管理"), &wireStartup),
        pageOf<NetMonitorPanel>({QStringLiteral("network")}, QStringLiteral("网络监视"), &wireNetwork),
        pageOf<PortPanel>({QStringLiteral("ports")}, QStringLiteral("端口占用")),
        pageOf<ServicePanel>({QStringLiteral("services")}, QStringLiteral("服务管理"), &wireServices),
        pageOf<WinTweakPanel>({QStringLiteral("tweaks")}, QStringLiteral("系统优化")),
        pageOf<ToolboxPanel>({QStringLiteral("toolbox")}, QStringLiteral("工具箱")),
        pageOf<NetToolsPanel>({QStringLiteral("nettools")}, QStringLiteral("网络工具")),
        pageOf<UninstallPanel>({QStringLiteral("uninstaller")}, QStringLiteral("软件管理"), &wireUninstaller),
        pageOf<FileCleanupPanel>(
            {QStringLiteral("file-cleanup"), QStringLiteral("large-files"), QStringLiteral("duplicate-files")},
            QStringLiteral("文件查找"), &wireFileCleanup),
        pageOf<JunkCleanPanel>({QStringLiteral("junk-clean")}, QStringLiteral("垃圾清理"), &wireJunkClean),
        pageOf<MonitorPanel>({QStringLiteral("monitor")}, QStringLiteral("实时监控"), &wireMonitor),
        pageOf<AlertPanel>({QStringLiteral("alerts")}, QStringLiteral("异常告警"), &wireAlerts),
        pageOf<OperationLogPanel>({QStringLiteral("oplog")}, QStringLiteral("操作记录")),
        pageOf<EnvironmentEditorPanel>({QStringLiteral("env-editor")}, QStringLiteral("环境变量")),
        pageOf<VirusScanPanel>({QStringLiteral("virus-scan")}, QStringLiteral("病毒扫描"), &wireVirusScan),
        pageOf<ClipboardHistoryPanel>({QStringLiteral("clipboard")}, QStringLiteral("剪贴板历史")),
        pageOf<McpServerPanel>({QStringLiteral("mcp")}, QStringLiteral("MCP 接入")),
        pageOf<SettingsPanel>({QStringLiteral("settings")}, QStringLiteral("设置")),
    };
}

} // namespace kelvoranth
