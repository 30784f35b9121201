// Paths in messages: whole up to the limit; longer ones keep their start and their name, and lose
// their middle at separators.
#include <QTest>

#include "base/shortenedpath.h"

using kelvoranth::shortenedPath;

class TestShortenedPath : public QObject
{
    Q_OBJECT

private slots:
    void shortens_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QString>("expected");
        const QString deep = QStringLiteral("C:\\Users\\alice\\deep") + QStringLiteral("\\d").repeated(4000) +
                             QStringLiteral("\\bottom.txt");
        QTest::newRow("short enough") << QStringLiteral("C:\\Users\\alice\\a.txt") << 260
                                      << QStringLiteral("C:\\Users\\alice\\a.txt");
        QTest::newRow("exactly at the limit")
            << QStringLiteral("C:\\abcdefgh\\x.txt") << 17 << QStringLiteral("C:\\abcdefgh\\x.txt");
        QTest::newRow("4 000 levels")
            << deep << 60
            << QStringLiteral("C:\\Users\\alice\\deep\\d\\d\\d\\d\\d\\d\\d\\d\\d\\d\\…\\d\\d\\d\\d\\bottom.txt");
        QTest::newRow("a share") << QStringLiteral("\\\\server\\share\\projects\\a\\b\\c\\d\\e\\f\\g\\report.docx")
                                 << 40 << QStringLiteral("\\\\server\\share\\projects\\a\\…\\report.docx");
        QTest::newRow("a name longer than half the room")
            << QStringLiteral("C:\\a\\") + QString(100, QLatin1Char('n')) << 40
            << QStringLiteral("C:\\a\\…") + QString(20, QLatin1Char('n'));
        QTest::newRow("forward slashes") << QStringLiteral("/home/u/") + QStringLiteral("x/").repeated(50) +
                                                QStringLiteral("f.txt")
                                         << 30 << QStringLiteral("/home/u/x/x/x/x/x/…/x/x/f.txt");
    }
    void shortens()
    {
        QFETCH(QString, path);
        QFETCH(int, maxChars);
        QFETCH(QString, expected);
        const QString shown = shortenedPath(path, maxChars);
        QCOMPARE(shown, expected);
        QVERIFY(shown.size() <= maxChars);
    }

    // Never half of a character outside the Basic Multilingual Plane.
    void keepsSurrogatePairsWhole()
    {
        const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x81"); // one character, two UTF-16 units
        const QString path = QStringLiteral("C:\\") + emoji.repeated(60);
        for (int room = 10; room < 60; ++room) {
            const QString shown = shortenedPath(path, room);
            QVERIFY(shown.size() <= room);
            for (qsizetype i = 0; i < shown.size(); ++i) {
                if (shown.at(i).isHighSurrogate())
                    QVERIFY2(i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate(), qPrintable(shown));
                if (shown.at(i).isLowSurrogate())
                    QVERIFY2(i > 0 && shown.at(i - 1).isHighSurrogate(), qPrintable(shown));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestShortenedPath)
#include "tst_shortenedpath.moc"
