// The one-click inspection: counts of the machine collected on the pool, then one report
// prompt built from them.
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>

#include "inventory/servicemanagerservice.h"
#include "inventory/signatureservice.h"
#include "inventory/startupservice.h"
#include "ui/panels/aichat/aichatpanel.h"
#include "ui/panels/aichat/aichatprompts.h"

namespace kelvoranth {

namespace {

// The function-local static is built on first use and shared by all panels. It starts empty, which
// makes runInspection fall back to collectInspection.
AiChatPanel::InspectionCollector &collectorOverride()
{
    static AiChatPanel::InspectionCollector collector;
    return collector;
}

constexpr qint64 kOneGiB = 1073741824;

} // namespace

// Takes effect from the next run: runInspection copies the collector, so a run already under way
// keeps the one it started with. An empty collector brings back the default.
void AiChatPanel::setInspectionCollector(InspectionCollector collector)
{
    collectorOverride() = std::move(collector);
}

// Called without a panel, so it touches no widget or member and hands everything back in the
// returned counts.
AiChatPanel::InspectionExtras AiChatPanel::collectInspection()
{
    InspectionExtras extras;
    const auto &startup = Singleton<StartupService>::instance();
    const auto &signatures = Singleton<SignatureService>::instance();
    for (const StartupItem &item : startup.listAll()) {
        ++extras.startupTotal;
        if (item.enabled)
            ++extras.startupEnabled;
        // Only a cached verdict is used. A state other than these three adds to the total alone,
        // not to the untrusted or unverified count.
        const SignatureStatus state = signatures.cached(item.exePath);
        if (state == SignatureStatus::Untrusted || state == SignatureStatus::Unsigned)
            ++extras.startupUntrusted;
        else if (state == SignatureStatus::NotChecked)
            ++extras.startupUnverified;
    }
    const QList<StartupItem> tasks = startup.listCategory(StartupCategory::ScheduledTask);
    extras.tasksTotal = int(tasks.size());
    for (const StartupItem &task : tasks)
        extras.tasksEnabled += task.enabled ? 1 : 0;
    extras.shellExtensions = int(startup.listCategory(StartupCategory::ShellExtension).size());

    const QList<ServiceItem> services = Singleton<ServiceManagerService>::instance().listAll();
    // An empty list is taken as a failed enumeration, so the zero counts below can be told from
    // real ones.
    extras.servicesEnumerated = !services.isEmpty();
    extras.servicesTotal = int(services.size());
    for (const ServiceItem &service : services) {
        if (service.state == ServiceState::Running)
            ++extras.servicesRunning;
        // Other start types count only in the total: of 200 services with 80 automatic and 20
        // disabled, 100 appear in neither count.
        if (service.startType == ServiceStartType::Auto || service.startType == ServiceStartType::AutoDelayed)
            ++extras.servicesAutoStart;
        else if (service.startType == ServiceStartType::Disabled)
            ++extras.servicesDisabled;
    }

    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        // The comparison is strict, so a volume of exactly 1073741824 bytes is left out.
        if (volume.isValid() && volume.isReady() && volume.bytesTotal() > kOneGiB)
            extras.disks.append({volume.rootPath(), volume.bytesTotal(), volume.bytesAvailable()});
    }
    return extras;
}

void AiChatPanel::runInspection()
{
    if (inspection && inspection->isBusy())
        return;
    // A job of its own each time: one given up at its limit goes with its job, and what it
    // finds later reaches nobody.
    inspection = std::make_unique<PageJob>(this);
    // Copied here, before the job starts, so the job never reads the shared override while it may
    // be replaced.
    const InspectionCollector collector = collectorOverride();
    inspection->start([collector] { return collector ? collector() : collectInspection(); },
                      [this](const InspectionExtras &extras) { onInspectionCollected(extras); });
    inspectButton->setEnabled(false);
    inspectButton->setText(tr("采集中…"));
    if (!inspectionTimer) {
        inspectionTimer = new QTimer(this);
        inspectionTimer->setSingleShot(true);
        connect(inspectionTimer, &QTimer::timeout, this, &AiChatPanel::onInspectionTimedOut);
    }
    inspectionTimer->start(inspectionTimeLimitMs);
}

void AiChatPanel::onInspectionCollected(const InspectionExtras &extras)
{
    if (!showsConversation())
        return;
    // Stopped before the prompt goes out, or the limit could still fire for a run that has ended.
    if (inspectionTimer)
        inspectionTimer->stop();
    inspectButton->setEnabled(true);
    inspectButton->setText(tr("🔍 一键系统巡检"));
    const QString snapshot = buildInspectionSnapshot(extras);
    // With no AI profile configured or a request in progress, the prompt is kept as the pending
    // one instead of being sent.
    sendOrQueuePrompt(tr("🔍 一键系统巡检"), aichat::inspectionPrompt(snapshot));
}

void AiChatPanel::onInspectionTimedOut()
{
    // A timeout that arrives after the job has ended changes nothing.
    if (!inspection || !inspection->isBusy())
        return;
    // With the job gone, the busy check in runInspection lets the next click start afresh.
    inspection.reset();
    inspectButton->setEnabled(true);
    inspectButton->setText(tr("🔍 一键系统巡检"));
    // Integer division drops the remainder: a limit of 1500 ms is shown as 1 second.
    appendErrorBubble(tr("系统巡检在 %1 秒内没有采集完 (启动项或服务列表无响应), 本次未发送。请稍后再试。")
                          .arg(inspectionTimeLimitMs / 1000));
}

QString AiChatPanel::buildInspectionSnapshot(const InspectionExtras &extras) const
{
    // The system context is read now, from the monitor's last sample, so it can be newer than the
    // collected counts.
    return aichat::inspectionSnapshot(currentSystemContext(), extras);
}

} // namespace kelvoranth
