#include "appcore/settingsservice.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QSettings>

#include "platform/autostart.h"
#include "platform/dpapi.h"

namespace kelvoranth {

namespace {

const QString kMonitorIntervalKey = QStringLiteral("monitor/intervalMs");
const QString kAlertRingKey = QStringLiteral("alert/ringBufferSize");
const QString kCpuThresholdKey = QStringLiteral("monitor/cpuThresholdPercent");
const QString kMemThresholdKey = QStringLiteral("monitor/memThresholdPercent");
const QString kMcpHttpTokenKey = QStringLiteral("mcp/httpToken");
const QString kThemeModeKey = QStringLiteral("ui/themeMode");
const QString kStartMinimizedKey = QStringLiteral("app/startMinimized");

int ruleInterval(int ms)
{
    return qBound(500, ms, 5000);
}

int ruleRingSize(int size)
{
    return qBound(100, size, 10000);
}

// Only a value below 1 switches the alert off; 1..49 would alert all the time, so it becomes 50.
int ruleThreshold(int percent)
{
    return percent < 1 ? 0 : qBound(50, percent, 100);
}

bool isThemeMode(const QString &mode)
{
    return mode == QLatin1String("light") || mode == QLatin1String("dark") || mode == QLatin1String("system");
}

// The token guards an elevated server, so it is kept only in the user's protected form. What
// does not unprotect (damaged, another user's, written in clear by hand) counts as absent.
QString unprotectToken(const QString &stored)
{
    if (stored.isEmpty())
        return QString();
    return QString::fromUtf8(platform::Dpapi::unprotect(stored.toLatin1()));
}

void writeValue(const QString &key, const QVariant &value)
{
    QSettings settings;
    settings.setValue(key, value);
}

// Keeps and stores a new value; false when it is the one already held (nothing to announce).
template <typename T> bool storeIfChanged(T &field, const T &value, const QString &key)
{
    if (value == field)
        return false;
    field = value;
    writeValue(key, value);
    return true;
}

} // namespace

SettingsService::SettingsService()
{
    QSettings settings;
    m_monitorIntervalMs = ruleInterval(settings.value(kMonitorIntervalKey, 1000).toInt());
    m_alertRingBufferSize = ruleRingSize(settings.value(kAlertRingKey, 1000).toInt());
    m_cpuThresholdPercent = ruleThreshold(settings.value(kCpuThresholdKey, 80).toInt());
    m_memThresholdPercent = ruleThreshold(settings.value(kMemThresholdKey, 90).toInt());
    m_mcpHttpToken = unprotectToken(settings.value(kMcpHttpTokenKey).toString());
    const QString mode = settings.value(kThemeModeKey, QStringLiteral("light")).toString().toLower();
    m_themeMode = isThemeMode(mode) ? mode : QStringLiteral("light");
    m_startMinimized = settings.value(kStartMinimizedKey, false).toBool();
}

SettingsService::~SettingsService() = default;

void SettingsService::setMonitorIntervalMs(int ms)
{
    const int value = ruleInterval(ms);
    if (storeIfChanged(m_monitorIntervalMs, value, kMonitorIntervalKey))
        emit monitorIntervalMsChanged(value);
}

void SettingsService::setAlertRingBufferSize(int size)
{
    const int value = ruleRingSize(size);
    if (storeIfChanged(m_alertRingBufferSize, value, kAlertRingKey))
        emit alertRingBufferSizeChanged(value);
}

void SettingsService::setCpuThresholdPercent(int percent)
{
    const int value = ruleThreshold(percent);
    if (storeIfChanged(m_cpuThresholdPercent, value, kCpuThresholdKey))
        emit cpuThresholdPercentChanged(value);
}

void SettingsService::setMemThresholdPercent(int percent)
{
    const int value = ruleThreshold(percent);
    if (storeIfChanged(m_memThresholdPercent, value, kMemThresholdKey))
        emit memThresholdPercentChanged(value);
}

void SettingsService::setMcpHttpToken(const QString &token)
{
    if (token == m_mcpHttpToken)
        return;
    m_mcpHttpToken = token;
    const QByteArray protectedToken = platform::Dpapi::protect(token.toUtf8());
    if (protectedToken.isEmpty() && !token.isEmpty()) {
        // Never fall back to clear text; without a stored token the next start makes a new one.
        qWarning("[SettingsService] MCP HTTP token could not be protected; it is kept for this run only");
        QSettings().remove(kMcpHttpTokenKey);
    } else {
        writeValue(kMcpHttpTokenKey, QString::fromLatin1(protectedToken));
    }
    emit mcpHttpTokenChanged(token);
}

void SettingsService::setThemeMode(const QString &mode)
{
    const QString value = mode.toLower();
    if (isThemeMode(value) && storeIfChanged(m_themeMode, value, kThemeModeKey))
        emit themeModeChanged(value);
}

void SettingsService::setStartMinimized(bool minimized)
{
    if (storeIfChanged(m_startMinimized, minimized, kStartMinimizedKey))
        emit startMinimizedChanged(minimized);
}

bool SettingsService::autoStartEnabled()
{
    if (!m_autoStartKnown) {
        m_autoStartEnabled = platform::autoStartEnabled();
        m_autoStartKnown = true;
    }
    return m_autoStartEnabled;
}

OpResult SettingsService::setAutoStartEnabled(bool on)
{
    const OpResult result = platform::setAutoStart(on);
    if (result.ok) {
        m_autoStartEnabled = on;
        m_autoStartKnown = true;
        emit autoStartChanged(on);
    }
    return result;
}

void SettingsService::reevaluateSystemTheme()
{
    // The theme itself re-reads the system's light or dark setting when it is applied again.
    if (m_themeMode == QLatin1String("system"))
        emit themeModeChanged(m_themeMode);
}

QString SettingsService::generateRandomToken()
{
    QString token;
    token.reserve(64);
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < 8; ++i)
        token += QStringLiteral("%1").arg(random->generate(), 8, 16, QLatin1Char('0'));
    return token;
}

} // namespace kelvoranth

#include "moc_settingsservice.cpp"
