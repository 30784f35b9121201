// Reading the Session Manager's list of what waits for the next start of the system, in every
// form the system writes, and what else an installer may have left there.
#include <QTest>

#include "inventory/pendingrenames.h"

using namespace kelvoranth;

Q_DECLARE_METATYPE(QList<PendingRename>)

namespace {

PendingRename deletion(const QString &source)
{
    PendingRename rename;
    rename.source = source;
    rename.deletion = true;
    return rename;
}

PendingRename move(const QString &source, const QString &destination, bool replace = false)
{
    PendingRename rename;
    rename.source = source;
    rename.destination = destination;
    rename.replace = replace;
    return rename;
}

QString describe(const QList<PendingRename> &renames)
{
    QStringList lines;
    for (const PendingRename &rename : renames)
        lines.append(QStringLiteral("[%1] -> [%2]%3%4")
                         .arg(rename.source, rename.destination,
                              rename.replace ? QStringLiteral(" replace") : QString(),
                              rename.deletion ? QStringLiteral(" delete") : QString()));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class TestPendingRenames : public QObject
{
    Q_OBJECT

private slots:
    // The value's strings as they split at its NULs: each string's own NUL and the list's closing
    // one leave empty strings at the end.
    void pairsOfTheList_data()
    {
        QTest::addColumn<QStringList>("strings");
        QTest::addColumn<QList<PendingRename>>("expected");
        const QString x = QStringLiteral("C:/ProgramData/KelvoRanth/pending-delete-0/1-x.dll");
        QTest::newRow("\\??\\ form") << QStringList{QStringLiteral("\\??\\C:\\ProgramData\\KelvoRanth\\pending-delete-0"
                                                                   "\\1-x.dll"),
                                                    QString(), QString()}
                                     << QList<PendingRename>{deletion(x)};
        QTest::newRow("*1 form, as current builds write a source")
            << QStringList{QStringLiteral("*1\\??\\C:\\ProgramData\\KelvoRanth\\pending-delete-0\\1-x.dll"), QString(),
                           QString()}
            << QList<PendingRename>{deletion(x)};
        QTest::newRow("*2 and more digits")
            << QStringList{QStringLiteral("*2\\??\\C:\\a"), QString(), QStringLiteral("*12\\??\\D:\\b\\c"), QString(),
                           QString()}
            << QList<PendingRename>{deletion(QStringLiteral("C:/a")), deletion(QStringLiteral("D:/b/c"))};
        QTest::newRow("a share") << QStringList{QStringLiteral("\\??\\UNC\\server\\share\\dir\\f.txt"), QString(),
                                                QStringLiteral("*1\\??\\unc\\server\\share\\g"), QString(), QString()}
                                 << QList<PendingRename>{deletion(QStringLiteral("//server/share/dir/f.txt")),
                                                         deletion(QStringLiteral("//server/share/g"))};
        QTest::newRow("a move, a replacing move and a deletion keep their pairs")
            << QStringList{QStringLiteral("*1\\??\\C:\\new.dll"),
                           QStringLiteral("\\??\\C:\\app\\x.dll"),
                           QStringLiteral("\\??\\C:\\new2.dll"),
                           QStringLiteral("!\\??\\C:\\app\\y.dll"),
                           QStringLiteral("\\??\\C:\\old.tmp"),
                           QString(),
                           QString()}
            << QList<PendingRename>{move(QStringLiteral("C:/new.dll"), QStringLiteral("C:/app/x.dll")),
                                    move(QStringLiteral("C:/new2.dll"), QStringLiteral("C:/app/y.dll"), true),
                                    deletion(QStringLiteral("C:/old.tmp"))};
        // What is in no form the system writes keeps its place in the pairs, but names no path.
        QTest::newRow("* without digits, *1 without \\??\\, a plain path, ! on a source")
            << QStringList{QStringLiteral("*\\??\\C:\\a"),
                           QString(),
                           QStringLiteral("*1C:\\b"),
                           QString(),
                           QStringLiteral("C:\\c"),
                           QString(),
                           QStringLiteral("!\\??\\C:\\d"),
                           QString(),
                           QStringLiteral("\\??\\C:\\e"),
                           QString(),
                           QString()}
            << QList<PendingRename>{deletion(QString()), deletion(QString()), deletion(QString()), deletion(QString()),
                                    deletion(QStringLiteral("C:/e"))};
        QTest::newRow("a destination in no known form is a move, never a deletion")
            << QStringList{QStringLiteral("\\??\\C:\\a"), QStringLiteral("?\\??\\C:\\b"), QString()}
            << QList<PendingRename>{move(QStringLiteral("C:/a"), QString())};
        QTest::newRow("bare prefixes name nothing")
            << QStringList{QStringLiteral("\\??\\"),
                           QString(),
                           QStringLiteral("*1\\??\\UNC\\"),
                           QString(),
                           QStringLiteral("\\??\\UNC\\server"),
                           QString(),
                           QStringLiteral("\\??\\UNC\\server\\"),
                           QString(),
                           QString()}
            << QList<PendingRename>{deletion(QString()), deletion(QString()), deletion(QString()), deletion(QString())};
        // A source whose destination string is missing says nothing of what it was to become.
        QTest::newRow("an odd number of strings")
            << QStringList{QStringLiteral("\\??\\C:\\a"), QString(), QStringLiteral("\\??\\C:\\b")}
            << QList<PendingRename>{deletion(QStringLiteral("C:/a"))};
        QTest::newRow("the list ends at an empty source")
            << QStringList{QStringLiteral("\\??\\C:\\a"), QString(), QString(), QString(),
                           QStringLiteral("\\??\\C:\\b"), QString(), QString()}
            << QList<PendingRename>{deletion(QStringLiteral("C:/a"))};
        QTest::newRow("an empty value") << QStringList{} << QList<PendingRename>{};
        QTest::newRow("one empty string") << QStringList{QString()} << QList<PendingRename>{};
    }
    void pairsOfTheList()
    {
        QFETCH(QStringList, strings);
        QFETCH(QList<PendingRename>, expected);
        const QList<PendingRename> parsed = parsePendingRenames(strings);
        QCOMPARE(describe(parsed), describe(expected));
        QStringList deletions;
        for (const PendingRename &rename : expected)
            if (rename.deletion && !rename.source.isEmpty())
                deletions.append(rename.source);
        QCOMPARE(pendingDeletionSources(parsed), deletions);
    }
};

QTEST_GUILESS_MAIN(TestPendingRenames)
#include "tst_pendingrenames.moc"
