// The form the wide file functions get for every absolute path: which paths get a prefix, which
// one, and which are left alone.
#include <windows.h>

#include <QTest>

#include "platform/extendedlengthpath.h"

using kelvoranth::platform::extendedLengthPath;

namespace {

// A drive path of exactly `length` characters.
QString drivePath(int length)
{
    const QString start = QStringLiteral("C:\\Data\\");
    return start + QString(length - start.size(), QLatin1Char('a'));
}

// A UNC path of exactly `length` characters.
QString uncPath(int length)
{
    const QString start = QStringLiteral("\\\\server\\share\\");
    return start + QString(length - start.size(), QLatin1Char('b'));
}

} // namespace

class TestExtendedLengthPath : public QObject
{
    Q_OBJECT

private slots:
    void prefixes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // Whatever the length: the plain form would be normalised by the system first.
        QTest::newRow("short drive path") << drivePath(20) << QStringLiteral("\\\\?\\") + drivePath(20);
        QTest::newRow("drive path past MAX_PATH") << drivePath(400) << QStringLiteral("\\\\?\\") + drivePath(400);
        QTest::newRow("name ending in a period") << QStringLiteral("C:\\kr\\a.") << QStringLiteral("\\\\?\\C:\\kr\\a.");
        QTest::newRow("reserved name") << QStringLiteral("C:\\kr\\aux.c") << QStringLiteral("\\\\?\\C:\\kr\\aux.c");
        QTest::newRow("short UNC path") << uncPath(30) << QStringLiteral("\\\\?\\UNC\\") + uncPath(30).mid(2);
        QTest::newRow("long UNC path") << uncPath(400) << QStringLiteral("\\\\?\\UNC\\") + uncPath(400).mid(2);
        const QString prefixed = QStringLiteral("\\\\?\\") + drivePath(400);
        QTest::newRow("already prefixed") << prefixed << prefixed;
        QTest::newRow("device namespace") << QStringLiteral("\\\\.\\C:") << QStringLiteral("\\\\.\\C:");
        const QString relative = QString(400, QLatin1Char('c'));
        QTest::newRow("long relative path") << relative << relative;
        QTest::newRow("relative to a drive's current folder") << QStringLiteral("C:x") << QStringLiteral("C:x");
#ifdef Q_OS_WIN
        QTest::newRow("long path of the current drive")
            << QStringLiteral("\\") + relative << QStringLiteral("\\") + relative;
#else
        QTest::newRow("long path from the host's root")
            << QStringLiteral("\\") + relative << QStringLiteral("\\\\?\\\\") + relative;
        QTest::newRow("path from the host's root, its own separator")
            << QStringLiteral("/tmp/a.") << QStringLiteral("\\\\?\\/tmp/a.");
#endif
    }

    void prefixes()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(extendedLengthPath(path), expected);
    }
};

QTEST_GUILESS_MAIN(TestExtendedLengthPath)
#include "tst_extendedlengthpath.moc"
