// Every page of the real program renders through its screenshot mode: offscreen, and under
// Windows also on the system's own platform (under Wine, on the X display the Windows stage
// provides). A page that crashes, hangs or draws nothing while it is built or first shown
// fails here, whichever page it is.
#include <QDebug>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

#include "testenv.h"
#include "ui/shell/pageregistry.h"

using namespace kelvoranth;

namespace {

int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

struct Shot {
    QString id;
    QString path;
    std::unique_ptr<QProcess> process;
};

} // namespace

class TestEveryPageShot : public QObject
{
    Q_OBJECT

private slots:
    void everyPage_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("offscreen") << QStringLiteral("offscreen");
#ifdef Q_OS_WIN
        QTest::newRow("windows platform") << QStringLiteral("windows");
#endif
    }

    // The pages are rendered a few at a time, each by a program of its own.
    void everyPage()
    {
        QFETCH(QString, platform);
        if (platform == QLatin1String("windows") && krtest::runningUnderWine() &&
            qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("Wine: the windows platform needs an X display (DISPLAY is not set)");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);

        std::vector<Shot> shots;
        for (const PageEntry &entry : defaultPages())
            shots.push_back({entry.ids.first(), folder.filePath(entry.ids.first() + QStringLiteral(".png")), nullptr});

        const int parallel = qBound(1, QThread::idealThreadCount(), 4);
        size_t next = 0;
        size_t done = 0;
        QStringList failures;
        while (done < shots.size()) {
            for (Shot &shot : shots) {
                if (!shot.process || shot.process->state() != QProcess::NotRunning)
                    continue;
                // A start the system refused (under Wine, on a busy machine) is tried once more.
                const bool ran = shot.process->property("ran").toBool();
                if (!ran && !shot.process->property("retried").toBool()) {
                    shot.process->setProperty("retried", true);
                    shot.process->start();
                    continue;
                }
                if (!shot.process->property("judged").toBool()) {
                    shot.process->setProperty("judged", true);
                    ++done;
                    const QImage image(shot.path);
                    if (!ran)
                        failures << QStringLiteral("%1: the program did not start: %2")
                                        .arg(shot.id, shot.process->errorString());
                    else if (shot.process->exitStatus() != QProcess::NormalExit || shot.process->exitCode() != 0) {
                        // The program's whole error output goes to the log: a sanitizer's report
                        // is read from its first line, and its stacks run to many lines.
                        const QByteArray errors = shot.process->readAllStandardError();
                        qWarning().noquote()
                            << QStringLiteral("==== %1: error output of the page's program ====\n").arg(shot.id)
                            << QString::fromLocal8Bit(errors) << QStringLiteral("\n==== end of %1 ====").arg(shot.id);
                        failures << QStringLiteral("%1: exit %2 (whole error output above): %3")
                                        .arg(shot.id)
                                        .arg(shot.process->exitCode())
                                        .arg(QString::fromLocal8Bit(errors.right(400)));
                    } else if (image.size() != QSize(1320, 800))
                        failures << QStringLiteral("%1: picture of %2×%3")
                                        .arg(shot.id)
                                        .arg(image.width())
                                        .arg(image.height());
                    else if (distinctColours(image) <= 20)
                        failures << QStringLiteral("%1: blank picture").arg(shot.id);
                }
            }
            int running = 0;
            for (const Shot &shot : shots)
                running += shot.process && shot.process->state() != QProcess::NotRunning;
            while (running < parallel && next < shots.size()) {
                Shot &shot = shots[next++];
                shot.process = std::make_unique<QProcess>();
                // Each program with folders of its own, so that no two share a first start.
                QProcessEnvironment own = environment;
                const QString base = folder.filePath(shot.id);
                for (const char *name : {"HOME", "TMPDIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                         "KELVORANTH_STANDIN_ROOT"}) {
                    const QString path = base + QLatin1Char('/') + QLatin1String(name);
                    QDir().mkpath(path);
                    own.insert(QLatin1String(name), path);
                }
                shot.process->setProcessEnvironment(own);
                QProcess *process = shot.process.get();
                QObject::connect(process, &QProcess::started, process,
                                 [process] { process->setProperty("ran", true); });
                shot.process->start(QStringLiteral(KR_MAIN_PROGRAM),
                                    {QStringLiteral("--shot"), shot.path, QStringLiteral("--panel"), shot.id});
                ++running;
            }
            for (Shot &shot : shots)
                if (shot.process && shot.process->state() != QProcess::NotRunning) {
                    // However long the machine takes (a sanitizer build draws a page many
                    // times slower); a program that never ends is caught by the test's watchdog.
                    if (!shot.process->waitForFinished(-1)) {
                        shot.process->kill();
                        shot.process->waitForFinished();
                    }
                    break;
                }
        }
        if (!failures.isEmpty())
            QFAIL(qPrintable(failures.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestEveryPageShot)
#include "tst_everypageshot.moc"
