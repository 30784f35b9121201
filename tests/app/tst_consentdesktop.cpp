// The consent road as a user meets it, on a private X display with a window manager: the real
// desktop program runs; the official MCP SDK client starts the real sidecar and calls a write
// tool on a sample startup entry of the stand-in; the desktop program's consent dialog comes
// up over everything, and real key presses and clicks (xdotool) answer it. Enter refuses and
// nothing changes; a click on "允许" grants and the entry is switched off. A picture of each
// dialog, taken from the display, goes to KR_SCREENSHOT_DIR when that is set.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include "desktopfont.h"
#include "inventory/startupservice.h"
#include "kr_standin.h"
#include "mcp/consentclient.h"
#include "platform/localchannel.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consentdialog.h"
#include "xdisplay.h"

using namespace kelvoranth;

namespace {

const QString kEntry = QStringLiteral("SampleTray");
// The dialog's title; the platform adds the application's display name to what the window
// manager shows.
const QString kTitle = QStringLiteral("KelvoRanth — 禁用启动项");
const QString kTitleText = QStringLiteral("禁用启动项");

bool entryEnabled()
{
    for (const StartupItem &item : StartupService().listCategory(StartupCategory::RunKey)) {
        if (item.name == kEntry && item.source == StartupSource::CurrentUser)
            return item.enabled;
    }
    return false;
}

int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

} // namespace

class TestConsentDesktop : public QObject
{
    Q_OBJECT

    QProcess m_desktop;
    // Where the "允许" button's centre lies, counted from the dialog's bottom-right corner.
    QPoint m_allowFromCorner;

    krtest::XDisplay *display() const { return krtest::XDisplay::current(); }
    QString xdotool(const QStringList &arguments) const
    {
        return display()->tool(QStringLiteral("xdotool"), arguments);
    }

    // The visible window whose title holds `text`, or 0.
    qulonglong windowNamed(const QString &text) const
    {
        const QString ids =
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), text});
        if (ids == QLatin1String("<failed>"))
            return 0;
        return ids.section(QLatin1Char('\n'), 0, 0).toULongLong();
    }

private slots:
    void initTestCase()
    {
        if (display()->display().isEmpty())
            QSKIP(qPrintable(display()->unavailable()));
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool (Debian package xdotool) for real key presses and clicks");
        if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
            QSKIP("needs xwininfo (Debian package x11-utils) for where the dialog lies");
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
            QSKIP("needs node for the MCP SDK client");
        if (!QFileInfo::exists(QStringLiteral(KR_MCP_SDK_DIR)))
            QSKIP("the MCP SDK is not installed (see the mcp_sdk_install test)");

        QString error;
        QVERIFY2(krstandin::importReg(
                     QStringLiteral("Windows Registry Editor Version 5.00\n"
                                    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                                    "\"SampleTray\"=\"C:\\\\Sample\\\\tray.exe --quiet\"\n"),
                     &error),
                 qPrintable(error));
        QVERIFY(entryEnabled());

        // Where the desktop program's dialog has its "允许" button: the buttons sit in the
        // bottom-right corner whatever the texts above them, so a dialog built here with the
        // program's font and theme shows where to click.
        QFont font(QStringLiteral("Microsoft YaHei UI"));
        font.setPixelSize(13);
        font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
        QApplication::setFont(font);
        theme::applyToApplication();
        {
            consent::Request request;
            request.title = QStringLiteral("参照");
            request.summary = QStringLiteral("参照");
            ConsentDialog reference(request);
            reference.setAttribute(Qt::WA_DontShowOnScreen);
            reference.show();
            auto *allow = reference.findChild<QPushButton *>(QStringLiteral("consentAllow"));
            QVERIFY(allow);
            const QPoint centre = allow->mapTo(&reference, allow->rect().center());
            m_allowFromCorner = QPoint(reference.width() - centre.x(), reference.height() - centre.y());
            reference.close();
        }

        // The real desktop program, on this display with this test's stand-in and folders.
        m_desktop.setProcessChannelMode(QProcess::ForwardedChannels);
        m_desktop.start(QStringLiteral(KR_MAIN_PROGRAM), {});
        QVERIFY2(m_desktop.waitForStarted(10000), qPrintable(m_desktop.errorString()));
        const QString channel = platform::localChannelAddress(QString::fromLatin1(consent::kChannelName));
        QVERIFY(!channel.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(channel) || m_desktop.state() != QProcess::Running, 30000);
        QCOMPARE(m_desktop.state(), QProcess::Running);
    }

    void cleanupTestCase()
    {
        if (m_desktop.state() == QProcess::NotRunning)
            return;
        // Closed as a user closes it (no notification area here: the close ends the program),
        // it ends cleanly.
        const auto ended = qScopeGuard([this] {
            if (m_desktop.state() != QProcess::NotRunning) {
                m_desktop.kill();
                m_desktop.waitForFinished(5000);
            }
        });
        const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--classname"), QStringLiteral("^kelvo-ranth$")});
        const qulonglong window = found.section(QLatin1Char('\n'), 0, 0).toULongLong();
        QVERIFY(window != 0);
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
        xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
        QVERIFY(m_desktop.waitForFinished(60000));
        QCOMPARE(m_desktop.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_desktop.exitCode(), 0);
    }

    void userAnswersTheDialog_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("granted");
        QTest::newRow("Enter refuses") << "enter" << false;
        QTest::newRow("a Space typed as it appears refuses") << "space" << false;
        QTest::newRow("允许 grants") << "allow" << true;
    }

    void userAnswersTheDialog()
    {
        QFETCH(QString, answer);
        QFETCH(bool, granted);
        QVERIFY(entryEnabled());

        QProcess client;
        client.setProcessChannelMode(QProcess::SeparateChannels);
        client.start(QStringLiteral("node"),
                     {QStringLiteral(KR_MCP_CLIENT_SCRIPT), QStringLiteral(KR_SIDECAR_PROGRAM), kEntry});
        QVERIFY2(client.waitForStarted(10000), qPrintable(client.errorString()));
        const auto stopClient = qScopeGuard([&client] {
            if (client.state() != QProcess::NotRunning) {
                client.kill();
                client.waitForFinished(5000);
            }
        });

        // The dialog comes up over everything, centred, and is painted.
        qulonglong window = 0;
        // Qt Test evaluates the condition once more after it held: a window once found stays
        // found, or a momentary miss of the window search on that last look fails the case.
        QTRY_VERIFY_WITH_TIMEOUT(
            window != 0 || (window = windowNamed(kTitleText)) != 0 || client.state() == QProcess::NotRunning, 30000);
        QVERIFY2(window != 0, client.readAllStandardError().constData());
        const QString shown = xdotool({QStringLiteral("getwindowname"), QString::number(window)});
        QVERIFY2(shown.startsWith(kTitle), qPrintable(shown));
        const QRect frame = display()->windowGeometry(window);
        QVERIFY2(frame.width() >= 520, qPrintable(QStringLiteral("%1 x %2").arg(frame.width()).arg(frame.height())));
        QImage picture;
        QTRY_VERIFY_WITH_TIMEOUT(
            distinctColours(picture) > 20 ||
                distinctColours(picture = QGuiApplication::primaryScreen()
                                              ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                                              .toImage()) > 20,
            10000);
        const QString shots = qEnvironmentVariable("KR_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            QVERIFY(picture.save(QStringLiteral("%1/consentdesktop-%2.png").arg(shots, answer)));
        // Still undecided.
        QVERIFY(entryEnabled());

        if (answer == QLatin1String("enter")) {
            // The window manager gives the new dialog the focus; Enter is the default "拒绝".
            xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        } else if (answer == QLatin1String("space")) {
            // Someone typing as the dialog comes up: the Space presses the button with the
            // focus, which is "拒绝".
            xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
            xdotool({QStringLiteral("key"), QStringLiteral("space")});
        } else {
            const QPoint target = frame.bottomRight() + QPoint(1, 1) - m_allowFromCorner;
            xdotool({QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y())});
            // "允许" takes clicks only after the dialog has been in front for a moment: a
            // click at once does nothing, a user who clicks again once it is on is heard.
            QElapsedTimer clock;
            clock.start();
            xdotool({QStringLiteral("click"), QStringLiteral("1")});
            bool clickedEarly = true;
            while (windowNamed(kTitleText) != 0 && clock.elapsed() < 15000) {
                QTest::qWait(250);
                if (clock.elapsed() < 500)
                    continue;
                if (clickedEarly) {
                    // The click at once granted nothing.
                    clickedEarly = false;
                    QVERIFY(entryEnabled());
                    QVERIFY(windowNamed(kTitleText) != 0);
                }
                xdotool({QStringLiteral("click"), QStringLiteral("1")});
            }
        }

        QVERIFY(client.waitForFinished(30000));
        const QByteArray output = client.readAllStandardOutput();
        QCOMPARE(client.exitCode(), 0);
        const int at = output.indexOf("RESULT ");
        QVERIFY2(at >= 0, output.constData());
        const QJsonObject result =
            QJsonDocument::fromJson(output.mid(at + 7, output.indexOf('\n', at) - at - 7)).object();
        const QString text = result.value(QStringLiteral("text")).toString();
        QCOMPARE(result.value(QStringLiteral("isError")).toBool(), !granted);
        if (!granted)
            QVERIFY2(text.endsWith(QStringLiteral("用户拒绝了此操作")), qPrintable(text));
        QCOMPARE(entryEnabled(), !granted);
        QTRY_COMPARE_WITH_TIMEOUT(windowNamed(kTitleText), qulonglong(0), 5000);
    }
};

KR_TEST_MAIN_ON_X_DISPLAY(TestConsentDesktop, true, false)
#include "tst_consentdesktop.moc"
