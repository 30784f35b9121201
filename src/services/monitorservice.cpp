#include "services/monitorservice.h"

#include <QDateTime>

#include "appcore/settingsservice.h"
#include "platform/systemmetricssampling.h"

namespace kelvoranth {

namespace {

// The commit charge alerts near the system's limit and re-arms only well below it, so a
// machine hovering around the limit is not told again and again.
constexpr double kCommitAlertPercent = 92.0;
constexpr double kCommitRearmPercent = 84.0;
constexpr qint64 kCommitSpacingMs = 300000;
constexpr qint64 kLoadSpacingMs = 60000;

constexpr double kBytesPerGiB = 1073741824.0;

// A load alert is due at or above its threshold (0 switches it off; NaN never reaches it),
// at most once a minute; a due alert counts from now.
bool loadAlertDue(double value, int threshold, qint64 now, qint64 &lastAlertMs)
{
    if (threshold <= 0 || !(value >= static_cast<double>(threshold)) || now - lastAlertMs < kLoadSpacingMs)
        return false;
    lastAlertMs = now;
    return true;
}

QString gigabytes(quint64 used, quint64 total)
{
    return QString::asprintf("%.1f / %.1f GB", static_cast<double>(used) / kBytesPerGiB,
                             static_cast<double>(total) / kBytesPerGiB);
}

} // namespace

MonitorService::MonitorService()
    : MonitorService(Singleton<SettingsService>::instance(), &platform::sampleSystemMetrics,
                     &QDateTime::currentMSecsSinceEpoch)
{}

MonitorService::MonitorService(SettingsService &settings, Sampler sampler, Clock clock, QObject *parent)
    : QObject(parent), m_settings(settings), m_sampler(std::move(sampler)), m_clock(std::move(clock))
{
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer, &QTimer::timeout, this, &MonitorService::onTick);
    connect(&m_settings, &SettingsService::monitorIntervalMsChanged, this, [this](int ms) {
        // A stopped timer reads the current interval when it starts.
        if (m_timer->isActive())
            m_timer->setInterval(ms);
    });
    // First receiver of every sample, ahead of any page.
    connect(this, &MonitorService::sampled, this, &MonitorService::onSampledForThreshold);
    connect(&m_settings, &SettingsService::cpuThresholdPercentChanged, this, &MonitorService::onThresholdChanged);
    connect(&m_settings, &SettingsService::memThresholdPercentChanged, this, &MonitorService::onThresholdChanged);

    m_thresholdActive = m_settings.cpuThresholdPercent() >= 1 || m_settings.memThresholdPercent() >= 1;
    if (m_thresholdActive)
        updateRunning();
}

MonitorService::~MonitorService() = default;

void MonitorService::start(int)
{
    m_uiRequested = true;
    ensureTimerRunning();
}

void MonitorService::stop()
{
    m_uiRequested = false;
    updateRunning();
}

bool MonitorService::isRunning() const
{
    return m_timer->isActive();
}

void MonitorService::updateRunning()
{
    if (m_uiRequested || m_thresholdActive)
        ensureTimerRunning();
    else if (m_timer->isActive())
        m_timer->stop();
}

void MonitorService::ensureTimerRunning()
{
    // A running timer keeps its phase.
    if (m_timer->isActive())
        return;
    // The sampler's rates cover the time since its previous call, so the first published
    // sample needs one taken before it. Once per process: a pause does not prime again.
    if (!m_primed) {
        m_sampler(m_lastSample);
        m_primed = true;
    }
    m_timer->start(m_settings.monitorIntervalMs());
}

void MonitorService::onThresholdChanged()
{
    m_thresholdActive = m_settings.cpuThresholdPercent() > 0 || m_settings.memThresholdPercent() > 0;
    updateRunning();
}

void MonitorService::onTick()
{
    m_sampler(m_lastSample);
    emit sampled(m_lastSample);
}

void MonitorService::onSampledForThreshold(const SystemMetrics &m)
{
    const qint64 now = m_clock();

    // The commit charge is checked whatever the thresholds say: when it reaches the limit,
    // allocations fail and programs crash.
    if (m_commitAlertArmed) {
        if (m.commitPercent >= kCommitAlertPercent && now - m_lastCommitAlertMs >= kCommitSpacingMs) {
            m_commitAlertArmed = false;
            m_lastCommitAlertMs = now;
            notify(QStringLiteral("提交内存逼近上限"),
                   QStringLiteral("已提交 %1%(承诺值 %2)逼近系统上限。新内存分配可能失败、程序可能崩溃。"
                                  "建议在「进程管理」按提交内存列排序, 关掉占用最多的程序。")
                       .arg(m.commitPercent, 0, 'f', 0)
                       .arg(gigabytes(m.commitUsedBytes, m.commitTotalBytes)),
                   AlertIcon::Critical, 8000);
        }
    } else if (m.commitPercent < kCommitRearmPercent) {
        m_commitAlertArmed = true;
    }

    const int cpuThreshold = m_settings.cpuThresholdPercent();
    const int memThreshold = m_settings.memThresholdPercent();
    if (loadAlertDue(m.cpuPercent, cpuThreshold, now, m_lastCpuAlertMs)) {
        notify(QStringLiteral("CPU 占用偏高"),
               QStringLiteral("当前 CPU 占用 %1%(阈值 %2%)。切到「进程管理」查看占用最高的进程。")
                   .arg(m.cpuPercent, 0, 'f', 1)
                   .arg(cpuThreshold),
               AlertIcon::Warning, 6000);
    }

    if (loadAlertDue(m.memoryPercent, memThreshold, now, m_lastMemAlertMs)) {
        notify(QStringLiteral("内存占用偏高"),
               QStringLiteral("当前内存占用 %1%(阈值 %2%) · %3。切到「实时监控」查看趋势。")
                   .arg(m.memoryPercent, 0, 'f', 1)
                   .arg(memThreshold)
                   .arg(gigabytes(m.memUsedBytes, m.memTotalBytes)),
               AlertIcon::Warning, 6000);
    }
}

void MonitorService::setNotifier(Notifier notifier)
{
    m_notifier = std::move(notifier);
}

void MonitorService::notify(const QString &title, const QString &message, AlertIcon icon, int milliseconds)
{
    if (m_notifier)
        m_notifier(title, message, icon, milliseconds);
}

} // namespace kelvoranth

#include "moc_monitorservice.cpp"
