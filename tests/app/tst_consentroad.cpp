// The consent road through the real sidecar: an MCP client calls a write tool of
// kelvoranth-mcp, which asks the desktop end of the channel; here that end is this test
// program itself, copied beside the sidecar under the desktop program's name and serving the
// consent channel with the real server and dialog (answered from a timer, as a user would).
// Enter refuses and nothing changes; a click on "允许" grants and the entry is switched.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "base/appidentity.h"
#include "desktopfont.h"
#include "inventory/startupservice.h"
#include "platform/regkey.h"
#include "standin.h"
#include "testenv.h"
#include "ui/shell/consentservice.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consentdialog.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

const QString kSidecar = QStringLiteral(KR_SIDECAR_PROGRAM);
const char kServeRole[] = "--serve-consent";

QByteArray line(const QJsonObject &message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

// The desktop end: the consent server, with every dialog answered as `answer` says ("enter"
// or "allow") and its texts and a picture of it reported to the folder `out`.
int serveConsent(int argc, char *argv[])
{
    QApplication app(argc, argv);
    applyApplicationIdentity();
    QApplication::setQuitOnLastWindowClosed(false);
    krtest::useDesktopFont();
    theme::applyToApplication();
    const QString answer = QString::fromLocal8Bit(argv[2]);
    const QString out = QString::fromLocal8Bit(argv[3]);

    QTimer actor;
    QObject::connect(&actor, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<ConsentDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool() ||
            (answer == QLatin1String("allow") && !dialog->allowArmed()))
            return;
        dialog->setProperty("answered", true);
        QFile texts(out + QStringLiteral("/dialog.txt"));
        if (texts.open(QIODevice::WriteOnly | QIODevice::Append)) {
            QStringList labels{dialog->windowTitle()};
            for (const QLabel *label : dialog->findChildren<QLabel *>())
                labels.append(label->text());
            texts.write(labels.join(QLatin1Char('\n')).toUtf8() + "\n--\n");
        }
        dialog->grab().save(out + QStringLiteral("/dialog-%1.png").arg(answer));
        if (answer == QLatin1String("allow"))
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("consentAllow")), Qt::LeftButton);
        else
            QTest::keyClick(dialog, Qt::Key_Return);
    });
    actor.start(50);

    if (!ConsentService::instance().start())
        return 3;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}

bool entryEnabled(const QString &name)
{
    for (const StartupItem &item : StartupService().listCategory(StartupCategory::RunKey)) {
        if (item.name == name && item.source == StartupSource::CurrentUser)
            return item.enabled;
    }
    return false;
}

} // namespace

class TestConsentRoad : public QObject
{
    Q_OBJECT

private slots:
    void writeToolAsksTheDesktop_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("granted");
        QTest::newRow("Enter refuses") << "enter" << false;
        QTest::newRow("允许 grants") << "allow" << true;
    }
    void writeToolAsksTheDesktop()
    {
        // Under Wine the registry is the test prefix's own, a throwaway machine.
        KR_REQUIRE_THROWAWAY_MACHINE();
        QFETCH(QString, answer);
        QFETCH(bool, granted);
        if (standin::available()) {
            QString error;
            QVERIFY2(standin::importReg(
                         QStringLiteral("Windows Registry Editor Version 5.00\n"
                                        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                                        "\"SampleTray\"=\"C:\\\\Sample\\\\tray.exe --quiet\"\n"),
                         &error),
                     qPrintable(error));
        } else {
            platform::RegKey run;
            QCOMPARE(run.create(HKEY_CURRENT_USER, QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run")),
                     LONG(ERROR_SUCCESS));
            QCOMPARE(run.writeString(QStringLiteral("SampleTray"), QStringLiteral("C:\\Sample\\tray.exe --quiet")),
                     LONG(ERROR_SUCCESS));
        }
        QVERIFY(entryEnabled(QStringLiteral("SampleTray")));

        // The desktop program's folder: the sidecar and "kelvo-ranth" side by side.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString suffix = QFileInfo(kSidecar).suffix();
        const QString ending = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
        const QString sidecar = folder.filePath(QStringLiteral("kelvoranth-mcp") + ending);
        const QString desktop = folder.filePath(QStringLiteral("kelvo-ranth") + ending);
        QVERIFY(QFile::copy(kSidecar, sidecar));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), desktop));
        QTemporaryDir out;

        QProcess server;
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(desktop, {QLatin1String(kServeRole), answer, out.path()});
        QVERIFY(server.waitForStarted(10000));
        while (!server.canReadLine() && server.waitForReadyRead(15000)) {
        }
        QCOMPARE(server.readLine().trimmed(), QByteArray("ready"));

        QProcess client;
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(sidecar, {});
        QVERIFY(client.waitForStarted(10000));
        client.write(
            line({{"jsonrpc", "2.0"},
                  {"id", 1},
                  {"method", "initialize"},
                  {"params", QJsonObject{{"protocolVersion", "2024-11-05"},
                                         {"capabilities", QJsonObject()},
                                         {"clientInfo", QJsonObject{{"name", "consent-road"}, {"version", "1"}}}}}}) +
            line({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}) +
            line({{"jsonrpc", "2.0"},
                  {"id", 2},
                  {"method", "tools/call"},
                  {"params", QJsonObject{{"name", "set_startup_item_enabled"},
                                         {"arguments", QJsonObject{{"name", "SampleTray"},
                                                                   {"enabled", false},
                                                                   {"source", "hkcu"},
                                                                   {"reason", "测试授权流程"}}}}}}));
        QJsonObject reply;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                while (client.canReadLine()) {
                    const QJsonObject message = QJsonDocument::fromJson(client.readLine()).object();
                    if (message.value(QStringLiteral("id")).toInt() == 2)
                        reply = message;
                }
                return !reply.isEmpty();
            }(),
            30000);
        client.closeWriteChannel();
        QVERIFY(client.waitForFinished(10000));
        // Its client gone, the sidecar ends cleanly.
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
        server.terminate();
        server.waitForFinished(5000);

        const QJsonObject result = reply.value(QStringLiteral("result")).toObject();
        const QString text =
            result.value(QStringLiteral("content")).toArray().at(0).toObject().value(QStringLiteral("text")).toString();
        QCOMPARE(result.value(QStringLiteral("isError")).toBool(), !granted);
        if (!granted)
            QVERIFY2(text.endsWith(QStringLiteral(": 用户拒绝了此操作")), qPrintable(text));
        QCOMPARE(entryEnabled(QStringLiteral("SampleTray")), !granted);

        // The user saw the request with the tool's texts.
        QFile seen(out.filePath(QStringLiteral("dialog.txt")));
        QVERIFY(seen.open(QIODevice::ReadOnly));
        const QString texts = QString::fromUtf8(seen.readAll());
        QVERIFY2(texts.startsWith(QStringLiteral("KelvoRanth — 禁用启动项\n")), qPrintable(texts));
        QVERIFY2(texts.contains(QStringLiteral("SampleTray")), qPrintable(texts));
        QVERIFY2(texts.contains(QStringLiteral("测试授权流程")), qPrintable(texts));
        const QString shots = qEnvironmentVariable("KR_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            QFile::copy(out.filePath(QStringLiteral("dialog-%1.png").arg(answer)),
                        QStringLiteral("%1/consentroad-%2.png").arg(shots, answer));
        // Back to enabled for the next row.
        StartupService().setEnabled(StartupSource::CurrentUser, QStringLiteral("SampleTray"), true);
    }
};

int main(int argc, char *argv[])
{
    if (argc == 4 && qstrcmp(argv[1], kServeRole) == 0)
        return serveConsent(argc, argv);
    QApplication app(argc, argv);
    applyApplicationIdentity();
    TestConsentRoad test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_consentroad.moc"
