// Which processes are never ended: the idle and System processes, this program, a process the
// system marks critical (or cannot say about), and the system processes Windows cannot run
// without, known by their full path in the system folder and not by their name alone.
#include <QTest>

#include "platform/criticalprocess.h"

using namespace kelvoranth;
using platform::Criticality;

Q_DECLARE_METATYPE(platform::Criticality)

namespace {

const QString kSystem = QStringLiteral("C:\\Windows\\System32");
constexpr quint32 kOwnPid = 4242;

} // namespace

class TestCriticalProcess : public QObject
{
    Q_OBJECT

private slots:
    void refusal_data()
    {
        QTest::addColumn<quint32>("pid");
        QTest::addColumn<QString>("image");
        QTest::addColumn<Criticality>("criticality");
        QTest::addColumn<QString>("refusal"); // empty: may be ended

        const QString blueScreen = QStringLiteral(": 它是 Windows 运行所必需的系统进程, 结束它会使 Windows "
                                                  "立即蓝屏停止运行, 未保存的工作都会丢失");
        const QString isolate = QStringLiteral("\u2068%1\u2069");
        QTest::newRow("idle process") << 0u << QString() << Criticality::NotCritical
                                      << "拒绝结束系统关键进程 (System Idle Process / System)";
        QTest::newRow("System") << 4u << QString() << Criticality::NotCritical
                                << "拒绝结束系统关键进程 (System Idle Process / System)";
        QTest::newRow("this program") << kOwnPid << "C:\\Program Files\\KelvoRanth\\kelvo-ranth.exe"
                                      << Criticality::NotCritical << "拒绝结束 KelvoRanth 自身进程";
        QTest::newRow("marked critical")
            << 812u << "C:\\Windows\\System32\\svchost.exe" << Criticality::Critical
            << QStringLiteral("拒绝结束系统关键进程 ") + isolate.arg(QStringLiteral("svchost.exe")) +
                   QStringLiteral(" (PID 812): 系统将它标记为关键进程, 结束它会使 Windows 立即蓝屏停止运行, "
                                  "未保存的工作都会丢失");
        for (const char *name :
             {"smss.exe", "csrss.exe", "wininit.exe", "winlogon.exe", "services.exe", "lsass.exe", "lsaiso.exe"}) {
            QTest::newRow(name) << 700u << kSystem + QLatin1Char('\\') + QLatin1String(name) << Criticality::NotCritical
                                << QStringLiteral("拒绝结束系统关键进程 ") + isolate.arg(QLatin1String(name)) +
                                       QStringLiteral(" (PID 700)") + blueScreen;
        }
        QTest::newRow("other case, other separators")
            << 700u << "c:/windows/system32/LSASS.EXE" << Criticality::Unavailable
            << QStringLiteral("拒绝结束系统关键进程 ") + isolate.arg(QStringLiteral("LSASS.EXE")) +
                   QStringLiteral(" (PID 700)") + blueScreen;
        QTest::newRow("long-path form") << 700u << "\\\\?\\C:\\Windows\\System32\\csrss.exe" << Criticality::NotCritical
                                        << QStringLiteral("拒绝结束系统关键进程 ") + isolate.arg("csrss.exe") +
                                               QStringLiteral(" (PID 700)") + blueScreen;
        QTest::newRow("dot segments") << 700u << "C:\\Windows\\Temp\\..\\System32\\winlogon.exe"
                                      << Criticality::NotCritical
                                      << QStringLiteral("拒绝结束系统关键进程 ") + isolate.arg("winlogon.exe") +
                                             QStringLiteral(" (PID 700)") + blueScreen;
        // The same names elsewhere are ordinary programs, and so are other programs of the
        // system folder that the system does not mark critical.
        QTest::newRow("name elsewhere") << 900u << "C:\\Users\\me\\Downloads\\lsass.exe" << Criticality::NotCritical
                                        << QString();
        QTest::newRow("below the system folder")
            << 900u << "C:\\Windows\\System32\\drivers\\csrss.exe" << Criticality::NotCritical << QString();
        QTest::newRow("longer name") << 900u << "C:\\Windows\\System32\\lsass.exe.bak" << Criticality::NotCritical
                                     << QString();
        QTest::newRow("ordinary system program")
            << 900u << "C:\\Windows\\System32\\notepad.exe" << Criticality::NotCritical << QString();
        QTest::newRow("older Windows without the question")
            << 900u << "C:\\Program Files\\App\\app.exe" << Criticality::Unavailable << QString();
        QTest::newRow("unreadable image") << 900u << QString() << Criticality::NotCritical << QString();
        // A question that fails keeps the process.
        QTest::newRow("question failed") << 900u << "C:\\Program Files\\App\\app.exe" << Criticality::Unknown
                                         << "无法确认 PID 900 是否为系统关键进程 (IsProcessCritical 错误码 5), "
                                            "为安全起见未结束";
    }

    void refusal()
    {
        QFETCH(quint32, pid);
        QFETCH(QString, image);
        QFETCH(Criticality, criticality);
        QFETCH(QString, refusal);
        QCOMPARE(platform::terminateRefusal(pid, kOwnPid, image, criticality, kSystem, 5), refusal);
        // The folder as this program's own listings name it, with forward slashes.
        QCOMPARE(platform::terminateRefusal(pid, kOwnPid, image, criticality, QStringLiteral("C:/Windows/System32"), 5),
                 refusal);
    }

    void noSystemFolderNoImageRule()
    {
        QVERIFY(!platform::isSystemProcessImage(QStringLiteral("C:\\Windows\\System32\\lsass.exe"), QString()));
        QVERIFY(!platform::isSystemProcessImage(QString(), kSystem));
    }
};

QTEST_GUILESS_MAIN(TestCriticalProcess)
#include "tst_criticalprocess.moc"
