// The end of the desktop program as a user meets it, on a private X display with a window
// manager and no notification area, where closing the window ends the program: the real
// program, closed with the window manager's close (Alt+F4), ends with exit code 0, also while
// 启动项管理 checks the signatures of large files, within a few seconds, and a start right
// after finds the data folder free and shows its window.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include "kr_standin.h"
#include "ui/shell/mainwindow.h"
#include "ui/theme/theme.h"
#include "xdisplay.h"

using namespace kelvoranth;

namespace {

// Guards against a hang, never a measure of speed: widened where every program runs slower.
int widened(int ms)
{
    return ms * KR_TEST_TIME_FACTOR;
}

// The program's "a few seconds" to end once closed, with room for a loaded machine.
const int kEndsWithinMs = widened(8000);

constexpr int kLargeEntries = 24;
constexpr qint64 kLargeSize = 400LL * 1024 * 1024;

// What the process has read so far (its "rchar": every byte a read call returned).
qint64 bytesRead(qint64 pid)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^rchar: (\\d+)$"), QRegularExpression::MultilineOption)
            .match(QString::fromLatin1(io.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

class TestDesktopQuit : public QObject
{
    Q_OBJECT

    // Where 启动项管理's "验证可见行签名" lies in the program's window, from its top-left corner.
    QPoint m_verifyAt;

    krtest::XDisplay *display() const { return krtest::XDisplay::current(); }
    QString xdotool(const QStringList &arguments) const
    {
        return display()->tool(QStringLiteral("xdotool"), arguments);
    }

    // The program's visible window, or 0; found by its class, as its title is only in the
    // window manager's UTF-8 name.
    qulonglong programWindow() const
    {
        const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--classname"), QStringLiteral("^kelvo-ranth$")});
        if (ids == QLatin1String("<failed>"))
            return 0;
        return ids.section(QLatin1Char('\n'), 0, 0).toULongLong();
    }

    // Starts the program and waits for its window; 0 when it never showed one.
    qulonglong start(QProcess *program, const QStringList &arguments = {})
    {
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(QStringLiteral(KR_MAIN_PROGRAM), arguments);
        if (!program->waitForStarted())
            return 0;
        qulonglong window = 0;
        QElapsedTimer waited;
        waited.start();
        while (!(window = programWindow()) && waited.elapsed() < krtest::kXWindowWaitMs &&
               program->state() == QProcess::Running)
            QTest::qWait(200);
        return window;
    }

    // The window manager's close, as a user gives it.
    void close(qulonglong window)
    {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
        xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    }

    static QString outcome(const QProcess &program)
    {
        return program.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                           : QStringLiteral("exit code %1").arg(program.exitCode());
    }

private slots:
    void initTestCase()
    {
        if (display()->display().isEmpty())
            QSKIP(qPrintable(display()->unavailable()));
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool (Debian package xdotool) for real key presses and clicks");
        if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
            QSKIP("needs xwininfo (Debian package x11-utils) for where the window lies");

        // Large programs started at logon: each is read whole (twice: no signature is embedded,
        // so the system catalogues are asked by its hash). Sparse, so the disk holds nothing.
        QString reg = QStringLiteral("Windows Registry Editor Version 5.00\n"
                                     "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n");
        QVERIFY(QDir().mkpath(krstandin::hostPath(QStringLiteral("C:\\Large"))));
        for (int i = 0; i < kLargeEntries; ++i) {
            const QString name = QStringLiteral("Large%1").arg(i, 2, 10, QLatin1Char('0'));
            QFile file(krstandin::hostPath(QStringLiteral("C:\\Large\\%1.exe").arg(name)));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(kLargeSize));
            reg += QStringLiteral("\"%1\"=\"\\\"C:\\\\Large\\\\%1.exe\\\"\"\n").arg(name);
        }
        QString error;
        QVERIFY2(krstandin::importReg(reg, &error), qPrintable(error));

        // Where the button lies: the window built here with the program's font and theme, at the
        // program's opening size, shows it.
        QFont font(QStringLiteral("Microsoft YaHei UI"));
        font.setPixelSize(13);
        font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
        QApplication::setFont(font);
        theme::applyToApplication();
        MainWindow window;
        window.resize(MainWindow::openingSize());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activatePanel(QStringLiteral("startup"));
        auto *verify = window.findChild<QPushButton *>(QStringLiteral("startup-verify"));
        QVERIFY(verify);
        QTRY_VERIFY_WITH_TIMEOUT(verify->isVisible() && verify->isEnabled(), widened(30000));
        m_verifyAt = verify->mapTo(&window, verify->rect().center());
    }

    // Closed, the program ends cleanly, and the next start runs as the only program.
    void closedProgramEndsCleanly()
    {
        for (int start = 1; start <= 2; ++start) {
            QProcess program;
            const qulonglong window =
                start == 1 ? this->start(&program) : this->start(&program, {"--panel", "monitor"});
            QVERIFY2(window, qPrintable(QStringLiteral("start %1 showed no window").arg(start)));
            close(window);
            QVERIFY2(program.waitForFinished(widened(60000)), "the program did not end once closed");
            QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
                     qPrintable(outcome(program)));
        }
    }

    // Closed while the check reads the large files, the program ends within seconds (its
    // check stops; the data folder's lock goes with it), and a start right after runs.
    void closedDuringSignatureCheck()
    {
        QProcess program;
        const qulonglong window = start(&program);
        QVERIFY(window);
        // The page as a user opens it from outside: a start naming it hands it to the program.
        QProcess opener;
        opener.start(QStringLiteral(KR_MAIN_PROGRAM), {QStringLiteral("--panel"), QStringLiteral("startup")});
        QVERIFY(opener.waitForFinished(widened(60000)));
        QCOMPARE(opener.exitCode(), 0);
        const QRect placed = display()->windowGeometry(window);
        QVERIFY(placed.isValid());
        const QPoint at = placed.topLeft() + m_verifyAt;
        // The button is on once the entries are listed; a press before that does nothing, and
        // one while the check runs would cancel it, so the next press waits to see no reading.
        bool checking = false;
        QElapsedTimer tried;
        tried.start();
        while (!checking && tried.elapsed() < widened(60000)) {
            const qint64 before = bytesRead(program.processId());
            xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                     QStringLiteral("click"), QStringLiteral("1")});
            QElapsedTimer watched;
            watched.start();
            while (!checking && watched.elapsed() < widened(3000)) {
                QTest::qWait(100);
                checking = bytesRead(program.processId()) - before > 64 * 1024 * 1024;
            }
        }
        QVERIFY2(checking, "the signature check never started reading");

        close(window);
        QElapsedTimer ending;
        ending.start();
        const bool ended = program.waitForFinished(kEndsWithinMs);
        const qint64 took = ending.elapsed();
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        QVERIFY2(ended, qPrintable(QStringLiteral("still running %1 ms after the close").arg(took)));
        qInfo("ended %lld ms after the close", static_cast<long long>(took));
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, qPrintable(outcome(program)));

        QProcess next;
        const qulonglong shown = start(&next);
        QVERIFY2(shown, "the next start showed no window");
        close(shown);
        QVERIFY(next.waitForFinished(widened(60000)));
        QCOMPARE(next.exitCode(), 0);
    }
};

// A screen larger than the window, which opens at its own size.
KR_TEST_MAIN_ON_X_DISPLAY(TestDesktopQuit, true, false, QSize(1600, 1000))
#include "tst_desktopquit.moc"
