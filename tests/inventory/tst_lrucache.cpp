// The bounded cache behind the signature service's memory caches: which entries a full cache
// forgets, and that reading or replacing an entry counts as using it.
#include <QStringList>
#include <QTest>

#include <algorithm>

#include "inventory/lrucache.h"

using namespace kelvoranth;

// The cache is probed only through its public calls, so the eviction order is inferred from which
// keys can still be found.
class TestLruCache : public QObject
{
    Q_OBJECT

private slots:
    // `operations`: "+k" inserts k (its value is the number of inserts so far), "?k" reads k,
    // "!" clears. `kept`: the keys present afterwards, in any order.
    void forgetsTheLeastRecentlyUsed_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QString>("operations");
        QTest::addColumn<QString>("kept");
        QTest::newRow("below capacity nothing goes") << 4 << "+a +b +c +d"
                                                     << "a b c d";
        // A full cache drops an eighth of its capacity. With 8 that is one entry, so the ninth
        // insert removes only key 1.
        QTest::newRow("full: the oldest goes") << 8 << "+1 +2 +3 +4 +5 +6 +7 +8 +9"
                                               << "2 3 4 5 6 7 8 9";
        QTest::newRow("a read keeps an entry") << 8 << "+1 +2 +3 +4 +5 +6 +7 +8 ?1 +9"
                                               << "1 3 4 5 6 7 8 9";
        QTest::newRow("replacing keeps an entry") << 8 << "+1 +2 +3 +4 +5 +6 +7 +8 +1 +9"
                                                  << "1 3 4 5 6 7 8 9";
        QTest::newRow("reading a missing key changes nothing") << 8 << "+1 +2 +3 +4 +5 +6 +7 +8 ?x +9"
                                                               << "2 3 4 5 6 7 8 9";
        // An eighth of 16 is two entries. Reading 1 makes it the newest, so inserting 17 drops 2
        // and 3 and leaves 15.
        QTest::newRow("an eighth goes at once") << 16 << "+1 +2 +3 +4 +5 +6 +7 +8 +9 +10 +11 +12 +13 +14 +15 +16 ?1 +17"
                                                << "1 4 5 6 7 8 9 10 11 12 13 14 15 16 17";
        // An eighth of one rounds down to zero, yet one entry must go or the cache would outgrow
        // its bound.
        QTest::newRow("capacity one") << 1 << "+a +b ?a +c"
                                      << "c";
        QTest::newRow("cleared") << 4 << "+a +b ! +c"
                                 << "c";
    }
    void forgetsTheLeastRecentlyUsed()
    {
        QFETCH(int, capacity);
        QFETCH(QString, operations);
        QFETCH(QString, kept);
        LruCache<QString, int> cache(capacity);
        QCOMPARE(cache.capacity(), qsizetype(capacity));
        int inserts = 0;
        // Keys inserted since the last clear, each listed once. They are the candidates looked up
        // at the end.
        QStringList present;
        const QStringList all = operations.split(QLatin1Char(' '));
        for (const QString &operation : all) {
            const QString key = operation.mid(1);
            if (operation.startsWith(QLatin1Char('+'))) {
                cache.insert(key, ++inserts);
                if (!present.contains(key))
                    present.append(key);
            } else if (operation.startsWith(QLatin1Char('?'))) {
                cache.find(key);
            } else if (operation == QLatin1String("!")) {
                cache.clear();
                present.clear();
            }
            // Checked after each operation, so going over the bound for a moment is noticed too.
            QVERIFY(cache.size() <= capacity);
        }
        QStringList actual;
        for (const QString &key : std::as_const(present)) {
            // find() also counts as a use, but no insert follows, so these lookups cannot change
            // what is kept.
            if (cache.find(key))
                actual.append(key);
        }
        QStringList expected = kept.split(QLatin1Char(' '));
        std::sort(actual.begin(), actual.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(actual, expected);
        // The size reveals entries that the lookups miss, such as a key that survived clear() and
        // is no longer in the candidate list.
        QCOMPARE(cache.size(), expected.size());
    }

    void replacingUpdatesTheValue()
    {
        // With room for two, a duplicate entry would not be evicted and would show as size 2.
        LruCache<QString, QString> cache(2);
        cache.insert(QStringLiteral("path"), QStringLiteral("old"));
        cache.insert(QStringLiteral("path"), QStringLiteral("new"));
        QCOMPARE(cache.size(), qsizetype(1));
        QVERIFY(cache.find(QStringLiteral("path")));
        // find() returns a pointer that is null for an unknown key, so the check before it guards
        // this dereference.
        QCOMPARE(*cache.find(QStringLiteral("path")), QStringLiteral("new"));
        QCOMPARE(cache.find(QStringLiteral("other")), nullptr);
    }
};

QTEST_GUILESS_MAIN(TestLruCache)
#include "tst_lrucache.moc"
