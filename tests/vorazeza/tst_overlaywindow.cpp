// The drop host's overlay against a channel server in this test: what it sends (its key
// first, then paths, only to a server that runs an expected program), how it follows the
// geometry messages, and that it hides and finally ends when the connection is gone. The
// real host program is checked too, against a server that is not the desktop program.
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

#include "base/dropchannel.h"
#include "platform/localchannel.h"
#include "platform/localchannelserver.h"
#include "standin.h"
#include "vorazeza/overlaywindow.h"

using namespace kelvoranth;

namespace {

const QByteArray kKey = "5eed";

// The server's side of one accepted connection.
class ServerEnd
{
public:
    explicit ServerEnd(QLocalSocket *socket) : m_socket(socket) {}
    QLocalSocket *socket() const { return m_socket; }
    // The next complete line the host sent, waiting up to `ms`; empty when none came.
    QByteArray nextLine(int ms = 5000)
    {
        QElapsedTimer waited;
        waited.start();
        QByteArray line;
        while (!m_buffer.takeLine(&line)) {
            if (waited.elapsed() > ms || !m_socket)
                return QByteArray();
            QTest::qWait(10);
            if (m_socket)
                m_buffer.append(m_socket->readAll());
        }
        return line;
    }
    void send(const QByteArray &bytes)
    {
        m_socket->write(bytes);
        m_socket->flush();
    }
    void sendGeometry(const drop::Geometry &geometry) { send(drop::encodeGeometry(geometry) + '\n'); }
    qint64 received() { return m_socket->bytesAvailable() + m_buffer.pendingBytes(); }

private:
    QPointer<QLocalSocket> m_socket;
    drop::LineBuffer m_buffer;
};

} // namespace

class TestOverlayWindow : public QObject
{
    Q_OBJECT

private:
    QLocalServer *m_server = nullptr;
    OverlayWindow *m_window = nullptr;
    bool m_gaveUp = false;

    OverlayWindow::Options options(const QStringList &trusted = {})
    {
        OverlayWindow::Options result;
        result.channelAddress = m_server ? m_server->fullServerName() : QString();
        result.trustedServers = trusted.isEmpty() ? QStringList{QCoreApplication::applicationFilePath()} : trusted;
        result.key = kKey;
        result.reconnectMs = 100;
        result.offlineLimitMs = 1500;
        result.verifyMs = 800;
        return result;
    }

    OverlayWindow *makeWindow(const OverlayWindow::Options &given)
    {
        m_window = new OverlayWindow(given);
        m_window->setGiveUp([this] { m_gaveUp = true; });
        m_window->start();
        return m_window;
    }

    std::unique_ptr<ServerEnd> accept()
    {
        // The host connects from this thread's event loop, which must keep running meanwhile.
        if (!QTest::qWaitFor([this] { return m_server->hasPendingConnections(); }, 5000))
            return nullptr;
        return std::make_unique<ServerEnd>(m_server->nextPendingConnection());
    }

    // A host that proved itself and was taken, with its overlay placed once.
    std::unique_ptr<ServerEnd> acceptedHost()
    {
        makeWindow(options());
        auto end = accept();
        if (!end)
            return nullptr;
        const QByteArray first = end->nextLine();
        QJsonObject message;
        if (drop::messageType(first, &message) != QLatin1String("key") || drop::decodeKey(message) != kKey)
            return nullptr;
        end->sendGeometry({10, 20, 300, 120, true, QStringLiteral("#112233")});
        if (!QTest::qWaitFor([this] { return m_window->isVisible(); }, 5000))
            return nullptr;
        return end;
    }

    void drop(const QList<QUrl> &urls)
    {
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window, &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(m_window->isHovering());
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window, &event);
        QVERIFY(!m_window->isHovering());
    }

private slots:
    void init()
    {
        m_gaveUp = false;
        m_server = new QLocalServer;
        QString error;
        QVERIFY2(platform::listenOnLocalChannel(*m_server, QStringLiteral("tst-overlay"), &error), qPrintable(error));
    }

    void cleanup()
    {
        delete m_window;
        m_window = nullptr;
        delete m_server;
        m_server = nullptr;
    }

    void keyFirstThenGeometry()
    {
        auto end = acceptedHost();
        QVERIFY(end);
        QVERIFY(m_window->isVerified());
        QVERIFY(m_window->isAccepted());
        QCOMPARE(m_window->geometry(), QRect(10, 20, 300, 120));
        QCOMPARE(m_window->idleColour(), QColor(0x11, 0x22, 0x33));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("KelvoRanth DropOverlay"));
        QVERIFY(m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(m_window->windowFlags().testFlag(Qt::FramelessWindowHint));

        // Split over two writes: applied once complete. Two in one write: the last wins.
        const QByteArray moved = drop::encodeGeometry({30, 40, 200, 100, true, QStringLiteral("#112233")}) + '\n';
        end->send(moved.left(10));
        QTest::qWait(100);
        QCOMPARE(m_window->geometry(), QRect(10, 20, 300, 120));
        end->send(moved.mid(10));
        QTRY_COMPARE(m_window->geometry(), QRect(30, 40, 200, 100));
        end->send("not json\n{\"type\":\"paths\",\"paths\":[\"/x\"]}\n" +
                  drop::encodeGeometry({1, 2, 50, 60, true, QString()}) + '\n' +
                  drop::encodeGeometry({3, 4, 70, 80, true, QStringLiteral("no colour")}) + '\n');
        QTRY_COMPARE(m_window->geometry(), QRect(3, 4, 70, 80));
        QCOMPARE(m_window->idleColour(), QColor(0x11, 0x22, 0x33));

        // A zero size hides whatever "visible" says; the hidden form hides.
        end->sendGeometry({3, 4, 0, 50, true, QString()});
        QTRY_VERIFY(!m_window->isVisible());
        end->sendGeometry({3, 4, 70, 80, true, QString()});
        QTRY_VERIFY(m_window->isVisible());
        end->sendGeometry(drop::Geometry());
        QTRY_VERIFY(!m_window->isVisible());
    }

    void dropsSendLocalPaths()
    {
        auto end = acceptedHost();
        QVERIFY(end);
        drop({QUrl::fromLocalFile(QStringLiteral("/a/one.txt")), QUrl(QStringLiteral("https://example.org/")),
              QUrl::fromLocalFile(QStringLiteral("/b/two words"))});
        QJsonObject message;
        QCOMPARE(drop::messageType(end->nextLine(), &message), QStringLiteral("paths"));
        QCOMPARE(drop::decodePaths(message),
                 (QStringList{QStringLiteral("/a/one.txt"), QStringLiteral("/b/two words")}));

        // A web link alone highlights but sends nothing; every path of a large drop goes.
        drop({QUrl(QStringLiteral("https://example.org/"))});
        QList<QUrl> many;
        for (int i = 0; i < 200; ++i)
            many.append(QUrl::fromLocalFile(QStringLiteral("/f/%1").arg(i)));
        drop(many);
        QCOMPARE(drop::messageType(end->nextLine(), &message), QStringLiteral("paths"));
        QCOMPARE(drop::decodePaths(message).size(), 200);
    }

    // The host runs unelevated, in the user's logon session; the program elevated, in its own,
    // with drive letters of its own. A path on a subst or mapped drive of the user's session goes
    // named by the folder or share the drive stands for there, which names the same entry in the
    // program; whatever the program's S: stands for is never reached by it.
    void sessionDrivesGoByWhatTheyStandFor()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir dir;
        const QString users = dir.filePath(QStringLiteral("A"));
        const QString programs = dir.filePath(QStringLiteral("B"));
        const QString shared = dir.filePath(QStringLiteral("share"));
        for (const QString &folder : {users, programs, shared}) {
            QVERIFY(QDir().mkpath(folder));
            QFile file(folder + QStringLiteral("/x.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QFileInfo(folder).fileName().toUtf8()) > 0);
        }
        using krtest::standin::LogonSession;
        QVERIFY(krtest::standin::defineSessionDrive(LogonSession::DesktopUser, QStringLiteral("S:"), users));
        QVERIFY(krtest::standin::defineSessionDrive(LogonSession::Elevated, QStringLiteral("S:"), programs));
        QVERIFY(krtest::standin::shareFolder(QStringLiteral("\\\\server\\docs"), shared));
        QVERIFY(krtest::standin::defineSessionDrive(LogonSession::DesktopUser, QStringLiteral("Z:"),
                                                    QStringLiteral("\\\\server\\docs")));
        const auto undo = qScopeGuard([] {
            krtest::standin::setElevated(true);
            for (const LogonSession session : {LogonSession::DesktopUser, LogonSession::Elevated}) {
                krtest::standin::defineSessionDrive(session, QStringLiteral("S:"), QString());
                krtest::standin::defineSessionDrive(session, QStringLiteral("Z:"), QString());
            }
            krtest::standin::shareFolder(QStringLiteral("\\\\server\\docs"), QString());
        });
        krtest::standin::setElevated(false);
        auto end = acceptedHost();
        QVERIFY(end);
        // As the host has them on Windows, from a drop or its pickers.
        QVERIFY(m_window->sendPaths(
            {QStringLiteral("S:/x.txt"), QStringLiteral("Z:/docs/y.txt"), QStringLiteral("C:/Users/me/z.txt")}));
        QJsonObject message;
        QCOMPARE(drop::messageType(end->nextLine(), &message), QStringLiteral("paths"));
        QCOMPARE(drop::decodePaths(message),
                 (QStringList{users + QStringLiteral("/x.txt"), QStringLiteral("//server/docs/docs/y.txt"),
                              QStringLiteral("C:/Users/me/z.txt")}));
        // In the elevated program the path reaches the user's file, as the user's S: did.
        krtest::standin::setElevated(true);
        const auto contentOf = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unread>");
        };
        QCOMPARE(contentOf(drop::decodePaths(message).first()), QByteArray("A"));
        QCOMPARE(contentOf(programs + QStringLiteral("/x.txt")), QByteArray("B"));
    }

    void hidesWhenTheConnectionDrops()
    {
        auto end = acceptedHost();
        QVERIFY(end);
        QVERIFY(m_window->isVisible());
        end->socket()->disconnectFromServer();
        QTRY_VERIFY(!m_window->isVisible());
        QVERIFY(!m_window->sendPaths({QStringLiteral("/lost")}));
        // Nobody serves the channel any more: the host ends after its offline limit.
        delete m_server;
        m_server = nullptr;
        QElapsedTimer offline;
        offline.start();
        QTRY_VERIFY_WITH_TIMEOUT(m_gaveUp, 5000);
        QVERIFY(offline.elapsed() >= 1000);
    }

    void reconnectsAndShowsAgain()
    {
        auto end = acceptedHost();
        QVERIFY(end);
        end->socket()->disconnectFromServer();
        QTRY_VERIFY(!m_window->isVisible());
        auto again = accept();
        QVERIFY(again);
        QJsonObject message;
        QCOMPARE(drop::messageType(again->nextLine(), &message), QStringLiteral("key"));
        // Connected again, but not yet taken on by the broker: a drop now goes nowhere.
        QVERIFY(!m_window->sendPaths({QStringLiteral("/early")}));
        again->sendGeometry({50, 60, 100, 90, true, QString()});
        QTRY_VERIFY(m_window->isVisible());
        QCOMPARE(m_window->geometry(), QRect(50, 60, 100, 90));
        QVERIFY(m_window->sendPaths({QStringLiteral("/later")}));
        QVERIFY(!m_gaveUp);
    }

    void refusedHostEndsInTime()
    {
        // The broker closes on a host it does not take; such a host must not stay forever.
        int refused = 0;
        connect(m_server, &QLocalServer::newConnection, this, [this, &refused] {
            while (QLocalSocket *socket = m_server->nextPendingConnection()) {
                ++refused;
                socket->abort();
                socket->deleteLater();
            }
        });
        makeWindow(options());
        QTRY_VERIFY_WITH_TIMEOUT(m_gaveUp, 5000);
        QVERIFY(refused >= 2);
    }

    void strangeServerGetsNothing()
    {
        OverlayWindow::Options given = options({QDir::temp().filePath(QStringLiteral("elsewhere/kelvo-ranth"))});
        makeWindow(given);
        auto end = accept();
        QVERIFY(end);
        end->sendGeometry({10, 20, 300, 120, true, QString()});
        QSignalSpy gone(end->socket(), &QLocalSocket::disconnected);
        QVERIFY(gone.wait(5000));
        QCOMPARE(end->received(), qint64(0));
        QVERIFY(!m_window->isVerified());
        QVERIFY(!m_window->isVisible());
        QVERIFY(!m_window->sendPaths({QStringLiteral("/secret")}));
    }

    void neverConnectedGivesUp()
    {
        delete m_server;
        m_server = nullptr;
        OverlayWindow::Options given = options();
        given.channelAddress = platform::localChannelAddress(QStringLiteral("tst-overlay-nobody"));
        QElapsedTimer started;
        started.start();
        makeWindow(given);
        QTRY_VERIFY_WITH_TIMEOUT(m_gaveUp, 5000);
        QVERIFY(started.elapsed() > 1500);
    }

    // The real host program against a channel server that is not the desktop program.
    void realHostSendsNothingToAStranger()
    {
        delete m_server;
        m_server = new QLocalServer;
        QString error;
        QVERIFY2(platform::listenOnLocalChannel(*m_server, QString::fromLatin1(drop::kChannelName), &error),
                 qPrintable(error));
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(drop::kKeyVariable), QStringLiteral("00ff"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        host.setProcessEnvironment(environment);
        host.start(QStringLiteral(KR_VORAZEZA_PROGRAM), {});
        QVERIFY(host.waitForStarted());
        auto end = accept();
        QVERIFY(end);
        end->sendGeometry({10, 20, 300, 120, true, QString()});
        QSignalSpy gone(end->socket(), &QLocalSocket::disconnected);
        QVERIFY(gone.wait(8000));
        QCOMPARE(end->received(), qint64(0));
        // It keeps trying and, never taken, ends by itself.
        QVERIFY(host.waitForFinished(15000));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
    }
};

QTEST_MAIN(TestOverlayWindow)
#include "tst_overlaywindow.moc"
