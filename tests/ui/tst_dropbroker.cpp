// The drop broker against test peers that play the drop host: copies of the test helper
// under the host's name, in the program's folder (where the broker starts and accepts its
// host) or in another one, with the broker's key, without it or with a wrong one.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <csignal>

#include "base/dropchannel.h"
#include "platform/systemfolders.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/unlocker/dropzone.h"
#include "ui/shell/dropbrokerservice.h"
#include "ui/theme/theme.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

using namespace kelvoranth;

namespace kelvoranth::drop {
// A geometry in a failed comparison.
char *toString(const Geometry &geometry)
{
    return QTest::toString(
        QStringLiteral("%1,%2 %3x%4 %5 %6")
            .arg(geometry.x)
            .arg(geometry.y)
            .arg(geometry.w)
            .arg(geometry.h)
            .arg(geometry.visible ? QStringLiteral("shown") : QStringLiteral("hidden"), geometry.bg));
}
} // namespace kelvoranth::drop

namespace {

const QRegularExpression
    kRefusal(QStringLiteral("^\\[DropBroker\\] 拒绝非受信客户端 \\(镜像非 kelvoranth-drophost\\)"));

struct Peer {
    qint64 pid = 0;
    qint64 connectedAt = -1;
    bool closed = false;
    QList<QPair<qint64, QByteArray>> lines;
    // "NAME=value" of the variables the peer was started with.
    QStringList environment;
};

QString hostName()
{
    QString name = QStringLiteral("kelvoranth-vorazeza");
    const QString suffix = QFileInfo(krtest::helperProgram()).suffix();
    if (!suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    return name;
}

// A folder holding a copy of the helper under the host's name and the peer's script.
QString peerFolder(const QTemporaryDir &root, const QString &name, const QJsonObject &script)
{
    const QString folder = root.filePath(name);
    QDir().mkpath(folder);
    const QString program = QDir(folder).filePath(hostName());
    if (!QFileInfo::exists(program) && !QFile::copy(krtest::helperProgram(), program))
        return QString();
    QFile file(QDir(folder).filePath(QStringLiteral("drop-peer.json")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(QJsonDocument(script).toJson());
    return folder;
}

QList<Peer> peers(const QString &folder)
{
    QList<Peer> result;
    const QStringList logs = QDir(folder).entryList({QStringLiteral("peer-*.log")}, QDir::Files, QDir::Name);
    for (const QString &name : logs) {
        Peer peer;
        peer.pid = name.mid(5, name.size() - 9).toLongLong();
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &entry : file.readAll().split('\n')) {
            const QList<QByteArray> parts = entry.split(' ');
            if (parts.size() < 2)
                continue;
            const qint64 at = parts.at(1).toLongLong();
            if (parts.at(0) == "connected")
                peer.connectedAt = at;
            else if (parts.at(0) == "closed")
                peer.closed = true;
            else if (parts.at(0) == "env")
                peer.environment.append(QString::fromLocal8Bit(entry.mid(parts.at(0).size() + parts.at(1).size() + 2)));
            else if (parts.at(0) == "line")
                peer.lines.append({at, entry.mid(parts.at(0).size() + parts.at(1).size() + 2)});
        }
        result.append(peer);
    }
    return result;
}

int connectedPeers(const QString &folder)
{
    int count = 0;
    for (const Peer &peer : peers(folder))
        count += (peer.connectedAt >= 0 && !peer.closed) ? 1 : 0;
    return count;
}

void endProcess(qint64 pid)
{
#ifdef _WIN32
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        TerminateProcess(process, 9);
        CloseHandle(process);
    }
#else
    ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

// Starts a copy ourselves, as someone other than the broker would: without the broker's key.
void startUnkeyed(const QString &folder)
{
    QProcess::startDetached(QDir(folder).filePath(hostName()), {}, folder);
}

// Collects the broker's log lines while it lives; every line still goes on to the test's log.
class BrokerLog
{
public:
    BrokerLog() { s_previous = qInstallMessageHandler(collect); }
    ~BrokerLog()
    {
        qInstallMessageHandler(s_previous);
        s_lines.clear();
    }
    BrokerLog(const BrokerLog &) = delete;
    BrokerLog &operator=(const BrokerLog &) = delete;
    int count(const QString &part) const { return int(s_lines.filter(part).size()); }

private:
    static void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (message.startsWith(QLatin1String("[DropBroker]")))
            s_lines.append(message);
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_lines;
};

} // namespace

// The broker starts its host through the desktop shell's token; where that cannot work the
// cases that need the broker's own start are skipped with the reason.
#define REQUIRE_HOST_START()                                                                                           \
    do {                                                                                                               \
        if (!m_startGap.isEmpty())                                                                                     \
            QSKIP(qPrintable(m_startGap));                                                                             \
    } while (false)

class TestDropBroker : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir *m_root = nullptr;
    QWidget *m_window = nullptr;
    DropZone *m_zone = nullptr;
    DropBrokerService *m_broker = nullptr;
    QList<qint64> m_started;
    QString m_startGap;

    DropBrokerService *makeBroker(const QString &folder, DropBrokerService::Timing timing = {})
    {
        m_broker = new DropBrokerService;
        m_broker->setProgramFolder(folder);
        m_broker->setTiming(timing);
        m_broker->setTrackedWidget(m_zone);
        return m_broker;
    }

    void remember(const QString &folder)
    {
        for (const Peer &peer : peers(folder))
            if (!m_started.contains(peer.pid))
                m_started.append(peer.pid);
    }

private slots:
    void initTestCase() { m_startGap = krtest::shellTokenStartGap(); }

    void init()
    {
        m_root = new QTemporaryDir;
        QVERIFY(m_root->isValid());
        m_window = new QWidget;
        auto *layout = new QVBoxLayout(m_window);
        m_zone = new DropZone(m_window);
        layout->addWidget(m_zone);
        m_window->resize(500, 300);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_started.clear();
    }

    void cleanup()
    {
        delete m_broker;
        m_broker = nullptr;
        delete m_window;
        m_window = nullptr;
        for (const qint64 pid : std::as_const(m_started))
            endProcess(pid);
        delete m_root;
        m_root = nullptr;
    }

    void newHostGetsGeometryAtOnce()
    {
        REQUIRE_HOST_START();
        const QString folder = peerFolder(*m_root, QStringLiteral("program"), {});
        QVERIFY(!folder.isEmpty());
        // The periodic geometry comes only after ten minutes here, so a geometry seen within
        // the minute below was sent when the host was taken on.
        DropBrokerService::Timing timing;
        timing.geometryMs = 600000;
        DropBrokerService *broker = makeBroker(folder, timing);
        QVERIFY(broker->start());
        QVERIFY(broker->isListening());
        broker->launchBroker();
        QTRY_VERIFY_WITH_TIMEOUT(broker->hasCurrentClient(), 10000);
        remember(folder);
        QTRY_VERIFY_WITH_TIMEOUT(!peers(folder).value(0).lines.isEmpty(), 60000);
        const Peer peer = peers(folder).value(0);
        QCOMPARE(peer.pid, qint64(broker->currentClientPid()));
        QJsonObject message;
        QCOMPARE(drop::messageType(peer.lines.first().second, &message), QStringLiteral("geometry"));
        // Not in front on this display: the hidden form.
        QCOMPARE(drop::decodeGeometry(message), drop::Geometry());
        // A second launch starts nothing.
        broker->launchBroker();
        QCOMPARE(peers(folder).size(), 1);
    }

    // The host runs as the desktop's user with that user's environment plus its key: a TEMP,
    // APPDATA or USERPROFILE this program was started with (the elevated account's, or what an
    // unelevated parent chose) never reaches it.
    void hostGetsTheUsersEnvironmentNotOurs()
    {
        REQUIRE_HOST_START();
        const QString folder = peerFolder(*m_root, QStringLiteral("program"), {});
        QVERIFY(!folder.isEmpty());
        const QString decoy = QDir::toNativeSeparators(m_root->filePath(QStringLiteral("decoy")));
        const char *const names[] = {"TEMP", "APPDATA", "USERPROFILE"};
        QList<QByteArray> saved;
        for (const char *name : names) {
            saved.append(qgetenv(name));
            qputenv(name, decoy.toLocal8Bit());
        }
        DropBrokerService *broker = makeBroker(folder);
        const bool started = broker->start();
        if (started)
            broker->launchBroker();
        for (int i = 0; i < saved.size(); ++i)
            qputenv(names[i], saved.at(i));
        QVERIFY(started);
        QTRY_VERIFY_WITH_TIMEOUT(broker->hasCurrentClient(), 10000);
        remember(folder);
        const QStringList environment = peers(folder).value(0).environment;
        QCOMPARE(environment.size(), 3);
        for (const QString &entry : environment) {
            QVERIFY2(!entry.contains(decoy), qPrintable(entry));
            QVERIFY2(!entry.section(QLatin1Char('='), 1).isEmpty(), qPrintable(entry));
        }
        // The user's own folders, as the system names them for the desktop user.
        const QString profile = platform::desktopUserFolder(platform::KnownFolder::Profile);
        QVERIFY(!profile.isEmpty());
        const QString temp = QDir::fromNativeSeparators(environment.at(0).section(QLatin1Char('='), 1));
        QVERIFY2(temp.startsWith(profile + QLatin1Char('/'), Qt::CaseInsensitive), qPrintable(temp));
        QCOMPARE(QDir::fromNativeSeparators(environment.at(1)).toLower(),
                 (QStringLiteral("APPDATA=") + platform::desktopUserFolder(platform::KnownFolder::RoamingAppData))
                     .toLower());
        QCOMPARE(QDir::fromNativeSeparators(environment.at(2)).toLower(),
                 (QStringLiteral("USERPROFILE=") + profile).toLower());
        if (krtest::standin::available()) {
            // The simulated user's TEMP is the one Windows gives a new account.
            const QString local = platform::desktopUserFolder(platform::KnownFolder::LocalAppData);
            QCOMPARE(temp, local + "/Temp");
        }
    }

    void refusesStrangers_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("key");
        // The broker's own start of a copy in another folder never happens; such a copy is
        // started by someone else, and so is a copy in the program's folder without a key.
        QTest::newRow("another folder") << QStringLiteral("other") << QStringLiteral("own");
        QTest::newRow("no key") << QStringLiteral("program") << QStringLiteral("none");
        QTest::newRow("wrong key") << QStringLiteral("program") << QStringLiteral("wrong");
    }

    void refusesStrangers()
    {
        QFETCH(QString, where);
        QFETCH(QString, key);
        const QString program = peerFolder(*m_root, QStringLiteral("program"), {{QStringLiteral("key"), key}});
        const QString folder =
            where == QLatin1String("program") ? program : peerFolder(*m_root, where, {{QStringLiteral("key"), key}});
        DropBrokerService::Timing timing;
        timing.keyWaitMs = 1000;
        DropBrokerService *broker = makeBroker(program, timing);
        QSignalSpy paths(broker, &DropBrokerService::pathsReceived);
        QVERIFY(broker->start());
        QTest::ignoreMessage(QtWarningMsg, kRefusal);
        startUnkeyed(folder);
        QTRY_VERIFY_WITH_TIMEOUT(!peers(folder).isEmpty() && peers(folder).first().closed, 10000);
        remember(folder);
        QVERIFY(peers(folder).first().connectedAt >= 0);
        QVERIFY(peers(folder).first().lines.isEmpty());
        QVERIFY(!broker->hasCurrentClient());
        QCOMPARE(paths.count(), 0);
    }

    void pathsAreStringsOnly()
    {
        REQUIRE_HOST_START();
        const QJsonArray lines{
            QStringLiteral(
                "{\"type\":\"paths\",\"paths\":[\"C:/a\",1,\"\",null,{\"x\":1},[\"C:/n\"],true,\"C:/b c\"]}"),
            QStringLiteral("{\"type\":\"paths\",\"paths\":[]}"),
            QStringLiteral("{\"type\":\"paths\",\"paths\":[\"\",2,false]}"),
            QStringLiteral("{\"type\":\"paths\",\"paths\":\"/not-an-array\"}"),
            QStringLiteral("not json"),
            QStringLiteral("{\"type\":\"Paths\",\"paths\":[\"/wrong-case\"]}"),
            QStringLiteral("{\"paths\":[\"/no-type\"]}"),
            QStringLiteral("{\"type\":\"paths\",\"paths\":[\"C:/d/e.txt\"]}"),
        };
        const QString folder = peerFolder(*m_root, QStringLiteral("program"), {{QStringLiteral("lines"), lines}});
        DropBrokerService *broker = makeBroker(folder);
        QSignalSpy paths(broker, &DropBrokerService::pathsReceived);
        QVERIFY(broker->start());
        broker->launchBroker();
        QTRY_COMPARE_WITH_TIMEOUT(paths.count(), 2, 10000);
        remember(folder);
        QCOMPARE(paths.at(0).at(0).toStringList(), (QStringList{QStringLiteral("C:/a"), QStringLiteral("C:/b c")}));
        QCOMPARE(paths.at(1).at(0).toStringList(), QStringList{QStringLiteral("C:/d/e.txt")});
    }

    // Only full paths of files on a local drive go on to the page; the rest is refused and
    // reported as it came.
    void pathsThatNameNoLocalFileAreRefused()
    {
        REQUIRE_HOST_START();
        const QStringList sent{QStringLiteral("C:/Windows/System32/config/SAM"),
                               QStringLiteral("\\\\attacker\\share\\x"),
                               QStringLiteral("relative\\..\\x"),
                               QStringLiteral("C:/a\nC:/b"),
                               QStringLiteral("C:/invoice\u202Efdp.exe"),
                               QStringLiteral("\\\\?\\C:\\x"),
                               QStringLiteral("/home/me/a.txt")};
        const QJsonArray lines{QString::fromUtf8(drop::encodePaths(sent))};
        const QString folder = peerFolder(*m_root, QStringLiteral("program"), {{QStringLiteral("lines"), lines}});
        DropBrokerService *broker = makeBroker(folder);
        QSignalSpy paths(broker, &DropBrokerService::pathsReceived);
        QSignalSpy refused(broker, &DropBrokerService::pathsRefused);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^\\[DropBroker\\] 拒绝不是本地磁盘完整路径的拖放项:")));
        QVERIFY(broker->start());
        broker->launchBroker();
        QTRY_COMPARE_WITH_TIMEOUT(paths.count(), 1, 10000);
        remember(folder);
        // A POSIX path is a local one only where the host's paths are POSIX ones.
        QStringList accepted{QStringLiteral("C:/Windows/System32/config/SAM")};
        QStringList expectedRefused = sent.mid(1, 5);
        if (drop::hostPathRules() == drop::PathRules::WindowsAndPosix)
            accepted.append(QStringLiteral("/home/me/a.txt"));
        else
            expectedRefused.append(QStringLiteral("/home/me/a.txt"));
        QCOMPARE(paths.at(0).at(0).toStringList(), accepted);
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.at(0).at(0).toStringList(), expectedRefused);
    }

    // A connection that has not proved its key may send no more than a key line, and only so
    // many such connections are held: a flood of them holds neither memory nor the broker.
    void unkeyedConnectionsAreBounded()
    {
        const QString folder =
            peerFolder(*m_root, QStringLiteral("program"), {{QStringLiteral("key"), QStringLiteral("none")}});
        const QString flooding = peerFolder(*m_root, QStringLiteral("flooding"),
                                            {{QStringLiteral("key"), QStringLiteral("none")},
                                             {QStringLiteral("flood"), int(drop::kMaxKeyLineBytes) + 1}});
        DropBrokerService::Timing timing;
        timing.keyWaitMs = 60000;
        DropBrokerService *broker = makeBroker(folder, timing);
        QVERIFY(broker->start());
        // Its program is not in the broker's folder, but it is the host under another folder:
        // let the broker accept it by looking there.
        broker->setProgramFolder(flooding);
        QTest::ignoreMessage(QtWarningMsg, kRefusal);
        startUnkeyed(flooding);
        QTRY_VERIFY_WITH_TIMEOUT(!peers(flooding).isEmpty() && peers(flooding).first().closed, 10000);
        remember(flooding);

        broker->setProgramFolder(folder);
        const int extra = 2;
        for (int i = 0; i < DropBrokerService::kMaxUnkeyedConnections + extra; ++i)
            startUnkeyed(folder);
        QTRY_COMPARE_WITH_TIMEOUT(peers(folder).size(), DropBrokerService::kMaxUnkeyedConnections + extra, 20000);
        remember(folder);
        // Every one of them got through to the channel; those past the limit were closed.
        QTRY_COMPARE_WITH_TIMEOUT(connectedPeers(folder), DropBrokerService::kMaxUnkeyedConnections, 20000);
        int closed = 0;
        for (const Peer &peer : peers(folder))
            closed += peer.closed ? 1 : 0;
        QCOMPARE(closed, extra);
    }

    void pathsCutAtTheZonesMaximum()
    {
        REQUIRE_HOST_START();
        m_zone->setMaxFiles(3);
        const QJsonArray lines{
            QStringLiteral("{\"type\":\"paths\",\"paths\":[\"C:/1\",\"C:/2\",\"\",\"C:/3\",\"C:/4\",\"C:/5\"]}")};
        const QString folder = peerFolder(*m_root, QStringLiteral("program"), {{QStringLiteral("lines"), lines}});
        DropBrokerService *broker = makeBroker(folder);
        QSignalSpy paths(broker, &DropBrokerService::pathsReceived);
        QSignalSpy tooMany(broker, &DropBrokerService::tooManyPaths);
        QVERIFY(broker->start());
        broker->launchBroker();
        QTRY_COMPARE_WITH_TIMEOUT(paths.count(), 1, 10000);
        remember(folder);
        QCOMPARE(paths.at(0).at(0).toStringList(),
                 (QStringList{QStringLiteral("C:/1"), QStringLiteral("C:/2"), QStringLiteral("C:/3")}));
        QCOMPARE(tooMany.count(), 1);
        // The empty entry does not count.
        QCOMPARE(tooMany.at(0).at(0).toInt(), 5);
        QCOMPARE(tooMany.at(0).at(1).toInt(), 3);
    }

    void longLineWithoutLineFeed_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("kept");
        QTest::newRow("262144 kept") << 262144 << true;
        QTest::newRow("262145 aborted") << 262145 << false;
    }

    void longLineWithoutLineFeed()
    {
        REQUIRE_HOST_START();
        QFETCH(int, bytes);
        QFETCH(bool, kept);
        QJsonObject script{{QStringLiteral("flood"), bytes}};
        if (kept)
            script.insert(QStringLiteral("after"),
                          QJsonArray{QStringLiteral("{\"type\":\"paths\",\"paths\":[\"C:/after\"]}")});
        const QString folder = peerFolder(*m_root, QStringLiteral("program"), script);
        DropBrokerService *broker = makeBroker(folder);
        QSignalSpy paths(broker, &DropBrokerService::pathsReceived);
        QVERIFY(broker->start());
        broker->launchBroker();
        if (kept) {
            QTRY_COMPARE_WITH_TIMEOUT(paths.count(), 1, 10000);
            QCOMPARE(paths.at(0).at(0).toStringList(), QStringList{QStringLiteral("C:/after")});
            QVERIFY(broker->hasCurrentClient());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!peers(folder).isEmpty() && peers(folder).first().closed, 10000);
            QVERIFY(!broker->hasCurrentClient());
        }
        remember(folder);
    }

    void killedHostIsStartedAgain()
    {
        REQUIRE_HOST_START();
        const QString folder = peerFolder(*m_root, QStringLiteral("program"), {});
        DropBrokerService *broker = makeBroker(folder);
        QVERIFY(broker->start());
        QElapsedTimer sinceFirstStart;
        sinceFirstStart.start();
        broker->launchBroker();
        QTRY_VERIFY_WITH_TIMEOUT(broker->hasCurrentClient(), 10000);
        remember(folder);
        const qint64 first = broker->currentClientPid();
        endProcess(first);
        QTRY_VERIFY_WITH_TIMEOUT(!broker->hasCurrentClient(), 5000);
        // Looked for every 3 s, started again once 8 s have passed since the last start.
        QTRY_VERIFY_WITH_TIMEOUT(broker->hasCurrentClient(), 60000);
        remember(folder);
        QVERIFY(qint64(broker->currentClientPid()) != first);
        QVERIFY2(sinceFirstStart.elapsed() >= DropBrokerService::Timing().respawnMs,
                 qPrintable(QString::number(sinceFirstStart.elapsed())));
        QCOMPARE(peers(folder).size(), 2);
    }

    void replacedHostHidesAndIsLetGo()
    {
        REQUIRE_HOST_START();
        // Starts that overlap: each copy waits before it connects until the test lets it, and
        // the supervision starts further copies meanwhile. Whichever connects last is the
        // client.
        const QString folder = peerFolder(*m_root, QStringLiteral("program"), {{QStringLiteral("waitFor"), "go"}});
        DropBrokerService::Timing timing;
        timing.superviseMs = 200;
        timing.respawnMs = 600;
        DropBrokerService *broker = makeBroker(folder, timing);
        QVERIFY(broker->start());
        broker->launchBroker();
        QTRY_VERIFY_WITH_TIMEOUT(peers(folder).size() >= 2, 30000);
        QFile go(QDir(folder).filePath(QStringLiteral("go")));
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        QTRY_VERIFY_WITH_TIMEOUT(connectedPeers(folder) >= 1, 30000);
        // Every copy started has connected, all but one were let go, and the one left is the
        // broker's client (a copy refused at the peer check stays open here until it notices).
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<Peer> all = peers(folder);
                for (const Peer &peer : all)
                    if (peer.connectedAt < 0)
                        return false;
                return connectedPeers(folder) == 1 && broker->hasCurrentClient();
            }(),
            30000);
        remember(folder);
        QVERIFY(broker->hasCurrentClient());
        for (const Peer &peer : peers(folder)) {
            if (peer.pid == qint64(broker->currentClientPid())) {
                QVERIFY(!peer.closed);
                continue;
            }
            QVERIFY(peer.closed);
            // A copy refused at the peer check was never a client and never shown an overlay,
            // so it is owed no hidden form. (Under Wine a copy that connects while the others
            // start is at times refused as an unknown image.) A replaced client always got
            // the geometry of its connection first.
            if (peer.lines.isEmpty())
                continue;
            QJsonObject message;
            QCOMPARE(drop::messageType(peer.lines.last().second, &message), QStringLiteral("geometry"));
            QCOMPARE(drop::decodeGeometry(message), drop::Geometry());
        }
    }

    // The overlay lies over the zone wherever the window manager puts the window, and hides
    // with the zone's page. No periodic check runs here: each message the host gets follows
    // an event of the window or the zone.
    void overlayFollowsTheZone()
    {
        REQUIRE_HOST_START();
        const QString folder = peerFolder(*m_root, QStringLiteral("program"), {});
        QVERIFY(!folder.isEmpty());
        DropBrokerService::Timing timing;
        timing.geometryMs = 600000;
        DropBrokerService *broker = makeBroker(folder, timing);
        broker->setWindowInFrontCheck([](const QWidget *) { return true; });

        // A window as the main one: a sidebar beside pages, the zone below a page's header.
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        auto *sidebar = new QWidget(&window);
        sidebar->setFixedWidth(200);
        row->addWidget(sidebar);
        auto *pages = new QStackedWidget(&window);
        row->addWidget(pages, 1);
        auto *zonePage = new QWidget(pages);
        auto *column = new QVBoxLayout(zonePage);
        column->setContentsMargins(24, 84, 24, 24);
        auto *zone = new DropZone(zonePage);
        column->addWidget(zone);
        pages->addWidget(zonePage);
        pages->addWidget(new QWidget(pages));
        broker->setTrackedWidget(zone);
        window.resize(800, 500);
        // Not on screen yet: nothing is known of where the zone will be.
        QCOMPARE(broker->overlayGeometry(), drop::Geometry());

        QVERIFY(broker->start());
        broker->launchBroker();
        QTRY_VERIFY_WITH_TIMEOUT(broker->hasCurrentClient(), 10000);
        remember(folder);
        const auto lastSent = [&] {
            const Peer peer = peers(folder).value(0);
            QJsonObject message;
            if (peer.lines.isEmpty() || drop::messageType(peer.lines.last().second, &message) != "geometry")
                return drop::Geometry{-1, -1, -1, -1, false, {}};
            return drop::decodeGeometry(message);
        };
        const auto zoneOnScreen = [zone] {
            const QRect rect(zone->mapToGlobal(QPoint(0, 0)), zone->size());
            return drop::Geometry{rect.x(),      rect.y(), rect.width(),
                                  rect.height(), true,     QString::fromLatin1(theme::bgWindow())};
        };
        QTRY_COMPARE_WITH_TIMEOUT(lastSent(), drop::Geometry(), 60000);

        window.move(40, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE_WITH_TIMEOUT(lastSent(), zoneOnScreen(), 10000);
        QVERIFY(lastSent().x >= window.mapToGlobal(QPoint(224, 0)).x());

        // Placed elsewhere, as a window manager does after the first show, then moved again.
        for (const QPoint &place : {QPoint(300, 200), QPoint(120, 260)}) {
            window.move(place);
            QTRY_COMPARE(window.pos(), place);
            QTRY_COMPARE_WITH_TIMEOUT(lastSent(), zoneOnScreen(), 10000);
        }
        const int narrow = zone->width();
        window.resize(900, 600);
        QTRY_COMPARE(zone->width(), narrow + 100);
        QTRY_COMPARE_WITH_TIMEOUT(lastSent(), zoneOnScreen(), 10000);

        // Another page: the overlay hides until the zone's page is back.
        pages->setCurrentIndex(1);
        QTRY_COMPARE_WITH_TIMEOUT(lastSent(), drop::Geometry(), 10000);
        pages->setCurrentIndex(0);
        QTRY_COMPARE_WITH_TIMEOUT(lastSent(), zoneOnScreen(), 10000);
        // The page built anew: the old zone goes, and with it the overlay.
        delete zonePage;
        QTRY_COMPARE_WITH_TIMEOUT(lastSent(), drop::Geometry(), 10000);
    }

    // A zone partly scrolled out of its page: the overlay covers the part in view, never the
    // header or the sidebar that the rest of the zone lies under.
    void overlayCoversTheZonesPartInView()
    {
        DropBrokerService broker;
        broker.setWindowInFrontCheck([](const QWidget *) { return true; });
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 60, 0, 0);
        auto *scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        column->addWidget(scroll);
        auto *content = new QWidget;
        auto *inside = new QVBoxLayout(content);
        auto *zone = new DropZone(content);
        zone->setFixedHeight(200);
        inside->addWidget(zone);
        inside->addSpacing(600);
        scroll->setWidget(content);
        broker.setTrackedWidget(zone);
        window.resize(400, 360);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(broker.overlayGeometry().visible);
        scroll->verticalScrollBar()->setValue(150);
        const QRect viewport(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
        const QRect inView = QRect(zone->mapToGlobal(QPoint(0, 0)), zone->size()) & viewport;
        QVERIFY(!inView.isEmpty());
        QVERIFY(inView.height() < zone->height());
        const drop::Geometry geometry = broker.overlayGeometry();
        QVERIFY(geometry.visible);
        QCOMPARE(QRect(geometry.x, geometry.y, geometry.w, geometry.h), inView);
        // Scrolled out of view altogether: hidden.
        scroll->verticalScrollBar()->setValue(400);
        QCOMPARE(broker.overlayGeometry(), drop::Geometry());
    }

    // A host that never connects (here there is no program to start) is started three times in
    // a row and then no more; the log says so once.
    void hostThatNeverConnectsIsGivenUp()
    {
        const QString folder = m_root->filePath(QStringLiteral("empty"));
        QVERIFY(QDir().mkpath(folder));
        DropBrokerService::Timing timing;
        timing.superviseMs = 20;
        timing.respawnMs = 100;
        DropBrokerService *broker = makeBroker(folder, timing);
        QVERIFY(broker->start());
        QTimer *supervision = nullptr;
        for (QTimer *timer : broker->findChildren<QTimer *>())
            if (timer->interval() == timing.superviseMs)
                supervision = timer;
        QVERIFY(supervision);
        const BrokerLog log;
        broker->launchBroker();
        QTRY_VERIFY_WITH_TIMEOUT(broker->gaveUpStartingHost(), 10000);
        QCOMPARE(log.count(QStringLiteral("找不到 drophost:")), drop::HostStarts::kMaxUnanswered);
        const QString gaveUp = QStringLiteral("连续 3 次启动后都未连接, 不再重拉");
        QCOMPARE(log.count(gaveUp), 1);
        // The supervision still looks, long past the time for another start, and starts nothing.
        QSignalSpy looks(supervision, &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(looks.count() >= 3 * timing.respawnMs / timing.superviseMs, 10000);
        QCOMPARE(log.count(QStringLiteral("找不到 drophost:")), drop::HostStarts::kMaxUnanswered);
        QCOMPARE(log.count(gaveUp), 1);
        QVERIFY(!broker->hasCurrentClient());
    }

    // A held launch (the main window's first frame comes first) starts the host only once it
    // is let go, and only once; the channel listens meanwhile.
    void heldLaunchStartsTheHostWhenLetGo()
    {
        const QString folder = m_root->filePath(QStringLiteral("empty"));
        QVERIFY(QDir().mkpath(folder));
        DropBrokerService *broker = makeBroker(folder);
        const BrokerLog log;
        const QString attempt = QStringLiteral("找不到 drophost:");
        broker->holdLaunch(true);
        QVERIFY(broker->start());
        QVERIFY(broker->isListening());
        broker->launchBroker();
        QCOMPARE(log.count(attempt), 0);
        broker->holdLaunch(false);
        QCOMPARE(log.count(attempt), 1);
        broker->holdLaunch(false);
        broker->launchBroker();
        QCOMPARE(log.count(attempt), 1);

        // Let go before any launch was asked for: the launch starts the host at once.
        delete m_broker;
        DropBrokerService *other = makeBroker(folder);
        other->holdLaunch(true);
        other->holdLaunch(false);
        QCOMPARE(log.count(attempt), 1);
        QVERIFY(other->start());
        other->launchBroker();
        QCOMPARE(log.count(attempt), 2);
    }

    void startFailsWithoutPrivateRuntimeFolder()
    {
#ifdef _WIN32
        QSKIP("a pipe needs no runtime folder");
#endif
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        DropBrokerService broker;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^\\[DropBroker\\] 监听失败:.*— 拖放接力将不可用$")));
        const bool started = broker.start();
        qputenv("XDG_RUNTIME_DIR", saved);
        QVERIFY(!started);
        QVERIFY(!broker.isListening());
    }
};

QTEST_MAIN(TestDropBroker)
#include "tst_dropbroker.moc"
