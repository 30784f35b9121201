#include "standin.h"

#include <QAbstractEventDispatcher>
#include <QTest>

#include "platform/systembroadcasts.h"

#ifdef KR_HAVE_STANDIN
#include <sys/xattr.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "kr_standin.h"
#include "kr_standin_pdh.h"
#include "kr_standin_scm.h"
#include "kr_standin_signatures.h"
#endif

namespace krtest::standin {

#ifdef KR_HAVE_STANDIN

void failNext(const char *function, DWORD error, int count, int after)
{
    krstandin::failNext(function, error, count, after);
}

void failNextOnThisThread(const char *function, DWORD error, int count, int after)
{
    krstandin::failNextOnThisThread(function, error, count, after);
}

void holdWithoutDeleteSharing(const QString &path, bool held)
{
    krstandin::holdWithoutDeleteSharing(path, held);
}

bool mapNetworkDrive(const QString &drive, const QString &share, const QString &hostFolder)
{
    krstandin::mapNetworkDrive(drive, share, hostFolder);
    return true;
}

bool substDrive(const QString &drive, const QString &hostFolder)
{
    krstandin::substDrive(drive, hostFolder);
    return true;
}

bool setShortName(const QString &hostPath, const QString &shortName)
{
    krstandin::setShortName(hostPath, shortName);
    return true;
}

bool setReparseTag(const QString &path, DWORD tag)
{
    return krstandin::setReparseTag(path, tag);
}

bool makeCloudFolder(const QString &path)
{
    return krstandin::makeCloudFolder(path);
}

bool makeOnlineOnly(const QString &path)
{
    return krstandin::makeOnlineOnly(path);
}

int downloads()
{
    return krstandin::downloads();
}

bool defineSessionDrive(LogonSession session, const QString &drive, const QString &target)
{
    return krstandin::defineSessionDrive(session == LogonSession::Elevated ? krstandin::LogonSession::Elevated
                                                                           : krstandin::LogonSession::DesktopUser,
                                         drive, target);
}

bool shareFolder(const QString &share, const QString &hostFolder)
{
    krstandin::shareFolder(share, hostFolder);
    return true;
}

void setCallHook(std::function<void(const char *function)> hook)
{
    krstandin::setCallHook(std::move(hook));
}

void setDispositionFlagsKnown(DWORD flags, bool unknownIgnored)
{
    krstandin::setDispositionFlagsKnown(flags, unknownIgnored ? krstandin::UnknownDispositionFlags::Ignored
                                                              : krstandin::UnknownDispositionFlags::Refused);
}

void setDelayedMoveSourceNumbered(bool numbered)
{
    krstandin::setDelayedMoveSourceForm(numbered ? krstandin::DelayedMoveSourceForm::Numbered
                                                 : krstandin::DelayedMoveSourceForm::Plain);
}

void clearFaults()
{
    krstandin::clearFaults();
}

QList<QJsonObject> calls(const QString &name)
{
    return krstandin::calls(name);
}

void clearCalls()
{
    krstandin::clearCalls();
}

void setElevated(bool elevated)
{
    krstandin::setElevated(elevated);
}

QString root()
{
    return krstandin::root();
}

QString driveC()
{
    return krstandin::driveC();
}

QString hostPath(const QString &windowsPath)
{
    return krstandin::hostPath(windowsPath);
}

void setProcessCritical(quint32 pid, bool critical)
{
    krstandin::setProcessCritical(pid, critical);
}

void setProcessorGroups(const QList<int> &sizes)
{
    krstandin::setProcessorGroups(sizes);
}

void simulateResume()
{
    krstandin::simulateResume();
}

bool importReg(const QString &text, QString *error)
{
    return krstandin::importReg(text, error);
}

QString exportReg(const QString &keyPath)
{
    return krstandin::exportReg(keyPath);
}

void seedSampleMachine()
{
    const QByteArray saved = qgetenv("KELVORANTH_STANDIN_NOSEED");
    qunsetenv("KELVORANTH_STANDIN_NOSEED");
    krstandin::seedSampleMachine();
    qputenv("KELVORANTH_STANDIN_NOSEED", saved);
}

namespace {

bool writeStateFile(const QString &name, const QJsonObject &state)
{
    QFile file(krstandin::root() + QLatin1Char('/') + name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(state).toJson()) >= 0;
}

} // namespace

bool setRestorePointState(const QJsonObject &state)
{
    return writeStateFile(QStringLiteral("restore.json"), state);
}

bool setDefenderState(const QJsonObject &state)
{
    return writeStateFile(QStringLiteral("defender.json"), state);
}

bool setSimulatedEndpoints(const QList<SimulatedEndpoint> &rows)
{
    QJsonArray list;
    for (const SimulatedEndpoint &row : rows) {
        list.append(QJsonObject{{QStringLiteral("protocol"), row.udp ? QStringLiteral("udp") : QStringLiteral("tcp")},
                                {QStringLiteral("local"), row.localAddress},
                                {QStringLiteral("localPort"), row.localPort},
                                {QStringLiteral("remote"), row.remoteAddress},
                                {QStringLiteral("remotePort"), row.remotePort},
                                {QStringLiteral("state"), row.state},
                                {QStringLiteral("pid"), static_cast<qint64>(row.pid)}});
    }
    return writeStateFile(QStringLiteral("endpoints.json"), QJsonObject{{QStringLiteral("rows"), list}});
}

bool markAsDownloaded(const QString &path, const QByteArray &url)
{
    return ::setxattr(QFile::encodeName(path).constData(), "user.xdg.origin.url", url.constData(), size_t(url.size()),
                      0) == 0;
}

bool carriesDownloadMark(const QString &path)
{
    return ::getxattr(QFile::encodeName(path).constData(), "user.xdg.origin.url", nullptr, 0) >= 0;
}

void setProgramAnswer(const QString &name, const ProgramAnswer &answer)
{
    krstandin::ProgramAnswer a;
    a.exitCode = answer.exitCode;
    a.standardOutput = answer.standardOutput;
    a.standardError = answer.standardError;
    a.delayMs = answer.delayMs;
    a.mode = answer.mode;
    krstandin::setProgramAnswer(name, a);
}

QString installProgram(const QString &windowsPath)
{
    return krstandin::installProgram(windowsPath);
}

bool setRequiresAdministrator(const QString &windowsPath, bool required)
{
    return krstandin::setRequiresAdministrator(windowsPath, required);
}

QString toolProgram()
{
    return QStringLiteral(KR_STANDIN_TOOL);
}

QString recorderProgram()
{
    return QStringLiteral(KR_STANDIN_RECORDER);
}

bool setSignature(const QString &path, LONG result, const QString &signer, DWORD lastError, QString *error)
{
    return krstandin::setSignature(path, result, signer, lastError, error);
}

bool setSignedBy(const QString &path, LONG result, const QString &signer, const QString &publicKeySha256, bool revoked)
{
    krstandin::SignatureEntry entry;
    entry.result = result;
    entry.signer = signer;
    entry.publicKeySha256 = publicKeySha256;
    entry.revoked = revoked;
    return krstandin::setSignatureEntry(path, entry);
}

QString signerKeyOf(const QString &signer)
{
    krstandin::SignatureEntry entry;
    entry.signer = signer;
    return krstandin::signerPublicKey(entry);
}

bool setCatalogueSignature(const QString &path, const QString &signer, LONG result)
{
    return krstandin::setCatalogueSignature(path, signer, result);
}

bool removeSignature(const QString &path)
{
    return krstandin::removeSignature(path);
}

int signatureChecks()
{
    return krstandin::signatureCheckCount();
}

bool setServiceState(const QString &name, DWORD state, DWORD pid)
{
    return krstandin::scm::setRunState(name, state, pid);
}

DWORD serviceState(const QString &name)
{
    krstandin::scm::RunState state;
    return krstandin::scm::runState(name, &state) ? state.state : 0;
}

bool setServiceAcceptsStop(const QString &name, bool accepts)
{
    return krstandin::scm::setAcceptsStop(name, accepts);
}

void setServicePendingMs(int ms)
{
    krstandin::scm::setPendingMs(ms);
}

void afterNextServiceEnumerationProbe(std::function<void()> hook)
{
    krstandin::scm::afterNextEnumerationProbe(std::move(hook));
}

void setCounter(const QString &counterPath, double value)
{
    krstandin::setCounterOverride(counterPath, value);
}

void setCounterInstances(const QString &counterPath, const QList<QPair<QString, double>> &instances)
{
    krstandin::setCounterInstancesOverride(counterPath, instances);
}

void clearCounters()
{
    krstandin::clearCounterOverrides();
}

QString loopbackInstanceName()
{
    return krstandin::loopbackInstanceName();
}

#else

// Windows itself: nothing to steer, nothing recorded, nothing set up.

void failNext(const char *, DWORD, int, int)
{}

void failNextOnThisThread(const char *, DWORD, int, int)
{}

void holdWithoutDeleteSharing(const QString &, bool)
{}

bool mapNetworkDrive(const QString &, const QString &, const QString &)
{
    return false;
}

bool substDrive(const QString &, const QString &)
{
    return false;
}

bool defineSessionDrive(LogonSession, const QString &, const QString &)
{
    return false;
}

bool shareFolder(const QString &, const QString &)
{
    return false;
}

bool setShortName(const QString &, const QString &)
{
    return false;
}

bool setReparseTag(const QString &, DWORD)
{
    return false;
}

bool makeCloudFolder(const QString &)
{
    return false;
}

bool makeOnlineOnly(const QString &)
{
    return false;
}

int downloads()
{
    return 0;
}

void setCallHook(std::function<void(const char *function)>)
{}

void setDispositionFlagsKnown(DWORD, bool)
{}

void setDelayedMoveSourceNumbered(bool)
{}

void clearFaults()
{}

QList<QJsonObject> calls(const QString &)
{
    return {};
}

void clearCalls()
{}

void setElevated(bool)
{}

QString root()
{
    return QString();
}

QString driveC()
{
    return QString();
}

QString hostPath(const QString &windowsPath)
{
    return windowsPath;
}

void setProcessCritical(quint32, bool)
{}

void setProcessorGroups(const QList<int> &)
{}

void simulateResume()
{
    sendSystemMessage(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC);
    sendSystemMessage(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND);
}

void seedSampleMachine()
{}

bool importReg(const QString &, QString *error)
{
    if (error)
        *error = QStringLiteral("no stand-in registry here");
    return false;
}

QString exportReg(const QString &)
{
    return QString();
}

bool setRestorePointState(const QJsonObject &)
{
    return false;
}

bool setDefenderState(const QJsonObject &)
{
    return false;
}

bool setSimulatedEndpoints(const QList<SimulatedEndpoint> &)
{
    return false;
}

bool markAsDownloaded(const QString &, const QByteArray &)
{
    return false;
}

bool carriesDownloadMark(const QString &)
{
    return false;
}

void setProgramAnswer(const QString &, const ProgramAnswer &)
{}

QString installProgram(const QString &)
{
    return QString();
}

bool setRequiresAdministrator(const QString &, bool)
{
    return false;
}

QString toolProgram()
{
    return QString();
}

QString recorderProgram()
{
    return QString();
}

bool setSignature(const QString &, LONG, const QString &, DWORD, QString *error)
{
    if (error)
        *error = QStringLiteral("no stand-in trust provider here");
    return false;
}

bool setSignedBy(const QString &, LONG, const QString &, const QString &, bool)
{
    return false;
}

QString signerKeyOf(const QString &)
{
    return QString();
}

bool setCatalogueSignature(const QString &, const QString &, LONG)
{
    return false;
}

bool removeSignature(const QString &)
{
    return false;
}

int signatureChecks()
{
    return 0;
}

bool setServiceState(const QString &, DWORD, DWORD)
{
    return false;
}

DWORD serviceState(const QString &)
{
    return 0;
}

bool setServiceAcceptsStop(const QString &, bool)
{
    return false;
}

void setServicePendingMs(int)
{}

void afterNextServiceEnumerationProbe(std::function<void()>)
{}

void setCounter(const QString &, double)
{}

void setCounterInstances(const QString &, const QList<QPair<QString, double>> &)
{}

void clearCounters()
{}

QString loopbackInstanceName()
{
    return QString();
}

#endif

void sendSystemMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    kelvoranth::platform::SystemBroadcasts *broadcasts = kelvoranth::platform::SystemBroadcasts::instance();
    QVERIFY(broadcasts);
#ifndef KR_HAVE_STANDIN
    QVERIFY(broadcasts->window());
    SendMessageW(broadcasts->window(), message, wParam, lParam);
#else
    MSG msg = {};
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    qintptr result = 0;
    QAbstractEventDispatcher::instance()->filterNativeEvent(QByteArrayLiteral("windows_generic_MSG"), &msg, &result);
#endif
}

void setSessionLocked(bool locked)
{
    // The session id is this session's; the receiver is registered for it alone.
    sendSystemMessage(WM_WTSSESSION_CHANGE, locked ? WTS_SESSION_LOCK : WTS_SESSION_UNLOCK, 1);
}

void reset()
{
#ifdef KR_HAVE_STANDIN
    krstandin::releaseHoldsWithoutDeleteSharing();
#endif
    clearFaults();
    clearCalls();
    setElevated(true);
    setDispositionFlagsKnown(kAllDispositionFlags);
    setDelayedMoveSourceNumbered(false);
}

} // namespace krtest::standin
