// The consent server with test clients in this process (trusted as our own program) and the
// real dialog, driven from timers while it runs its own loop: malformed requests, lines in
// pieces, the first-line and length limits, the dialog's time-out, each way of answering,
// strangers (also one that hands its connection to a forked child and runs our program in its
// place), clients that leave while their dialog is open, nested requests, and a second
// server that must not take the channel.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "base/appidentity.h"
#include "base/machinechanges.h"
#include "mcp/consentclient.h"
#include "platform/deelevation.h"
#include "platform/localchannel.h"
#include "testenv.h"
#include "ui/shell/consentservice.h"
#include "ui/widgets/consentdialog.h"

using namespace kelvoranth;

namespace {

QString channelAddress()
{
    return platform::localChannelAddress(QString::fromLatin1(consent::kChannelName));
}

QByteArray requestLine(const QString &action, const QString &title = QStringLiteral("结束进程"))
{
    consent::Request request;
    request.action = action;
    request.title = title;
    request.summary = QStringLiteral("AI 请求强制结束进程「x.exe」(PID 42)");
    request.detail = QStringLiteral("路径: C:/x.exe");
    request.reason = QStringLiteral("占用端口");
    return consent::encodeRequest(request);
}

// One client of the channel, read without blocking the test's event loop.
class Client
{
public:
    Client()
    {
        QObject::connect(&m_socket, &QLocalSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        QObject::connect(&m_socket, &QLocalSocket::disconnected, [this] { m_closed = true; });
    }
    bool connectToServer()
    {
        m_socket.connectToServer(channelAddress());
        return m_socket.waitForConnected(3000);
    }
    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    void leave() { m_socket.abort(); }
    bool closed() const { return m_closed || m_socket.state() == QLocalSocket::UnconnectedState; }
    bool hasReply() const { return m_received.contains('\n'); }
    QByteArray received() const { return m_received; }
    QJsonObject reply() const { return QJsonDocument::fromJson(m_received.left(m_received.indexOf('\n'))).object(); }

private:
    QLocalSocket m_socket;
    QByteArray m_received;
    bool m_closed = false;
};

// Counts consent dialogs as they are shown, and answers each the way the test says, from a
// timer that also fires inside the dialog's own loop.
class DialogActor : public QObject
{
public:
    using Action = std::function<void(ConsentDialog *)>;

    explicit DialogActor(Action action = nullptr) : m_action(std::move(action))
    {
        qApp->installEventFilter(this);
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { act(); });
        m_timer.start();
    }
    ~DialogActor() override { qApp->removeEventFilter(this); }

    void setAction(Action action) { m_action = std::move(action); }
    int shown() const { return m_titles.size(); }
    QStringList titles() const { return m_titles; }
    // Whether 允许 took input already as each dialog was shown: taken then, as a check made
    // later would race the dialog's own wait on a loaded machine.
    QList<bool> armedWhenShown() const { return m_armedWhenShown; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *dialog = qobject_cast<ConsentDialog *>(watched)) {
                m_titles.append(dialog->windowTitle());
                m_armedWhenShown.append(dialog->allowArmed());
            }
        }
        return false;
    }

private:
    void act()
    {
        // Acts once 允许 takes input, as a user who waits for it would.
        auto *dialog = qobject_cast<ConsentDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || !dialog->allowArmed() || !m_action || m_acted.contains(dialog))
            return;
        m_acted.append(dialog);
        m_action(dialog);
    }

    Action m_action;
    QList<bool> m_armedWhenShown;
    QTimer m_timer;
    QStringList m_titles;
    QList<QPointer<ConsentDialog>> m_acted;
};

void click(ConsentDialog *dialog, const char *button)
{
    auto *target = dialog->findChild<QPushButton *>(QLatin1String(button));
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton);
}

} // namespace

class TestConsentService : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ConsentService> m_service;

    void startService(int firstLineMs = 2000, int dialogMs = 10000)
    {
        m_service = std::make_unique<ConsentService>();
        m_service->setTrustedClients({QCoreApplication::applicationFilePath()});
        m_service->setLimits({firstLineMs, dialogMs, 50});
        QVERIFY(m_service->start());
    }

private slots:
    void trustsOurTwoProgramsAndIsNotListening()
    {
        ConsentService service;
        // Our two programs beside this one, and nothing else.
        const QString folder = QCoreApplication::applicationDirPath();
        const QString suffix = QFileInfo(QCoreApplication::applicationFilePath()).suffix();
        const QString ending = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
        QCOMPARE(service.trustedClients(), QStringList({folder + QStringLiteral("/kelvoranth-mcp") + ending,
                                                        folder + QStringLiteral("/kelvo-ranth") + ending}));
        QVERIFY(!service.isListening());
    }

    void cleanup() { m_service.reset(); }

    void malformedRequestsAreAnsweredAtOnce_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("no action") << QByteArray(R"({"title":"t","summary":"s"})");
        QTest::newRow("empty action") << QByteArray(R"({"action":"","title":"t"})");
        QTest::newRow("action not a string") << QByteArray(R"({"action":5})");
        QTest::newRow("array") << QByteArray(R"(["kill_process"])");
        QTest::newRow("not JSON") << QByteArray("kill_process");
        QTest::newRow("empty line") << QByteArray();
    }
    void malformedRequestsAreAnsweredAtOnce()
    {
        QFETCH(QByteArray, line);
        startService();
        DialogActor actor;
        Client client;
        QVERIFY(client.connectToServer());
        client.send(line + '\n');
        QTRY_VERIFY_WITH_TIMEOUT(client.hasReply(), 1500);
        QCOMPARE(client.received(), QByteArray("{\"granted\":false,\"message\":\"授权请求格式无效\"}\n"));
        QTRY_VERIFY(client.closed());
        QCOMPARE(actor.shown(), 0);
    }

    // Each way the user can answer, and what the client is told.
    void answers_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("granted");
        QTest::newRow("Enter refuses") << 0 << false;
        QTest::newRow("Escape refuses") << 1 << false;
        QTest::newRow("closing refuses") << 2 << false;
        QTest::newRow("拒绝 refuses") << 3 << false;
        QTest::newRow("允许 grants") << 4 << true;
        QTest::newRow("nobody answers") << 5 << false;
    }
    void answers()
    {
        QFETCH(int, how);
        QFETCH(bool, granted);
        startService(2000, 400);
        DialogActor actor([how](ConsentDialog *dialog) {
            switch (how) {
            case 0:
                QTest::keyClick(dialog, Qt::Key_Return);
                break;
            case 1:
                QTest::keyClick(dialog, Qt::Key_Escape);
                break;
            case 2:
                dialog->close();
                break;
            case 3:
                click(dialog, "consentDeny");
                break;
            case 4:
                click(dialog, "consentAllow");
                break;
            default:
                break; // the dialog's own time limit answers
            }
        });
        Client client;
        QVERIFY(client.connectToServer());
        QElapsedTimer clock;
        clock.start();
        client.send(requestLine(QStringLiteral("kill_process")) + '\n');
        QTRY_VERIFY_WITH_TIMEOUT(client.hasReply(), 5000);
        QCOMPARE(actor.titles(), QStringList{QStringLiteral("KelvoRanth — 结束进程")});
        const QJsonObject reply = client.reply();
        QCOMPARE(reply.value(QStringLiteral("granted")), QJsonValue(granted));
        QCOMPARE(reply.value(QStringLiteral("message")).toString(),
                 granted ? QString() : QStringLiteral("用户拒绝了此操作"));
        if (how == 5)
            QVERIFY2(clock.elapsed() >= 390, qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY(client.closed());
    }

    // A granted write of another of our programs is announced to the pages that show what it
    // changes (they read the machine again); a refused one and one no page keeps are not.
    void grantedWritesAreAnnounced_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("allow");
        QTest::addColumn<int>("area"); // -1: none announced
        const int startup = int(MachineChanges::Area::Startup);
        const int services = int(MachineChanges::Area::Services);
        QTest::newRow("startup switch granted") << QStringLiteral("set_startup_item_enabled") << true << startup;
        QTest::newRow("startup switch refused") << QStringLiteral("set_startup_item_enabled") << false << -1;
        QTest::newRow("service start granted") << QStringLiteral("start_service") << true << services;
        QTest::newRow("service stop granted") << QStringLiteral("stop_service") << true << services;
        QTest::newRow("start type granted") << QStringLiteral("set_service_start_type") << true << services;
        QTest::newRow("process kill granted") << QStringLiteral("kill_process") << true << -1;
    }
    void grantedWritesAreAnnounced()
    {
        QFETCH(QString, action);
        QFETCH(bool, allow);
        QFETCH(int, area);
        startService();
        DialogActor actor([allow](ConsentDialog *dialog) { click(dialog, allow ? "consentAllow" : "consentDeny"); });
        QSignalSpy announced(&Singleton<MachineChanges>::instance(), &MachineChanges::changed);
        Client client;
        QVERIFY(client.connectToServer());
        client.send(requestLine(action) + '\n');
        QTRY_VERIFY_WITH_TIMEOUT(client.hasReply(), 5000);
        QCOMPARE(client.reply().value(QStringLiteral("granted")).toBool(), allow);
        QCOMPARE(announced.size(), area < 0 ? 0 : 1);
        if (area >= 0)
            QCOMPARE(announced.first().first().value<MachineChanges::Area>(), MachineChanges::Area(area));
    }

    // Only the bytes before the first line feed count, however they arrive.
    void lineInPieces()
    {
        startService();
        DialogActor actor([](ConsentDialog *dialog) { click(dialog, "consentAllow"); });
        Client client;
        QVERIFY(client.connectToServer());
        const QByteArray line = requestLine(QStringLiteral("set_startup_item_enabled"), QStringLiteral("启动项"));
        client.send(line.left(7));
        QTest::qWait(50);
        client.send(line.mid(7, 20));
        QTest::qWait(50);
        QCOMPARE(actor.shown(), 0);
        client.send(line.mid(27) + "\n{\"action\":\"second\"}\ntrailing");
        QTRY_VERIFY_WITH_TIMEOUT(client.hasReply(), 3000);
        QCOMPARE(client.received(), QByteArray("{\"granted\":true,\"message\":\"\"}\n"));
        QCOMPARE(actor.titles(), QStringList{QStringLiteral("KelvoRanth — 启动项")});
    }

    void silentClientIsDropped()
    {
        startService(300);
        DialogActor actor;
        Client client;
        QVERIFY(client.connectToServer());
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(client.closed(), 3000);
        QVERIFY2(clock.elapsed() >= 250, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(client.received().isEmpty());
        QCOMPARE(actor.shown(), 0);
    }

    // A part of a line counts against the deadline like silence does.
    void halfLineIsDropped()
    {
        startService(300);
        Client client;
        QVERIFY(client.connectToServer());
        client.send(requestLine(QStringLiteral("kill_process")));
        QTRY_VERIFY_WITH_TIMEOUT(client.closed(), 3000);
        QVERIFY(client.received().isEmpty());
    }

    void lengthLimit_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("aborted");
        QTest::newRow("65536 bytes still wait") << 65536 << false;
        QTest::newRow("65537 bytes abort") << 65537 << true;
    }
    void lengthLimit()
    {
        QFETCH(int, bytes);
        QFETCH(bool, aborted);
        startService(10000);
        DialogActor actor;
        Client client;
        QVERIFY(client.connectToServer());
        client.send(QByteArray(bytes, 'a'));
        if (aborted) {
            QTRY_VERIFY_WITH_TIMEOUT(client.closed(), 3000);
            QVERIFY(client.received().isEmpty());
            return;
        }
        QTest::qWait(200);
        QVERIFY(!client.closed());
        // The line it belonged to is then read (and refused as no request).
        client.send("\n");
        QTRY_VERIFY_WITH_TIMEOUT(client.hasReply(), 3000);
        QCOMPARE(client.reply().value(QStringLiteral("message")).toString(), QStringLiteral("授权请求格式无效"));
        QCOMPARE(actor.shown(), 0);
    }

    // A program that is not ours is closed before anything is read, and never shown.
    void strangerGetsNoDialog()
    {
        startService();
        m_service->setTrustedClients({QCoreApplication::applicationDirPath() + QStringLiteral("/kelvoranth-mcp")});
        DialogActor actor([](ConsentDialog *dialog) { click(dialog, "consentAllow"); });
        Client client;
        if (client.connectToServer())
            client.send(requestLine(QStringLiteral("kill_process")) + '\n');
        QTRY_VERIFY_WITH_TIMEOUT(client.closed(), 3000);
        QTest::qWait(100);
        QVERIFY(client.received().isEmpty());
        QCOMPARE(actor.shown(), 0);
    }

    // A process of the user connects, hands the connection to a forked child and runs one of
    // our programs in its own place: the credentials then name our program, but the child
    // holds the connection and would read the answer. It gets no dialog and not one byte.
    void forkedClientGetsNoDialog_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("closed on exec: only the child holds it") << "closed";
        QTest::newRow("inherited: the child holds it as well") << "inherited";
    }
    void forkedClientGetsNoDialog()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has no fork and exec: a pipe's client is the process that opened it, and its program is fixed");
#else
        QFETCH(QString, how);
        const QString program = QFileInfo(QStringLiteral("/bin/sleep")).canonicalFilePath();
        if (program.isEmpty())
            QSKIP("needs /bin/sleep as our program run in the impostor's place");
        startService();
        m_service->setTrustedClients({program});
        DialogActor actor([](ConsentDialog *dialog) { click(dialog, "consentAllow"); });
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile request(folder.filePath(QStringLiteral("request")));
        QVERIFY(request.open(QIODevice::WriteOnly));
        request.write(requestLine(QStringLiteral("kill_process")) + '\n');
        request.close();

        QProcess impostor;
        impostor.start(krtest::helperProgram(), {QStringLiteral("impostor-client"), channelAddress(), folder.path(),
                                                 how, program, QStringLiteral("30")});
        QVERIFY(impostor.waitForStarted(5000));
        // Waited for without running the event loop, so the server meets the connection only
        // once the credentials' process runs our program.
        QByteArray ready;
        while (!ready.contains('\n') && impostor.waitForReadyRead(10000))
            ready += impostor.readLine();
        QCOMPARE(ready.trimmed(), QByteArray("ready"));
        const DWORD pid = DWORD(impostor.processId());
        QDeadlineTimer exec(10000);
        while (QFileInfo(platform::processImagePath(pid)).canonicalFilePath() != program && !exec.hasExpired())
            QThread::msleep(5);
        QCOMPARE(QFileInfo(platform::processImagePath(pid)).canonicalFilePath(), program);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("拒绝授权请求: .*\\(PID %1, ").arg(pid)));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder.filePath(QStringLiteral("child-done"))), 10000);
        QCOMPARE(actor.shown(), 0);
        QFile received(folder.filePath(QStringLiteral("received")));
        QVERIFY(!received.open(QIODevice::ReadOnly) || received.readAll().isEmpty());
        impostor.kill();
        impostor.waitForFinished(5000);
#endif
    }

    // The client leaves while its dialog is open; the answer is dropped and the server goes on.
    void clientLeavesDuringTheDialog()
    {
        startService();
        auto client = std::make_unique<Client>();
        DialogActor actor([&client](ConsentDialog *dialog) {
            client->leave();
            client.reset();
            // Let the server see the hang-up while the dialog is still open.
            QPointer<ConsentDialog> guard(dialog);
            QTimer::singleShot(150, dialog, [guard] {
                if (guard)
                    click(guard, "consentAllow");
            });
        });
        QVERIFY(client->connectToServer());
        client->send(requestLine(QStringLiteral("kill_process")) + '\n');
        QTRY_VERIFY_WITH_TIMEOUT(actor.shown() == 1 && !client, 3000);
        QTRY_VERIFY(!QApplication::activeModalWidget());

        // The next request is served as usual.
        actor.setAction([](ConsentDialog *dialog) { click(dialog, "consentDeny"); });
        Client next;
        QVERIFY(next.connectToServer());
        next.send(requestLine(QStringLiteral("stop_service"), QStringLiteral("停止服务")) + '\n');
        QTRY_VERIFY_WITH_TIMEOUT(next.hasReply(), 3000);
        QCOMPARE(next.reply().value(QStringLiteral("message")).toString(), QStringLiteral("用户拒绝了此操作"));
        QCOMPARE(actor.shown(), 2);
    }

    // A request while a dialog is open waits until that one is answered: never a second
    // dialog over the first, where one click would answer the wrong one. The next one comes up
    // with its own wait before 允许 takes input.
    void requestsWaitTheirTurn()
    {
        startService();
        Client first;
        Client second;
        QVERIFY(first.connectToServer());
        QVERIFY(second.connectToServer());
        DialogActor actor;
        first.send(requestLine(QStringLiteral("a"), QStringLiteral("一")) + '\n');
        QTRY_COMPARE_WITH_TIMEOUT(actor.shown(), 1, 3000);
        second.send(requestLine(QStringLiteral("b"), QStringLiteral("二")) + '\n');
        // The second request is read, and waits.
        QTRY_COMPARE_WITH_TIMEOUT(m_service->waitingCount(), 1, 5000);
        QCOMPARE(actor.titles(), QStringList{QStringLiteral("KelvoRanth — 一")});
        auto *dialog = qobject_cast<ConsentDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->allowArmed());
        click(dialog, "consentAllow");
        QTRY_VERIFY_WITH_TIMEOUT(first.hasReply(), 3000);
        QCOMPARE(first.reply().value(QStringLiteral("granted")), QJsonValue(true));

        QTRY_COMPARE_WITH_TIMEOUT(actor.shown(), 2, 3000);
        QCOMPARE(actor.titles().last(), QStringLiteral("KelvoRanth — 二"));
        dialog = qobject_cast<ConsentDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(actor.armedWhenShown().value(1, true), false);
        QVERIFY(!second.hasReply());
        click(dialog, "consentDeny");
        QTRY_VERIFY_WITH_TIMEOUT(second.hasReply(), 3000);
        QCOMPARE(second.reply().value(QStringLiteral("granted")), QJsonValue(false));
        QCOMPARE(second.reply().value(QStringLiteral("message")).toString(), QStringLiteral("用户拒绝了此操作"));
    }

    // Only so many requests wait behind the dialog on screen; the rest are refused at once with
    // the reason, and one that leaves while waiting is never shown.
    void waitingIsBounded()
    {
        startService();
        DialogActor actor;
        Client shown;
        QVERIFY(shown.connectToServer());
        shown.send(requestLine(QStringLiteral("a"), QStringLiteral("在屏幕上")) + '\n');
        QTRY_COMPARE_WITH_TIMEOUT(actor.shown(), 1, 3000);

        std::vector<std::unique_ptr<Client>> waiting;
        for (int i = 0; i < ConsentService::kMaxWaiting + 2; ++i) {
            waiting.push_back(std::make_unique<Client>());
            QVERIFY(waiting.back()->connectToServer());
            waiting.back()->send(requestLine(QStringLiteral("b"), QStringLiteral("等待 %1").arg(i)) + '\n');
            // Read in this order: lines that came in together are read in no set order.
            if (i < ConsentService::kMaxWaiting)
                QTRY_COMPARE_WITH_TIMEOUT(m_service->waitingCount(), i + 1, 5000);
        }
        for (int i = ConsentService::kMaxWaiting; i < ConsentService::kMaxWaiting + 2; ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(waiting[i]->hasReply(), 3000);
            QCOMPARE(waiting[i]->reply().value(QStringLiteral("granted")), QJsonValue(false));
            QCOMPARE(waiting[i]->reply().value(QStringLiteral("message")).toString(),
                     QStringLiteral("等待用户确认的授权请求过多, 已拒绝此操作"));
        }
        for (int i = 0; i < ConsentService::kMaxWaiting; ++i)
            QVERIFY(!waiting[i]->hasReply());
        QCOMPARE(actor.shown(), 1);

        // The first waiting one leaves; the others are shown one by one, each refused here.
        // The server's ends of the connections: the refused ones go once they are answered,
        // the one that leaves once the server has seen it hang up.
        const auto serverEnds = [this] { return m_service->findChildren<QLocalSocket *>().size(); };
        QTRY_COMPARE_WITH_TIMEOUT(serverEnds(), 1 + ConsentService::kMaxWaiting, 5000);
        waiting[0]->leave();
        QTRY_COMPARE_WITH_TIMEOUT(serverEnds(), ConsentService::kMaxWaiting, 5000);
        actor.setAction([](ConsentDialog *dialog) { click(dialog, "consentDeny"); });
        click(qobject_cast<ConsentDialog *>(QApplication::activeModalWidget()), "consentDeny");
        for (int i = 1; i < ConsentService::kMaxWaiting; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(waiting[i]->hasReply(), 5000);
        QStringList expected{QStringLiteral("KelvoRanth — 在屏幕上")};
        for (int i = 1; i < ConsentService::kMaxWaiting; ++i)
            expected.append(QStringLiteral("KelvoRanth — 等待 %1").arg(i));
        QCOMPARE(actor.titles(), expected);
    }

    // Connections that have not sent their request line are held only so many at a time: a
    // flood of them neither holds the server nor makes it look at each peer's descriptors.
    // Once one has sent its line, a new one is taken again.
    void silentConnectionsAreBounded()
    {
        startService(60000);
        DialogActor actor;
        std::vector<std::unique_ptr<Client>> clients;
        const int extra = 3;
        for (int i = 0; i < extra; ++i)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("等待请求的连接过多")));
        for (int i = 0; i < ConsentService::kMaxPendingConnections + extra; ++i) {
            clients.push_back(std::make_unique<Client>());
            QVERIFY(clients.back()->connectToServer());
        }
        const auto closedCount = [&clients] {
            int closed = 0;
            for (const auto &client : clients)
                closed += client->closed() ? 1 : 0;
            return closed;
        };
        QTRY_COMPARE_WITH_TIMEOUT(closedCount(), extra, 5000);
        for (int i = 0; i < ConsentService::kMaxPendingConnections; ++i)
            QVERIFY(!clients[size_t(i)]->closed());

        // A request line frees its place.
        clients.front()->send("{}\n");
        QTRY_VERIFY_WITH_TIMEOUT(clients.front()->hasReply(), 3000);
        Client next;
        QVERIFY(next.connectToServer());
        next.send("{}\n");
        QTRY_VERIFY_WITH_TIMEOUT(next.hasReply(), 3000);
        QCOMPARE(next.reply().value(QStringLiteral("message")).toString(), QStringLiteral("授权请求格式无效"));
    }

    // The dialogs of the channel wait as long as the pages' own before 允许 takes input.
    void dialogsWaitBeforeAllowing()
    {
        QCOMPARE(ConsentService::Limits().armMs, ConsentDialog::kArmDelayMs);
    }

    // A second desktop program leaves the running one's channel alone.
    void secondServerDoesNotTakeTheChannel()
    {
        if (!krtest::firstPipeInstanceIsExclusive())
            QSKIP("Wine: creates a pipe with FILE_FLAG_FIRST_PIPE_INSTANCE although its name exists, which Windows "
                  "refuses; so a second server is not refused there");
        startService();
        ConsentService second;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[ConsentService\\] 监听失败:")));
        QVERIFY(!second.start());
        QVERIFY(!second.isListening());

        DialogActor actor([](ConsentDialog *dialog) { click(dialog, "consentAllow"); });
        Client client;
        QVERIFY(client.connectToServer());
        client.send(requestLine(QStringLiteral("kill_process")) + '\n');
        QTRY_VERIFY_WITH_TIMEOUT(client.hasReply(), 3000);
        QCOMPARE(client.reply().value(QStringLiteral("granted")), QJsonValue(true));
    }

    // A socket's path holds at most 107 bytes, and the server first makes its socket under a
    // name nine bytes longer: a runtime folder too deep for the channel is named as the cause,
    // rather than the system's bare "name error"; one that just fits is used.
    void runtimeFolderTooDeep_data()
    {
        QTest::addColumn<int>("over");
        QTest::newRow("98 bytes fit") << 0;
        QTest::newRow("99 bytes are too many") << 1;
    }
    void runtimeFolderTooDeep()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows names pipes, not socket files");
#else
        QFETCH(int, over);
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([saved] { qputenv("XDG_RUNTIME_DIR", saved); });
        const QString name = QString::fromLatin1(consent::kChannelName);
        const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
        const int pad = 98 + over - int(QFile::encodeName(home).size()) - 2 - int(name.size());
        if (pad < 1)
            QSKIP("the home folder is too deep to make a runtime folder of the length wanted");
        const QString folder = home + QLatin1Char('/') + QString(pad, QLatin1Char('r'));
        QVERIFY(QDir().mkpath(folder));
        const auto removeFolder = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        const QString address = folder + QLatin1Char('/') + name;
        QCOMPARE(QFile::encodeName(address).size(), 98 + over);

        ConsentService service;
        if (over == 0) {
            QCOMPARE(platform::localChannelAddress(name), address);
            QCOMPARE(platform::localChannelProblem(name), QString());
            QVERIFY(service.start());
            return;
        }
        QCOMPARE(platform::localChannelAddress(name), QString());
        const QString problem =
            QStringLiteral("运行时目录的路径过长: %1 (99 字节, 本地通道的路径最多 98 字节)").arg(address);
        QCOMPARE(platform::localChannelProblem(name), problem);
        QTest::ignoreMessage(
            QtWarningMsg,
            qUtf8Printable(QStringLiteral("[ConsentService] 监听失败: %1 — MCP 写操作授权将不可用").arg(problem)));
        QVERIFY(!service.start());
#endif
    }

    // What a crashed program left behind is no server: it is replaced.
    void leftoverIsReplaced()
    {
        QFile leftover(channelAddress());
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        startService();
        QVERIFY(m_service->isListening());
        Client client;
        QVERIFY(client.connectToServer());
        client.send("{}\n");
        QTRY_VERIFY_WITH_TIMEOUT(client.hasReply(), 3000);
    }

    // The real client of the MCP tools against the server, with the dialog answered.
    void consentClientRoundTrip()
    {
        startService();
        DialogActor actor([](ConsentDialog *dialog) { click(dialog, "consentAllow"); });
        consent::testing::setDesktopProgram(QCoreApplication::applicationFilePath());
        // The client blocks; it runs on a thread of its own while this one serves.
        consent::Decision decision;
        bool done = false;
        QThread *thread = QThread::create([&] {
            consent::Request request;
            request.action = QStringLiteral("kill_process");
            request.title = QStringLiteral("结束进程");
            decision = consent::requestConsent(request);
            done = true;
        });
        thread->start();
        QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 10000);
        thread->wait();
        delete thread;
        consent::testing::setDesktopProgram(QString());
        QVERIFY(done);
        QVERIFY2(decision.granted, qPrintable(decision.message));
        QCOMPARE(actor.shown(), 1);
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    applyApplicationIdentity();
    TestConsentService test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_consentservice.moc"
