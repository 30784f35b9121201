// The logon task through the stand-in schtasks.exe: the definition it receives, the query,
// the deletion, every failure path, and no definition file left behind.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>
#include <QXmlStreamReader>

#include "inventory/startupservice.h"
#include "platform/autostart.h"
#include "platform/usersid.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

const QString kSchtasks = QStringLiteral("C:\\Windows\\System32\\schtasks.exe");

QString storedTask(const QString &name)
{
    return standin::driveC() + QStringLiteral("/Windows/System32/Tasks/") + name;
}

void answer(const QString &mode, const QByteArray &standardError = QByteArray())
{
    standin::ProgramAnswer a;
    a.mode = mode;
    a.standardError = standardError;
    standin::setProgramAnswer(QStringLiteral("schtasks.exe"), a);
}

QStringList leftoverDefinitions()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
        .entryList({QStringLiteral("kelvoranth-autostart-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestAutoStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KR_REQUIRE_STANDIN();
        QCoreApplication::setApplicationName(QStringLiteral("KelvoRanth"));
    }

    void init()
    {
        standin::installProgram(kSchtasks);
        answer(QString());
        QFile::remove(storedTask(QStringLiteral("KelvoRanth")));
        standin::clearCalls();
        qputenv("USERNAME", "Ann&Bob<x>");
        qputenv("USERDOMAIN", "");
        qputenv("COMPUTERNAME", "DESK\"TOP");
    }

    void cleanup() { QCOMPARE(leftoverDefinitions(), QStringList()); }

    void createWritesTheDefinition()
    {
        const OpResult result = platform::setAutoStart(true);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.message, QStringLiteral("已开启开机自启 —— 登录时以管理员身份静默启动到托盘"));
        QVERIFY(platform::autoStartEnabled());

        const QList<QJsonObject> calls = standin::calls(QStringLiteral("program"));
        QCOMPARE(calls.size(), 2);
        const QStringList args = calls.first().value(QStringLiteral("args")).toVariant().toStringList();
        QCOMPARE(args.size(), 6);
        QCOMPARE(args.mid(0, 4), (QStringList{QStringLiteral("/Create"), QStringLiteral("/TN"),
                                              QStringLiteral("KelvoRanth"), QStringLiteral("/XML")}));
        QCOMPARE(args.at(5), QStringLiteral("/F"));
        // The definition's name cannot be guessed in advance, and it is gone afterwards.
        const QString definition = QFileInfo(args.at(4)).fileName();
        QVERIFY(
            definition.startsWith(QStringLiteral("kelvoranth-autostart-%1-").arg(QCoreApplication::applicationPid())));
        QVERIFY(definition.size() >
                QStringLiteral("kelvoranth-autostart-%1-.xml").arg(QCoreApplication::applicationPid()).size() + 8);
        QVERIFY(!QFileInfo::exists(args.at(4)));
        QCOMPARE(calls.at(1).value(QStringLiteral("args")).toVariant().toStringList(),
                 (QStringList{QStringLiteral("/Query"), QStringLiteral("/TN"), QStringLiteral("KelvoRanth")}));

        QFile stored(storedTask(QStringLiteral("KelvoRanth")));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray bytes = stored.readAll();
        QVERIFY(bytes.startsWith("\xff\xfe"));
        const QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        QVERIFY(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>")));
        // The token's own user by its SID, whatever the environment says.
        QVERIFY(platform::currentUserSid().startsWith(QStringLiteral("S-1-5-")));
        QCOMPARE(text.count(QStringLiteral("<UserId>%1</UserId>").arg(platform::currentUserSid())), 2);
        // An interactive priority: 7 would run the program and every child at background
        // priority with low I/O.
        QVERIFY(text.contains(QStringLiteral("<Priority>4</Priority>")));
        QVERIFY(text.contains(QStringLiteral("<URI>\\KelvoRanth</URI>")));
        QVERIFY(text.contains(QStringLiteral("<Arguments>--minimized</Arguments>")));
        QVERIFY(text.contains(QStringLiteral("<Command>%1</Command>")
                                  .arg(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()))));

        // Well-formed, with the elements in the documented order.
        QXmlStreamReader xml(text.mid(text.indexOf(QLatin1String("?>")) + 2));
        QStringList elements;
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement)
                elements.append(xml.name().toString());
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(xml.namespaceUri().toString(), QString());
        const QStringList expected = {QStringLiteral("Task"),
                                      QStringLiteral("RegistrationInfo"),
                                      QStringLiteral("Description"),
                                      QStringLiteral("URI"),
                                      QStringLiteral("Triggers"),
                                      QStringLiteral("LogonTrigger"),
                                      QStringLiteral("Enabled"),
                                      QStringLiteral("UserId"),
                                      QStringLiteral("Principals"),
                                      QStringLiteral("Principal"),
                                      QStringLiteral("UserId"),
                                      QStringLiteral("LogonType"),
                                      QStringLiteral("RunLevel"),
                                      QStringLiteral("Settings"),
                                      QStringLiteral("MultipleInstancesPolicy"),
                                      QStringLiteral("DisallowStartIfOnBatteries"),
                                      QStringLiteral("StopIfGoingOnBatteries"),
                                      QStringLiteral("AllowHardTerminate"),
                                      QStringLiteral("StartWhenAvailable"),
                                      QStringLiteral("RunOnlyIfNetworkAvailable"),
                                      QStringLiteral("IdleSettings"),
                                      QStringLiteral("StopOnIdleEnd"),
                                      QStringLiteral("RestartOnIdle"),
                                      QStringLiteral("AllowStartOnDemand"),
                                      QStringLiteral("Enabled"),
                                      QStringLiteral("Hidden"),
                                      QStringLiteral("RunOnlyIfIdle"),
                                      QStringLiteral("ExecutionTimeLimit"),
                                      QStringLiteral("Priority"),
                                      QStringLiteral("Actions"),
                                      QStringLiteral("Exec"),
                                      QStringLiteral("Command"),
                                      QStringLiteral("Arguments")};
        QCOMPARE(elements, expected);

        // As on Windows, the task is now one of the logon tasks of the startup inventory.
        bool listed = false;
        for (const StartupItem &item :
             Singleton<StartupService>::instance().listCategory(StartupCategory::ScheduledTask)) {
            if (item.name == QLatin1String("\\KelvoRanth")) {
                listed = true;
                QCOMPARE(item.command, QDir::toNativeSeparators(QCoreApplication::applicationFilePath()) +
                                           QStringLiteral(" --minimized"));
            }
        }
        QVERIFY(listed);

        // Enabling again replaces the task.
        QVERIFY(platform::setAutoStart(true).ok);
    }

    // What the unelevated parent put into the environment never names the task's account.
    void userIdentityIgnoresTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("domain");
        QTest::addColumn<QByteArray>("computer");
        QTest::newRow("another account") << QByteArray("Administrator") << QByteArray("CORP") << QByteArray("PC");
        QTest::newRow("no user") << QByteArray() << QByteArray("CORP") << QByteArray("PC");
        QTest::newRow("markup") << QByteArray("</UserId><x>") << QByteArray() << QByteArray();
    }

    void userIdentityIgnoresTheEnvironment()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, domain);
        QFETCH(QByteArray, computer);
        qputenv("USERNAME", user);
        qputenv("USERDOMAIN", domain);
        qputenv("COMPUTERNAME", computer);
        QVERIFY(platform::setAutoStart(true).ok);
        QFile stored(storedTask(QStringLiteral("KelvoRanth")));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray bytes = stored.readAll().mid(2);
        const QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
        QCOMPARE(text.count(QStringLiteral("<UserId>%1</UserId>").arg(platform::currentUserSid())), 2);
    }

    void deleteAndNeverExisted()
    {
        QVERIFY(platform::setAutoStart(true).ok);
        OpResult result = platform::setAutoStart(false);
        QVERIFY(result.ok);
        QCOMPARE(result.message, QStringLiteral("已关闭开机自启"));
        QVERIFY(!platform::autoStartEnabled());
        QVERIFY(!QFileInfo::exists(storedTask(QStringLiteral("KelvoRanth"))));
        // A task that never existed is switched off already.
        result = platform::setAutoStart(false);
        QVERIFY(result.ok);
        QCOMPARE(result.message, QStringLiteral("已关闭开机自启"));
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("standardError");
        QTest::addColumn<QString>("message");
        QTest::newRow("create refused") << false << true << "refuse-create"
                                        << QByteArray("  ERROR: Access is denied.\r\n") << "ERROR: Access is denied.";
        QTest::newRow("create refused silently")
            << false << true << "silent-refuse" << QByteArray() << "创建自启任务失败(需管理员权限)";
        QTest::newRow("delete refused") << true << false << "refuse-delete" << QByteArray("ERROR: 拒绝访问。")
                                        << "ERROR: 拒绝访问。";
        QTest::newRow("delete refused silently")
            << true << false << "refuse-delete" << QByteArray(" ") << "删除自启任务失败";
    }

    void refusals()
    {
        QFETCH(bool, existing);
        QFETCH(bool, on);
        QFETCH(QString, mode);
        QFETCH(QByteArray, standardError);
        QFETCH(QString, message);
        if (existing)
            QVERIFY(platform::setAutoStart(true).ok);
        answer(mode, standardError);
        const OpResult result = platform::setAutoStart(on);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, message);
    }

    void schtasksMissing()
    {
        QFile::remove(standin::hostPath(kSchtasks));
        QVERIFY(!platform::autoStartEnabled());
        const OpResult result = platform::setAutoStart(true);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("无法启动 schtasks"));
    }

    void schtasksFoundByTheSystemNotTheEnvironment()
    {
        // A SystemRoot pointing elsewhere must not change which schtasks runs.
        const QByteArray saved = qgetenv("SystemRoot");
        const QString planted = QDir::tempPath() + QStringLiteral("/planted");
        QDir().mkpath(planted + QStringLiteral("/System32"));
        qputenv("SystemRoot", planted.toLocal8Bit());
        const bool ok = platform::setAutoStart(true).ok;
        qputenv("SystemRoot", saved);
        QVERIFY(ok);
        QCOMPARE(standin::calls(QStringLiteral("program")).size(), 1);
    }

    void schtasksHanging()
    {
        answer(QStringLiteral("hang"));
        const OpResult result = platform::setAutoStart(true);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("schtasks 执行超时"));
    }
};

QTEST_GUILESS_MAIN(TestAutoStart)
#include "tst_autostart.moc"
