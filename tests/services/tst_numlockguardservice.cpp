// The Num Lock guard against a real X server: the server's own Num Lock state, as the stock
// "xset q" reports it, is what the tests read; resumes and session locks come as the system's
// messages through the stand-in.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

#include "platform/shellpower.h"
#include "services/numlockguardservice.h"
#include "standin.h"
#include "testenv.h"

#ifdef KR_HAVE_STANDIN
#include <sys/prctl.h>
#endif

using namespace kelvoranth;

class TestNumLockGuardService : public QObject
{
    Q_OBJECT

    QProcess m_server;
    QByteArray m_display;

    NumLockGuardService &guard() { return Singleton<NumLockGuardService>::instance(); }

    // "on", "off", or what went wrong.
    QString serverNumLock()
    {
        QProcess xset;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
        xset.setProcessEnvironment(environment);
        xset.start(QStringLiteral("xset"), {QStringLiteral("q")});
        if (!xset.waitForFinished(10000) || xset.exitCode() != 0)
            return QStringLiteral("<xset failed>");
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Num Lock:\\s+(on|off)"))
                                                  .match(QString::fromLocal8Bit(xset.readAllStandardOutput()));
        return match.hasMatch() ? match.captured(1) : QStringLiteral("<no Num Lock in xset q>");
    }

    static bool storedSwitch() { return QSettings().value(QLatin1String(NumLockGuardService::kEnabledKey)).toBool(); }

    // A resume from sleep in a session locked on the way down: the guard acts on the unlock, as
    // soon as the event loop takes it up (a resume in an unlocked session is acted on after a
    // settle time).
    static void lockedResume()
    {
        krtest::standin::setSessionLocked(true);
        krtest::standin::simulateResume();
        krtest::standin::setSessionLocked(false);
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
#ifndef KR_HAVE_STANDIN
        QSKIP("Num Lock is checked against an X server and resumes come from the stand-in's trigger; on Windows the "
              "same functions are the keyboard's own toggle state and the power broadcast");
#else
        for (const char *program : {"Xvfb", "xset"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/setup.sh installs it)").arg(program)));
        }
        m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // -noreset: by default the server resets when its last client leaves, and refuses
        // connections while it does; each "xset q" here is such a last client.
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-noreset")});
        // The server writes its display number once it accepts connections; a loaded machine
        // may take a while to get it there.
        QElapsedTimer waited;
        waited.start();
        while (!m_server.canReadLine() && m_server.state() != QProcess::NotRunning && !waited.hasExpired(60000))
            m_server.waitForReadyRead(1000);
        const QByteArray number = m_server.readLine().trimmed();
        QVERIFY2(!number.isEmpty(), qPrintable(QStringLiteral("Xvfb did not start: ") +
                                               QString::fromLocal8Bit(m_server.readAllStandardError())));
        m_display = ':' + number;
        qputenv("DISPLAY", m_display);
        QCOMPARE(serverNumLock(), QStringLiteral("off"));
#endif
    }

    void cleanupTestCase()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }

    // Runs first: the guard's single instance is built here.
    void aStoredSwitchLocksAtStart()
    {
        QSettings().setValue(QLatin1String(NumLockGuardService::kEnabledKey), true);
        QCOMPARE(serverNumLock(), QStringLiteral("off"));
        QVERIFY(guard().isEnabled());
        QVERIFY(guard().enabled());
        QCOMPARE(serverNumLock(), QStringLiteral("on"));
    }

#ifdef KR_HAVE_STANDIN
    // Locked on the way down: nothing is pressed while the sign-in screen has the keyboard,
    // and Num Lock is switched on at the unlock.
    void resumeWhileEnabled()
    {
        platform::setNumLockOn(false);
        QCOMPARE(serverNumLock(), QStringLiteral("off"));
        krtest::standin::setSessionLocked(true);
        krtest::standin::simulateResume();
        QCoreApplication::processEvents();
        QCOMPARE(serverNumLock(), QStringLiteral("off"));
        krtest::standin::setSessionLocked(false);
        QCoreApplication::processEvents();
        QCOMPARE(serverNumLock(), QStringLiteral("on"));
    }

    // Both broadcasts of one resume (the second when the user turns up) press the key at most
    // once: with Num Lock off before, it is on after, not toggled back off.
    void bothBroadcastsOfOneResumeSwitchOnOnce()
    {
        platform::setNumLockOn(false);
        krtest::standin::simulateResume();
        QCOMPARE(serverNumLock(), QStringLiteral("off")); // settling
        QTRY_COMPARE_WITH_TIMEOUT(serverNumLock(), QStringLiteral("on"), 10000);
        krtest::standin::sendSystemMessage(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND);
        krtest::standin::setSessionLocked(true);
        krtest::standin::setSessionLocked(false);
        QCoreApplication::processEvents();
        QCOMPARE(serverNumLock(), QStringLiteral("on"));
    }

    void disabling()
    {
        QSignalSpy changed(&guard(), &NumLockGuardService::enabledChanged);
        guard().setEnabled(false);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toBool(), false);
        QVERIFY(!storedSwitch());
        // Left as it was.
        QCOMPARE(serverNumLock(), QStringLiteral("on"));

        // Again: nothing happens.
        QSettings().setValue(QLatin1String(NumLockGuardService::kEnabledKey), true);
        guard().setEnabled(false);
        QCOMPARE(changed.size(), 1);
        QVERIFY(storedSwitch()); // not written again
        QSettings().setValue(QLatin1String(NumLockGuardService::kEnabledKey), false);

        platform::setNumLockOn(false);
        lockedResume();
        QCOMPARE(serverNumLock(), QStringLiteral("off"));
        guard().reassert();
        QCOMPARE(serverNumLock(), QStringLiteral("off"));
    }

    void enablingLocksAtOnce()
    {
        QCOMPARE(serverNumLock(), QStringLiteral("off"));
        QSignalSpy changed(&guard(), &NumLockGuardService::enabledChanged);
        guard().setEnabled(true);
        QCOMPARE(serverNumLock(), QStringLiteral("on"));
        QCOMPARE(changed.size(), 1);
        QVERIFY(storedSwitch());
        // Once more after a disable and enable: the one hook still works.
        guard().setEnabled(false);
        guard().setEnabled(true);
        platform::setNumLockOn(false);
        lockedResume();
        QCOMPARE(serverNumLock(), QStringLiteral("on"));
    }

    void enablingWhenAlreadyOnSendsNoPress()
    {
        guard().setEnabled(false);
        QCOMPARE(serverNumLock(), QStringLiteral("on"));
        QSignalSpy changed(&guard(), &NumLockGuardService::enabledChanged);
        guard().setEnabled(true);
        // A press would have turned it off.
        QCOMPARE(serverNumLock(), QStringLiteral("on"));
        QCOMPARE(changed.size(), 1);
        QVERIFY(storedSwitch());
    }

    void lockNowIgnoresTheSwitch()
    {
        guard().setEnabled(false);
        platform::setNumLockOn(false);
        guard().lockNow();
        QCOMPARE(serverNumLock(), QStringLiteral("on"));
    }
#endif
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KelvoRanth"));
    QCoreApplication::setApplicationName(QStringLiteral("KelvoRanth"));
    TestNumLockGuardService test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_numlockguardservice.moc"
