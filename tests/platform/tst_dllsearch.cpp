// Where a library named without a folder comes from once the search is narrowed: the program's
// own folder and the system's, never the current folder or a PATH folder, which whoever starts
// the program chooses. The plain loader (the same program without the narrowing) takes the
// planted library from each of those places, so every planting is shown to work.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The name Qt's -testability option and QT_LOAD_TESTABILITY ask for.
const QString kProbeName = QStringLiteral("qttestability");

enum class Place { PathFolder, CurrentFolder, ProgramFolder };

// Puts the probe library into `folder` under its bare name's file name.
bool plantProbe(const QString &folder)
{
    const QString target = QDir(folder).filePath(kProbeName + QStringLiteral(".dll"));
#ifdef Q_OS_WIN
    return QFile::copy(QStringLiteral(KR_DLL_PROBE), target);
#else
    // The stand-in's loader goes by the file alone.
    QFile file(target);
    return file.open(QIODevice::WriteOnly) && file.write("probe") > 0;
#endif
}

// A work folder with a folder for the program, one that goes first on PATH and one that is
// the current folder.
struct Folders {
    QTemporaryDir work;
    QString program = work.filePath(QStringLiteral("program"));
    QString onPath = work.filePath(QStringLiteral("on-path"));
    QString current = work.filePath(QStringLiteral("current"));

    bool make() const
    {
        return work.isValid() && QDir().mkpath(program) && QDir().mkpath(onPath) && QDir().mkpath(current);
    }
    QString folderOf(Place place) const
    {
        switch (place) {
        case Place::PathFolder:
            return onPath;
        case Place::CurrentFolder:
            return current;
        case Place::ProgramFolder:
            break;
        }
        return program;
    }
};

// The test's environment with `folder` first on PATH.
QProcessEnvironment withFolderFirstOnPath(const QString &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), QDir::toNativeSeparators(folder) + QDir::listSeparator() +
                                                   environment.value(QStringLiteral("PATH")));
    return environment;
}

struct Run {
    int exitCode = -1;
    QByteArray errors;
};

Run runToEnd(QProcess &process)
{
    Run run;
    if (!process.waitForStarted(120000)) {
        run.errors = "did not start: " + process.errorString().toLocal8Bit();
        return run;
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        run.errors = (process.state() == QProcess::NotRunning ? "ended: " + process.errorString().toLocal8Bit()
                                                              : QByteArray("still running after 120 s")) +
                     ": " + process.readAllStandardError();
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = process.readAllStandardError();
    return run;
}

Run runLoader(const QString &loader, const QStringList &arguments, const QString &current,
              const QProcessEnvironment &environment)
{
    QProcess process;
    process.setWorkingDirectory(current);
    process.setProcessEnvironment(environment);
    process.start(loader, arguments);
    return runToEnd(process);
}

} // namespace

Q_DECLARE_METATYPE(Place)

class TestDllSearch : public QObject
{
    Q_OBJECT

private slots:
    void bareNameSearch_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Place>("place");
        QTest::addColumn<bool>("narrowed");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("PATH folder, plain program") << kProbeName << Place::PathFolder << false << true;
        QTest::newRow("PATH folder, search narrowed") << kProbeName << Place::PathFolder << true << false;
        QTest::newRow("current folder, plain program") << kProbeName << Place::CurrentFolder << false << true;
        QTest::newRow("current folder, search narrowed") << kProbeName << Place::CurrentFolder << true << false;
        // What the narrowed search is for still works: the libraries installed with the
        // program, and the system's.
        QTest::newRow("program's folder, search narrowed") << kProbeName << Place::ProgramFolder << true << true;
#ifdef Q_OS_WIN
        const QString systemLibrary = QStringLiteral("version");
#else
        const QString systemLibrary = QStringLiteral("srclient"); // the stand-in's System32 holds it
#endif
        QTest::newRow("system library, search narrowed") << systemLibrary << Place::PathFolder << true << true;
    }
    void bareNameSearch()
    {
        QFETCH(QString, name);
        QFETCH(Place, place);
        QFETCH(bool, narrowed);
        QFETCH(bool, loaded);
        Folders folders;
        QVERIFY(folders.make());
        const QString loader = QDir(folders.program).filePath(QFileInfo(QStringLiteral(KR_DLL_LOADER)).fileName());
        QVERIFY(QFile::copy(QStringLiteral(KR_DLL_LOADER), loader));
        QVERIFY(plantProbe(folders.folderOf(place)));

        QStringList arguments{name};
        if (narrowed)
            arguments.prepend(QStringLiteral("--restrict"));
        const Run run = runLoader(loader, arguments, folders.current, withFolderFirstOnPath(folders.onPath));
        QVERIFY2(run.exitCode == (loaded ? 0 : 3),
                 qPrintable(QStringLiteral("exit %1: %2").arg(run.exitCode).arg(QString::fromLocal8Bit(run.errors))));
    }

    // The programs started with the probe on PATH and in the current folder, where a plain
    // program loads it: Qt's request for the testability library does not reach it, and neither
    // does anything else that loads by name. PATH holds nothing else but the system's folders: the
    // programs run from what is installed beside them.
    void programsLoadNothingPlanted_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<bool>("shot");
#ifdef Q_OS_WIN
        const QString desktop = QStringLiteral(KR_MAIN_PROGRAM);
        const QString sidecar = QStringLiteral(KR_SIDECAR_PROGRAM);
#else
        const QString desktop;
        const QString sidecar;
#endif
        QTest::newRow("desktop program, -testability")
            << desktop << QStringList{QStringLiteral("-testability")} << QString() << true;
        QTest::newRow("desktop program, QT_LOAD_TESTABILITY")
            << desktop << QStringList{} << QStringLiteral("QT_LOAD_TESTABILITY") << true;
        QTest::newRow("sidecar, -testability")
            << sidecar << QStringList{QStringLiteral("-testability")} << QString() << false;
        QTest::newRow("sidecar, QT_LOAD_TESTABILITY")
            << sidecar << QStringList{} << QStringLiteral("QT_LOAD_TESTABILITY") << false;
    }
    void programsLoadNothingPlanted()
    {
#ifndef Q_OS_WIN
        QSKIP("Qt asks the dynamic linker for its testability library on Linux, not the Windows library search");
#endif
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, variable);
        QFETCH(bool, shot);
        Folders folders;
        QVERIFY(folders.make());
        QVERIFY(plantProbe(folders.onPath));
        QVERIFY(plantProbe(folders.current));
        const QString plainMarks = folders.work.filePath(QStringLiteral("plain-marks"));
        const QString programMarks = folders.work.filePath(QStringLiteral("program-marks"));
        QVERIFY(QDir().mkpath(plainMarks) && QDir().mkpath(programMarks));

        // Only the probe's folder and the system's on PATH.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString systemRoot = environment.value(QStringLiteral("SystemRoot"));
        QVERIFY(!systemRoot.isEmpty());
        environment.insert(QStringLiteral("PATH"), QDir::toNativeSeparators(folders.onPath) + QLatin1Char(';') +
                                                       systemRoot + QStringLiteral("\\system32;") + systemRoot);
        if (!variable.isEmpty())
            environment.insert(variable, QStringLiteral("1"));

        QProcessEnvironment plainEnvironment = environment;
        plainEnvironment.insert(QStringLiteral("KR_DLL_PROBE_MARKS"), QDir::toNativeSeparators(plainMarks));
        const Run plain = runLoader(QStringLiteral(KR_DLL_LOADER), {kProbeName}, folders.current, plainEnvironment);
        QVERIFY2(plain.exitCode == 0, plain.errors.constData());
        QCOMPARE(QDir(plainMarks).entryList(QDir::Files), QStringList{QStringLiteral("loaded")});

        environment.insert(QStringLiteral("KR_DLL_PROBE_MARKS"), QDir::toNativeSeparators(programMarks));
        const QString picture = folders.work.filePath(QStringLiteral("shot.png"));
        if (shot)
            arguments << QStringLiteral("--shot") << picture;
        QProcess process;
        process.setWorkingDirectory(folders.current);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        const Run run = runToEnd(process);
        QVERIFY2(run.exitCode == 0, run.errors.constData());
        QCOMPARE(QDir(programMarks).entryList(QDir::Files), QStringList());
        if (shot)
            QVERIFY(QImage(picture).width() > 0);
    }
};

QTEST_GUILESS_MAIN(TestDllSearch)
#include "tst_dllsearch.moc"
