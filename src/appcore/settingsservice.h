#pragma once
// The user's settings of the main program: monitor interval and alert thresholds, alert ring
// size, the MCP HTTP bearer token, theme mode and start-minimised flag, plus the autostart
// switch (the presence of the logon task, not a stored key).
#include <QObject>
#include <QString>

#include "base/opresult.h"
#include "base/singleton.h"

namespace kelvoranth {

class SettingsService : public QObject, public Singleton<SettingsService>
{
    Q_OBJECT

public:
    // Loads every key once. The program uses Singleton<SettingsService>::instance(); tests
    // build their own objects to load a prepared store afresh.
    SettingsService();
    ~SettingsService() override;

    int monitorIntervalMs() const { return m_monitorIntervalMs; }
    int alertRingBufferSize() const { return m_alertRingBufferSize; }
    int cpuThresholdPercent() const { return m_cpuThresholdPercent; }
    int memThresholdPercent() const { return m_memThresholdPercent; }
    QString mcpHttpToken() const { return m_mcpHttpToken; }
    QString themeMode() const { return m_themeMode; }
    bool startMinimized() const { return m_startMinimized; }

    // Each setter applies its key's rule and, when the result differs from the value held,
    // keeps it, writes it and emits the key's signal.
    void setMonitorIntervalMs(int ms);
    void setAlertRingBufferSize(int size);
    void setCpuThresholdPercent(int percent);
    void setMemThresholdPercent(int percent);
    void setMcpHttpToken(const QString &token);
    void setThemeMode(const QString &mode);
    void setStartMinimized(bool minimized);

    // Asks the platform on the first call only: each query runs the Task Scheduler tool.
    bool autoStartEnabled();
    // The platform's result unchanged; the cache and the signal follow only a success.
    OpResult setAutoStartEnabled(bool on);

    // Connected to the system theme watcher: pages follow the system's light or dark setting
    // only while the user has chosen "system".
    void reevaluateSystemTheme();

    // 64 lower-case hexadecimal characters from 32 bytes of the system's cryptographic random
    // source. Stores nothing.
    static QString generateRandomToken();

signals:
    void monitorIntervalMsChanged(int ms);
    void alertRingBufferSizeChanged(int size);
    void cpuThresholdPercentChanged(int percent);
    void memThresholdPercentChanged(int percent);
    void mcpHttpTokenChanged(const QString &token);
    void themeModeChanged(const QString &mode);
    void startMinimizedChanged(bool minimized);
    void autoStartChanged(bool on);

private:
    int m_monitorIntervalMs = 1000;
    int m_alertRingBufferSize = 1000;
    int m_cpuThresholdPercent = 80;
    int m_memThresholdPercent = 90;
    QString m_mcpHttpToken;
    QString m_themeMode = QStringLiteral("light");
    bool m_startMinimized = false;
    bool m_autoStartEnabled = false;
    bool m_autoStartKnown = false;
};

} // namespace kelvoranth
