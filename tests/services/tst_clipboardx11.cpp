// The clipboard history end to end on a real X display: clips owned by another X client
// reach the history through Qt's X11 plugin, and a password manager's clip marked with its
// hint never does.
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

#include "services/clipboardservice.h"

#ifdef KR_X11_CLIPBOARDOWNER
#include <csignal>

#include <sys/prctl.h>
#endif

using namespace kelvoranth;

namespace {

QString g_unavailable;

#ifdef KR_X11_CLIPBOARDOWNER
// Started before the application object, which connects to the display once.
QProcess *startDisplay()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        g_unavailable = QStringLiteral("Xvfb is not installed (scripts/setup.sh installs it)");
        return nullptr;
    }
    auto *server = new QProcess;
    server->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The display number comes once the server accepts connections (a loaded machine may take
    // a while). -noreset: it would reset, refusing connections meanwhile, whenever its last
    // client leaves.
    server->start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-noreset")});
    QElapsedTimer waited;
    waited.start();
    while (!server->canReadLine() && server->state() != QProcess::NotRunning && !waited.hasExpired(60000))
        server->waitForReadyRead(1000);
    const QByteArray number = server->readLine().trimmed();
    if (number.isEmpty()) {
        g_unavailable = QStringLiteral("Xvfb did not start");
        return server;
    }
    qputenv("DISPLAY", ':' + number);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return server;
}
#endif

} // namespace

class TestClipboardX11 : public QObject
{
    Q_OBJECT

    QList<QProcess *> m_owners;

    // Another client takes the clipboard with these contents.
    bool own(const QStringList &arguments)
    {
#ifdef KR_X11_CLIPBOARDOWNER
        auto *owner = new QProcess(this);
        owner->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        owner->start(QStringLiteral(KR_X11_CLIPBOARDOWNER), arguments);
        m_owners.append(owner);
        return owner->waitForReadyRead(10000) && owner->readLine().trimmed() == "ready";
#else
        Q_UNUSED(arguments);
        return false;
#endif
    }

private slots:
    void initTestCase()
    {
#ifndef KR_X11_CLIPBOARDOWNER
        QSKIP("an X display check; on Windows the Windows clipboard is checked by tst_clipboardservice");
#endif
        if (!g_unavailable.isEmpty())
            QSKIP(qPrintable(g_unavailable));
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QFile::remove(ClipboardService::filePath());
    }

    void cleanupTestCase()
    {
        for (QProcess *owner : m_owners) {
            owner->closeWriteChannel();
            owner->waitForFinished(5000);
        }
    }

    void clipsOfOtherClients()
    {
        ClipboardService service;
        service.startMonitoring();
        // The history is read in the background and a clip is taken once the clipboard has
        // settled: the outcome is waited for, not a count of signals.
        const auto first = [&service] { return service.all().isEmpty() ? QString() : service.all().first().text; };

        QVERIFY(own({QStringLiteral("从别的程序复制")}));
        QTRY_COMPARE(first(), QStringLiteral("从别的程序复制"));

        // A password manager's clip: the history stays as it was...
        QVERIFY(own({QStringLiteral("hunter2"), QStringLiteral("x-kde-passwordManagerHint=secret")}));
        QTRY_VERIFY(QGuiApplication::clipboard()->text() == QLatin1String("hunter2"));
        // ...which the next ordinary clip shows.
        QVERIFY(own({QStringLiteral("ordinary")}));
        QTRY_COMPARE(first(), QStringLiteral("ordinary"));
        QCOMPARE(service.all().size(), 2);
        QCOMPARE(service.all().first().text, QStringLiteral("ordinary"));
        QCOMPARE(service.all().last().text, QStringLiteral("从别的程序复制"));
    }
};

int main(int argc, char *argv[])
{
#ifdef KR_X11_CLIPBOARDOWNER
    std::unique_ptr<QProcess> server(startDisplay());
#endif
    QGuiApplication app(argc, argv);
    TestClipboardX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipboardx11.moc"
