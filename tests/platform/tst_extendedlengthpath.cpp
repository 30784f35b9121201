// The extended-length form the wide file functions get for long paths: which paths get a
// prefix, which one, and which are left alone.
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
        const int limit = MAX_PATH - 12;
        QTest::newRow("short drive path") << drivePath(limit - 1) << drivePath(limit - 1);
        QTest::newRow("drive path at the limit") << drivePath(limit) << QStringLiteral("\\\\?\\") + drivePath(limit);
        QTest::newRow("drive path past MAX_PATH") << drivePath(400) << QStringLiteral("\\\\?\\") + drivePath(400);
        QTest::newRow("short UNC path") << uncPath(limit - 1) << uncPath(limit - 1);
        QTest::newRow("long UNC path") << uncPath(limit) << QStringLiteral("\\\\?\\UNC\\") + uncPath(limit).mid(2);
        const QString prefixed = QStringLiteral("\\\\?\\") + drivePath(400);
        QTest::newRow("already prefixed") << prefixed << prefixed;
        const QString relative = QString(400, QLatin1Char('c'));
        QTest::newRow("long relative path") << relative << relative;
#ifdef Q_OS_WIN
        QTest::newRow("long path of the current drive")
            << QStringLiteral("\\") + relative << QStringLiteral("\\") + relative;
#else
        QTest::newRow("long path from the host's root")
            << QStringLiteral("\\") + relative << QStringLiteral("\\\\?\\\\") + relative;
        QTest::newRow("long path from the host's root, its own separator")
            << QStringLiteral("/") + relative << QStringLiteral("\\\\?\\/") + relative;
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
