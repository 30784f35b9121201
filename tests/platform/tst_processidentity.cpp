// Who a PID is, for a program whose path is longer than the classic 260-character limit:
// the image path is still read in full (the unlocker and the process page would otherwise
// take such a process for one that is gone). Under Wine the real calls answer; the stand-in
// refuses a buffer too small for the path as Windows does.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include "platform/processidentity.h"
#include "testenv.h"

using namespace kelvoranth;

namespace {

// The helper program copied into a folder so deep that its path is past MAX_PATH.
QString helperCopyUnderLongPath(const QString &root)
{
    QString folder = root;
    const QString part = QStringLiteral("a-folder-name-of-forty-characters-length");
    while (folder.size() < 300)
        folder += QLatin1Char('/') + part;
    if (!QDir().mkpath(folder))
        return QString();
    const QString copy = folder + QLatin1Char('/') + QFileInfo(krtest::helperProgram()).fileName();
    if (!QFile::copy(krtest::helperProgram(), copy))
        return QString();
    QFile::setPermissions(copy, QFile::permissions(krtest::helperProgram()));
    return copy;
}

QString comparable(const QString &path)
{
    QString text = QDir::fromNativeSeparators(path);
    if (text.startsWith(QLatin1String("//?/")))
        text.remove(0, 4);
    return text.toLower();
}

} // namespace

class TestProcessIdentity : public QObject
{
    Q_OBJECT

private slots:
    void imagePathPastMaxPath()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = helperCopyUnderLongPath(dir.path());
        QVERIFY2(!program.isEmpty(), "could not place the helper under a long path");
        QVERIFY(program.size() > MAX_PATH);

        QProcess child;
        child.start(program, {QStringLiteral("sleep"), QStringLiteral("30000")});
        if (!child.waitForStarted(10000)) {
            // CreateProcess limits the program name of a command line to MAX_PATH characters,
            // which QProcess passes it; the stand-in and Wine are what this test runs on.
            KR_SKIP_UNDER_WINE("starts no program from a path past MAX_PATH, in whatever form it is named "
                               "(CreateProcess answers that the path is not found), so no such process exists");
            QFAIL(qPrintable(child.errorString()));
        }
        const auto stop = qScopeGuard([&child] {
            child.kill();
            child.waitForFinished(10000);
        });
        const DWORD pid = static_cast<DWORD>(child.processId());

        // The system names the program by the path it was started from; on the stand-in a
        // path outside its drive C comes back as the host path.
        const QString expected = comparable(QFileInfo(program).canonicalFilePath());
        const QString image = platform::imagePathOfPid(pid);
        QVERIFY2(image.size() > MAX_PATH, qPrintable(image));
        QCOMPARE(comparable(image), expected);

        platform::ProcessIdentity identity;
        QVERIFY(platform::readProcessIdentity(pid, &identity));
        QCOMPARE(comparable(identity.imagePath), expected);
        QVERIFY(identity.startTime != 0);

        // And it is still the same process when checked against that identity.
        const platform::CheckedProcess checked =
            platform::openCheckedProcess(pid, PROCESS_QUERY_LIMITED_INFORMATION, identity);
        QVERIFY(checked.handle);
        QVERIFY(!checked.differs);
    }
};

QTEST_GUILESS_MAIN(TestProcessIdentity)
#include "tst_processidentity.moc"
