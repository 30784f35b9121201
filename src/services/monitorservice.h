#pragma once
// Periodic whole-machine sampling for the status line, the live charts and the AI page, and
// the CPU, memory and commit-charge tray alerts that keep working while the window is hidden.
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

#include "base/singleton.h"
#include "platform/systemmetrics.h"

namespace kelvoranth {

class SettingsService;

class MonitorService : public QObject, public Singleton<MonitorService>
{
    Q_OBJECT

public:
    // Fills one sample; rates cover the time since the previous call.
    using Sampler = std::function<void(SystemMetrics &)>;
    // Milliseconds since the epoch.
    using Clock = std::function<qint64()>;
    // The balloon's icon. The values are those of the tray's own message icons, so the
    // desktop start-up hands them on unchanged.
    enum class AlertIcon { Information = 1, Warning = 2, Critical = 3 };
    // Shows one alert as a tray balloon for `milliseconds`. The service itself has no
    // widgets; the desktop start-up hands it the tray.
    using Notifier =
        std::function<void(const QString &title, const QString &message, AlertIcon icon, int milliseconds)>;

    // The program's monitor: the settings singleton, the system's own sampling and clock.
    MonitorService();
    MonitorService(SettingsService &settings, Sampler sampler, Clock clock, QObject *parent = nullptr);
    ~MonitorService() override;

    // A page wants samples. The argument carries no meaning. One request for all pages: any
    // page's stop() withdraws it.
    void start(int unused = 0);
    void stop();
    bool isRunning() const;
    // The timer runs exactly while a page asks for it or an alert threshold is on.
    void updateRunning();

    void onTick();
    void onSampledForThreshold(const SystemMetrics &m);

    // The most recent sample (all zero before the first one).
    const SystemMetrics &lastSample() const { return m_lastSample; }

    // Alerts raised while no notifier is set are lost, as are those the tray cannot show yet;
    // their spacing still counts.
    void setNotifier(Notifier notifier);

signals:
    void sampled(const kelvoranth::SystemMetrics &m);

private:
    void ensureTimerRunning();
    void onThresholdChanged();
    void notify(const QString &title, const QString &message, AlertIcon icon, int milliseconds);

    SettingsService &m_settings;
    Sampler m_sampler;
    Clock m_clock;
    Notifier m_notifier;

    QTimer *m_timer = nullptr;
    SystemMetrics m_lastSample;
    bool m_primed = false;
    bool m_uiRequested = false;
    bool m_thresholdActive = false;
    qint64 m_lastCpuAlertMs = 0;
    qint64 m_lastMemAlertMs = 0;
    qint64 m_lastCommitAlertMs = 0;
    bool m_commitAlertArmed = true;
};

} // namespace kelvoranth
