// The real drop host beside the shell with a drop zone (the harness, copied as kelvo-ranth
// next to a copy of the host, as in an installation). Where a private X display with a
// window manager comes up, the overlay is watched with the stock X tools: where it lies,
// whether it is mapped, and a drag from this test onto it.
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <memory>

#include "testenv.h"
#include "xdisplay.h"

namespace {

QString withSuffix(const QString &name, const QString &like)
{
    const QString suffix = QFileInfo(like).suffix();
    return suffix.isEmpty() ? name : name + QLatin1Char('.') + suffix;
}

struct OverlayState {
    QRect rect;
    bool mapped = false;
};

// A window that starts a drag of `paths` when pressed, as a file manager would.
class DragSource : public QWidget
{
public:
    QStringList paths;
    Qt::DropAction result = Qt::IgnoreAction;

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        auto *mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString &path : std::as_const(paths))
            urls.append(QUrl::fromLocalFile(path));
        mime->setUrls(urls);
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        result = drag->exec(Qt::CopyAction);
    }
};

} // namespace

class TestDropDesktop : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir *m_folder = nullptr;
    QProcess *m_shell = nullptr;
    QString m_commands;
    QStringList m_output;
    QString m_hostProgram;
    QString m_startGap;
    bool m_realPage = false;

    krtest::XDisplay *display() const { return krtest::XDisplay::current(); }
    bool onX() const { return display() && !display()->display().isEmpty(); }

    void readShell()
    {
        while (m_shell && m_shell->canReadLine())
            m_output.append(QString::fromUtf8(m_shell->readLine()).trimmed());
    }

    void command(const QString &line)
    {
        QFile file(m_commands);
        QVERIFY(file.open(QIODevice::Append));
        file.write(line.toUtf8() + '\n');
    }

    // The last output line starting with `prefix`, waiting up to `ms` for one after `from`.
    QString awaitLine(const QString &prefix, int from = 0, int ms = 15000)
    {
        QString found;
        // An empty answer tells the caller that none came.
        (void)QTest::qWaitFor(
            [&] {
                readShell();
                for (int i = m_output.size() - 1; i >= from; --i) {
                    if (m_output.at(i).startsWith(prefix)) {
                        found = m_output.at(i);
                        return true;
                    }
                }
                return false;
            },
            ms);
        return found;
    }

    QRect zone()
    {
        const int from = static_cast<int>(m_output.size());
        command(QStringLiteral("zone"));
        const QStringList parts = awaitLine(QStringLiteral("zone "), from).split(QLatin1Char(' '));
        if (parts.size() != 5)
            return QRect();
        return QRect(parts.at(1).toInt(), parts.at(2).toInt(), parts.at(3).toInt(), parts.at(4).toInt());
    }

    // The host is a program of its own, started through the desktop shell: on a busy machine
    // (or in a sanitizer build) it takes longer to come up than an answer of a running one.
    quint32 client()
    {
        const QString line = awaitLine(QStringLiteral("client "), 0, 45000);
        return line.mid(7).toUInt();
    }

    QStringList overlayWindows()
    {
        const QString found =
            display()->tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                        QStringLiteral("^KelvoRanth DropOverlay$")});
        if (found == QLatin1String("<failed>"))
            return {};
        return found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    OverlayState overlay(const QString &window)
    {
        OverlayState state;
        const QString info = display()->tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        const auto number = [&info](const char *label) {
            const QRegularExpression pattern(QLatin1String(label) + QStringLiteral(":\\s*(-?\\d+)"));
            return pattern.match(info).captured(1).toInt();
        };
        state.rect =
            QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
        state.mapped = info.contains(QLatin1String("IsViewable"));
        return state;
    }

    // The one overlay of the one host, waited for until `wanted` holds of it.
    bool awaitOverlay(const std::function<bool(const OverlayState &)> &wanted, int ms = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                const QStringList windows = overlayWindows();
                return windows.size() == 1 && wanted(overlay(windows.first()));
            },
            ms);
    }

    // Drags `paths` from a window of this test onto the middle of `rect`, as a file manager
    // would, with the pointer moved by the X tools. The source must live until the paths
    // have arrived.
    std::unique_ptr<DragSource> dragOnto(const QRect &rect, const QStringList &paths)
    {
        auto owner = std::make_unique<DragSource>();
        DragSource &source = *owner;
        source.paths = paths;
        source.setGeometry(rect.x(), rect.bottom() + 200, 160, 100);
        source.show();
        if (!QTest::qWaitForWindowExposed(&source, krtest::kXWindowWaitMs))
            return nullptr;
        const QPoint from = source.mapToGlobal(source.rect().center());
        const QPoint to = rect.center();
        const auto xdotool = [this](const QStringList &arguments) {
            display()->tool(QStringLiteral("xdotool"), arguments);
        };
        xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y())});
        // The drag runs its own event loop from the press on; the pointer is walked over the
        // overlay and released from timers inside it.
        QTimer::singleShot(300, this, [=] {
            xdotool({QStringLiteral("mousemove"), QString::number(to.x() - 20), QString::number(to.y())});
        });
        QTimer::singleShot(600, this, [=] {
            xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
        });
        QTimer::singleShot(900, this, [=] {
            xdotool({QStringLiteral("mousemove"), QString::number(to.x() + 2), QString::number(to.y() + 2)});
        });
        QTimer::singleShot(1200, this, [=] { xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}); });
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        return owner;
    }

    void startShell()
    {
        m_shell = new QProcess;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KR_HARNESS_COMMANDS"), m_commands);
        if (m_realPage)
            environment.insert(QStringLiteral("KR_HARNESS_PAGE"), QStringLiteral("unlocker"));
        if (!onX())
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_shell->setProcessEnvironment(environment);
        m_shell->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_shell->start(QDir(m_folder->path()).filePath(withSuffix(QStringLiteral("kelvo-ranth"), KR_DROP_HARNESS)), {});
        QVERIFY(m_shell->waitForStarted());
    }

private slots:
    // Where the harness cannot start the host through the desktop shell's token, no case can
    // see it connect.
    void initTestCase() { m_startGap = krtest::shellTokenStartGap(); }

    void init()
    {
        m_folder = new QTemporaryDir;
        QVERIFY(m_folder->isValid());
        const QDir folder(m_folder->path());
        QVERIFY(QFile::copy(QStringLiteral(KR_DROP_HARNESS),
                            folder.filePath(withSuffix(QStringLiteral("kelvo-ranth"), KR_DROP_HARNESS))));
        m_hostProgram = folder.filePath(withSuffix(QStringLiteral("kelvoranth-vorazeza"), KR_VORAZEZA_PROGRAM));
        QVERIFY(QFile::copy(QStringLiteral(KR_VORAZEZA_PROGRAM), m_hostProgram));
        m_commands = folder.filePath(QStringLiteral("commands"));
        QFile commands(m_commands);
        QVERIFY(commands.open(QIODevice::WriteOnly));
        m_output.clear();
        startShell();
    }

    void cleanup()
    {
        if (m_shell) {
            command(QStringLiteral("quit"));
            if (!m_shell->waitForFinished(5000))
                m_shell->kill();
            m_shell->waitForFinished(2000);
            delete m_shell;
            m_shell = nullptr;
        }
        delete m_folder;
        m_folder = nullptr;
    }

    void hostStartsAndConnects()
    {
        if (!m_startGap.isEmpty())
            QSKIP(qPrintable(m_startGap));
        QVERIFY(!awaitLine(QStringLiteral("listening")).isEmpty());
        const quint32 pid = client();
        QVERIFY2(pid != 0, qPrintable(m_output.join(QLatin1Char('\n'))));
        QVERIFY(!awaitLine(QStringLiteral("geometry ")).isEmpty());
    }

    void overlayFollowsTheZone()
    {
        if (!onX())
            QSKIP(qPrintable(display() ? display()->unavailable() : QStringLiteral("no X display")));
        QVERIFY(client() != 0);
        command(QStringLiteral("front"));
        const QRect rect = zone();
        QVERIFY(rect.isValid());
        QVERIFY2(awaitOverlay([&](const OverlayState &s) { return s.mapped && s.rect == rect; }),
                 qPrintable(m_output.join(QLatin1Char('\n'))));

        // Another window in front: the hidden form, once.
        DragSource other;
        other.setWindowTitle(QStringLiteral("other program"));
        other.setGeometry(900, 600, 200, 120);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other, krtest::kXWindowWaitMs));
        const int before = static_cast<int>(m_output.size());
        display()->tool(QStringLiteral("xdotool"),
                        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(other.winId())});
        QVERIFY(awaitOverlay([](const OverlayState &s) { return !s.mapped; }));

        // The main window in front again: exactly over the zone. While it was behind, the
        // host was told to hide once, not at every tick.
        command(QStringLiteral("front"));
        QVERIFY(awaitOverlay([&](const OverlayState &s) { return s.mapped && s.rect == rect; }));
        const QString shown =
            QStringLiteral("geometry %1 %2 %3 %4 1").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
        QVERIFY(!awaitLine(shown, before).isEmpty());
        int hiddenForms = 0;
        for (int i = before; i < m_output.size() && m_output.at(i) != shown; ++i)
            hiddenForms += m_output.at(i) == QLatin1String("geometry 0 0 0 0 0") ? 1 : 0;
        QCOMPARE(hiddenForms, 1);

        // Another page: hidden; back: shown.
        command(QStringLiteral("page other"));
        QVERIFY(awaitOverlay([](const OverlayState &s) { return !s.mapped; }));
        command(QStringLiteral("page unlocker"));
        QVERIFY(awaitOverlay([&](const OverlayState &s) { return s.mapped && s.rect == rect; }));
    }

    void droppedFilesReachTheProgram()
    {
        if (!onX())
            QSKIP(qPrintable(display() ? display()->unavailable() : QStringLiteral("no X display")));
        QVERIFY(client() != 0);
        command(QStringLiteral("front"));
        const QRect rect = zone();
        QVERIFY(awaitOverlay([&](const OverlayState &s) { return s.mapped && s.rect == rect; }));

        const QString first = QDir(m_folder->path()).filePath(QStringLiteral("被占用 1.txt"));
        const QString second = QDir(m_folder->path()).filePath(QStringLiteral("locked-2.log"));
        for (const QString &path : {first, second}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const auto source = dragOnto(rect, {first, second});
        QVERIFY(source);
        const QString paths = awaitLine(QStringLiteral("paths "));
        QVERIFY2(!paths.isEmpty(), qPrintable(m_output.join(QLatin1Char('\n'))));
        const QJsonArray received = QJsonDocument::fromJson(paths.mid(6).toUtf8()).array();
        QCOMPARE(received.size(), 2);
        QCOMPARE(received.at(0).toString(), first);
        QCOMPARE(received.at(1).toString(), second);
    }

    // The real file unlocker page: files dropped on the overlay become its targets, and the
    // process holding one of them is listed.
    void droppedFilesBecomeUnlockerTargets()
    {
        if (!onX())
            QSKIP(qPrintable(display() ? display()->unavailable() : QStringLiteral("no X display")));
        command(QStringLiteral("quit"));
        if (!m_shell->waitForFinished(5000))
            m_shell->kill();
        delete m_shell;
        m_shell = nullptr;
        m_output.clear();
        QFile commands(m_commands);
        QVERIFY(commands.open(QIODevice::WriteOnly | QIODevice::Truncate));
        commands.close();
        m_realPage = true;
        const auto back = qScopeGuard([this] { m_realPage = false; });
        startShell();

        const QString held = QDir(m_folder->path()).filePath(QStringLiteral("被占用 报告.txt"));
        const QString free = QDir(m_folder->path()).filePath(QStringLiteral("free.log"));
        QVERIFY(QFile(free).open(QIODevice::WriteOnly));
        QProcess holder;
        holder.start(krtest::helperProgram(), {QStringLiteral("hold-file"), held});
        QVERIFY(holder.waitForStarted(30000) && holder.waitForReadyRead(30000));
        const auto endHolder = qScopeGuard([&holder] {
            holder.kill();
            holder.waitForFinished(5000);
        });

        QVERIFY(client() != 0);
        command(QStringLiteral("front"));
        const QRect rect = zone();
        QVERIFY(awaitOverlay([&](const OverlayState &s) { return s.mapped && s.rect == rect; }));
        const auto source = dragOnto(rect, {held, free});
        QVERIFY(source);
        const QString targets = awaitLine(QStringLiteral("targets "));
        QVERIFY2(!targets.isEmpty(), qPrintable(m_output.join(QLatin1Char('\n'))));
        const QJsonArray received = QJsonDocument::fromJson(targets.mid(8).toUtf8()).array();
        QCOMPARE(received.size(), 2);
        QCOMPARE(received.at(0).toString(), held);
        QCOMPARE(received.at(1).toString(), free);
        const QJsonArray holders =
            QJsonDocument::fromJson(awaitLine(QStringLiteral("holders ")).mid(8).toUtf8()).array();
        QCOMPARE(holders.size(), 1);
        QCOMPARE(holders.at(0).toInteger(), holder.processId());
    }

    void themeChangeKeepsOneHost()
    {
        if (!onX())
            QSKIP(qPrintable(display() ? display()->unavailable() : QStringLiteral("no X display")));
        const quint32 pid = client();
        QVERIFY(pid != 0);
        command(QStringLiteral("front"));
        const QRect rect = zone();
        QVERIFY(awaitOverlay([&](const OverlayState &s) { return s.mapped && s.rect == rect; }));
        const int before = static_cast<int>(m_output.size());
        command(QStringLiteral("theme dark"));
        command(QStringLiteral("front"));
        // The page and its zone are new; the overlay covers the new zone, and the host is
        // the same one, alone.
        const QRect rebuilt = zone();
        QVERIFY(rebuilt.isValid());
        QVERIFY(awaitOverlay([&](const OverlayState &s) { return s.mapped && s.rect == rebuilt; }));
        QTRY_COMPARE(overlayWindows().size(), 1);
        readShell();
        for (int i = before; i < m_output.size(); ++i)
            QVERIFY2(!m_output.at(i).startsWith(QLatin1String("client ")), qPrintable(m_output.at(i)));
        command(QStringLiteral("theme light"));
    }

    void lostConnectionHidesTheOverlay()
    {
        if (!onX())
            QSKIP(qPrintable(display() ? display()->unavailable() : QStringLiteral("no X display")));
        QVERIFY(client() != 0);
        command(QStringLiteral("front"));
        const QRect rect = zone();
        QVERIFY(awaitOverlay([&](const OverlayState &s) { return s.mapped && s.rect == rect; }));
        const QString window = overlayWindows().value(0);
        m_shell->kill();
        m_shell->waitForFinished(5000);
        QTRY_VERIFY_WITH_TIMEOUT(!overlay(window).mapped || overlayWindows().isEmpty(), 5000);
        // And the host ends by itself.
        QTRY_VERIFY_WITH_TIMEOUT(overlayWindows().isEmpty(), 12000);
        delete m_shell;
        m_shell = nullptr;
    }
};

KR_TEST_MAIN_ON_X_DISPLAY(TestDropDesktop)
#include "tst_dropdesktop.moc"
