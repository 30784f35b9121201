// The alert list without a page: the cap of 2000 and what it announces, refills, removal and
// clearing, the held warning and critical count after each, every column's roles, the filter
// table, and the page's texts (shortened details, clue line and copy, status line, snapshot).
#include <QAbstractItemModelTester>
#include <QBrush>
#include <QSignalSpy>
#include <QTest>

#include "appcore/settingsservice.h"
#include "ui/panels/alerts/alertfilterproxy.h"
#include "ui/panels/alerts/alertmodel.h"
#include "ui/panels/alerts/alerttexts.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;

namespace {

// The cast checks no range, so columns() and filter() can hand in sources such as 9 and 8 that
// have no label. The fixed time 17:05:09 is what the expected texts further down spell out.
AlertEvent alert(int severity, int source = 0, const QString &summary = QStringLiteral("s"))
{
    AlertEvent e;
    e.time = QDateTime(QDate(2026, 12, 15), QTime(17, 5, 9));
    e.severity = severity;
    e.source = static_cast<AlertSource>(source);
    e.summary = summary;
    e.detail = QStringLiteral("C:\\x");
    return e;
}

// Each summary is the event's position in the list, so after rows are dropped it still tells where
// a row came from: row 0 reading "100" means that 100 older rows went. Severity 1 counts as a
// warning, so by default the whole list is in the warning and critical count.
QList<AlertEvent> numbered(int count, int severity = 1)
{
    QList<AlertEvent> list;
    for (int i = 0; i < count; ++i)
        list << alert(severity, 0, QString::number(i));
    return list;
}

// QColor::name() writes its hex digits in lower case, so both sides of a comparison are put in
// upper case. A variant that holds no brush gives a default one, which is black, so a missing
// colour reads as #000000 here.
QString colourOf(const QVariant &brush)
{
    return brush.value<QBrush>().color().name().toUpper();
}

} // namespace

class TestAlertModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }

    // Goes to the cap and one past it: 1999 + 1 = 2000 rows fit as they are, and the next event
    // first drops rows 0 to 99 and then goes in at row 1900, which leaves 2000 - 100 + 1 = 1901.
    void capDropsTheOldestHundredBeforeTheInsertion()
    {
        AlertModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.prefill(numbered(1999));
        QStringList order;
        int countAtInsert = -1;
        // Both slots write to one list, so it records the order of the signals as well as their
        // rows. The removal has to be finished before the insertion is announced; the other way
        // round the list would stand at 2001 rows for a moment.
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [&](const QModelIndex &, int first, int last) {
            order << QStringLiteral("removed %1-%2").arg(first).arg(last);
        });
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int first, int) {
            order << QStringLiteral("inserted %1").arg(first);
            // Read inside the slot, because a listener that takes the count on this signal must
            // already get the new value. A count updated after the signal would give 1999 on the
            // first append instead of 2000.
            countAtInsert = model.warningOrCriticalCount();
        });
        model.appendEvent(alert(2, 0, QStringLiteral("a")));
        QCOMPARE(model.rowCount(), 2000);
        QCOMPARE(order, QStringList{"inserted 1999"});
        QCOMPARE(countAtInsert, 2000);
        order.clear();
        model.appendEvent(alert(0, 0, QStringLiteral("b")));
        QCOMPARE(model.rowCount(), 1901);
        QCOMPARE(order, (QStringList{"removed 0-99", "inserted 1900"}));
        QCOMPARE(model.at(0).summary, QStringLiteral("100"));
        QCOMPARE(model.at(1900).summary, QStringLiteral("b"));
        QCOMPARE(countAtInsert, 1900); // 1899 numbered warnings and the critical one
        QCOMPARE(model.warningOrCriticalCount(), 1900);
        // Every event here has source 0 and only "b" has severity 0, so the answer 1, not 1901,
        // shows that the second argument picks the severity and that -1 leaves the first one open.
        QCOMPARE(model.count(-1, 0), 1);
    }

    void refillRemoveClear()
    {
        AlertModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        int badgeAtReset = -1;
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { badgeAtReset = model.warningOrCriticalCount(); });
        // A refill keeps exactly the newest 2000 of the 2500, so the first row is 2500 - 2000 =
        // 500. It does not make room for a hundred more, as an append at the cap does, and it is
        // announced as a reset, in which the count is already right.
        model.prefill(numbered(2500));
        QCOMPARE(model.rowCount(), 2000);
        QCOMPARE(model.at(0).summary, QStringLiteral("500"));
        QCOMPARE(model.at(1999).summary, QStringLiteral("2499"));
        QCOMPARE(badgeAtReset, 2000);

        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.removeAt(-1);
        model.removeAt(2000);
        QCOMPARE(removed.size(), 0);
        int badgeAtRemove = -1;
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [&] { badgeAtRemove = model.warningOrCriticalCount(); });
        model.removeAt(5);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(badgeAtRemove, 1999);
        QCOMPARE(model.at(5).summary, QStringLiteral("506"));

        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(badgeAtReset, 0);
        // The spy starts after the first clear(), so it sees the second one alone: clearing an
        // empty list announces nothing, while a refill with an empty list still resets.
        QSignalSpy reset(&model, &QAbstractItemModel::modelAboutToBeReset);
        model.clear();
        QCOMPARE(reset.size(), 0);
        model.prefill({});
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.at(0).summary, QString());
        QVERIFY(!model.at(0).time.isValid());
    }

    void columns()
    {
        AlertModel model;
        model.prefill({alert(2, 3, QStringLiteral("服务变更")), alert(7, 9, QString())});
        QCOMPARE(model.columnCount(), 5);
        QStringList headers;
        for (int section = 0; section < 5; ++section)
            headers << model.headerData(section, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"时间", "类型", "来源", "事件", "详情"}));
        QVERIFY(!model.headerData(5, Qt::Horizontal).isValid());
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("17:05:09"));
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("严重"));
        QCOMPARE(colourOf(model.index(0, 1).data(Qt::ForegroundRole)), QString::fromLatin1(theme::danger()).toUpper());
        QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("服务"));
        QCOMPARE(colourOf(model.index(0, 2).data(Qt::ForegroundRole)), QString::fromLatin1(theme::danger()).toUpper());
        QCOMPARE(model.index(0, 2).data(Qt::UserRole).toInt(), 3);
        // U+2068 and U+2069 isolate the summary's writing direction, so a right-to-left title
        // cannot reorder the label in front of it. The empty summary of row 1 gets no such marks:
        // there the tooltip is the bare separator.
        QCOMPARE(model.index(0, 3).data(Qt::ToolTipRole).toString(), QStringLiteral("严重 · \u2068服务变更\u2069"));
        QCOMPARE(model.index(0, 4).data(Qt::ToolTipRole).toString(), QStringLiteral("C:\\x"));
        QVERIFY(!model.index(0, 3).data(Qt::ForegroundRole).isValid());
        // Out of scale: empty labels in the secondary colour.
        QCOMPARE(model.index(1, 1).data().toString(), QString());
        QCOMPARE(model.index(1, 1).data(Qt::ToolTipRole).toString(), QString());
        QCOMPARE(colourOf(model.index(1, 1).data(Qt::ForegroundRole)),
                 QString::fromLatin1(theme::textSecondary()).toUpper());
        QCOMPARE(model.index(1, 2).data().toString(), QString());
        QCOMPARE(model.index(1, 3).data(Qt::ToolTipRole).toString(), QStringLiteral(" · "));
        QVERIFY(!model.index(2, 0).data().isValid());
        QVERIFY(!model.index(0, 1).data(Qt::DecorationRole).isValid());
    }

    void filter_data()
    {
        QTest::addColumn<int>("severity");
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("suspicious");
        QTest::addColumn<QStringList>("visible");
        // -1 leaves a filter open, and the three conditions must all hold. The suspicious setting
        // hides severity 0, not everything outside the scale, which is why "odd" with severity 5
        // stays in the list.
        QTest::newRow("start") << -1 << -1 << true << QStringList{"w-file", "c-run", "odd"};
        QTest::newRow("everything") << -1 << -1 << false << QStringList{"i-file", "w-file", "c-run", "odd"};
        QTest::newRow("info while suspicious") << 0 << -1 << true << QStringList{};
        QTest::newRow("info") << 0 << -1 << false << QStringList{"i-file"};
        QTest::newRow("critical") << 2 << -1 << false << QStringList{"c-run"};
        QTest::newRow("file source") << -1 << 0 << false << QStringList{"i-file", "w-file"};
        QTest::newRow("run source, warnings") << 1 << 1 << true << QStringList{};
    }

    void filter()
    {
        QFETCH(int, severity);
        QFETCH(int, source);
        QFETCH(bool, suspicious);
        AlertModel model;
        model.prefill({alert(0, 0, QStringLiteral("i-file")), alert(1, 0, QStringLiteral("w-file")),
                       alert(2, 1, QStringLiteral("c-run")), alert(5, 8, QStringLiteral("odd"))});
        AlertFilterProxy proxy;
        proxy.setSourceModel(&model);
        proxy.severityFilter = severity;
        proxy.sourceFilter = source;
        proxy.suspiciousOnly = suspicious;
        // The settings are assigned straight to members, so the proxy has to be told to run its
        // filter again before its rows are read.
        proxy.invalidate();
        QStringList shown;
        for (int row = 0; row < proxy.rowCount(); ++row)
            shown << proxy.index(row, AlertModel::Summary).data().toString();
        QTEST(shown, "visible");
    }

    void shortDetails_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("shown");
        QTest::newRow("card 110") << 110 << 110 << 110;
        QTest::newRow("card 111") << 111 << 110 << 110;
        QTest::newRow("clue 120") << 120 << 120 << 120;
        QTest::newRow("clue 121") << 121 << 120 << 120;
        QTest::newRow("snapshot 180") << 180 << 180 << 180;
        QTest::newRow("snapshot 181") << 181 << 180 << 180;
    }

    void shortDetails()
    {
        QFETCH(int, length);
        QFETCH(int, limit);
        QFETCH(int, shown);
        const QString text = alertpage::shortDetail(QString(length, QLatin1Char('x')), limit);
        // The mark counts within the limit: 111 characters cut to 110 are 109 of the text and "…".
        // A text of exactly 110 stays whole and gets no mark.
        QCOMPARE(text.size(), shown);
        QCOMPARE(text.endsWith(QStringLiteral("…")), length > limit);
        QCOMPARE(alertpage::shortDetail(QStringLiteral("  a \n\t b  "), 110), QStringLiteral("a b"));
    }

    void clueAndReports()
    {
        AlertEvent e = alert(2, 1, QStringLiteral("新增启动项"));
        // The line break and the indent tell the two texts apart: the clue line folds them into
        // one space, the clue report keeps the detail as it came.
        e.detail = QStringLiteral("HKCU\\Run\n  x.exe");
        const alertpage::ClueLine line = alertpage::clueLine(e);
        QCOMPARE(line.text, QStringLiteral("线索: 启动项 · 严重 · HKCU\\Run x.exe"));
        QCOMPARE(QString::fromLatin1(line.colour), QString::fromLatin1(theme::danger()));
        QCOMPARE(alertpage::clueLine(AlertEvent()).text, QStringLiteral("选择告警即可查看来源、级别和处置线索"));
        QCOMPARE(
            alertpage::clueReport(e),
            QStringLiteral("来源: 启动项\n级别: 严重\n标题: 新增启动项\n时间: 17:05:09\n详情: HKCU\\Run\n  x.exe"));
        AlertEvent timeless = e;
        timeless.time = QDateTime();
        QVERIFY(alertpage::clueReport(timeless).contains(QStringLiteral("\n时间: \n")));

        // The first three numbers are the matching events, all events and the unhandled ones. The
        // "匹配 1 / 3" part shows up when the first two differ; when they are equal the total alone
        // is given.
        QCOMPARE(alertpage::statusLine(0, 0, 0, false, 0), QStringLiteral("告警监控 · 事件采集中"));
        QCOMPARE(alertpage::statusLine(3, 3, 2, false, 0), QStringLiteral("2 个未处理告警 · 共 3 条事件 · 采集中"));
        QCOMPARE(alertpage::statusLine(1, 3, 1, true, 500),
                 QStringLiteral("1 个未处理告警 · 匹配 1 / 3 条 · 已暂停 · 已缓冲 500 条"));
        // A watcher that failed: the line never says all is collected.
        using Health = alertpage::WatchHealth;
        QCOMPARE(alertpage::watchHealth(0, 5), Health::Running);
        QCOMPARE(alertpage::watchHealth(1, 5), Health::Partial);
        QCOMPARE(alertpage::watchHealth(5, 5), Health::Stopped);
        QCOMPARE(alertpage::statusLine(0, 0, 0, false, 0, Health::Partial),
                 QStringLiteral("告警监控 · 部分监控已停止"));
        QCOMPARE(alertpage::statusLine(3, 3, 2, true, 4, Health::Partial),
                 QStringLiteral("2 个未处理告警 · 共 3 条事件 · 已暂停 · 部分监控已停止 · 已缓冲 4 条"));
        QCOMPARE(alertpage::statusLine(3, 3, 2, false, 0, Health::Stopped),
                 QStringLiteral("2 个未处理告警 · 共 3 条事件 · 监控已停止"));
        // A failure outranks the pause: with 3 events waiting and every watcher stopped the card
        // reads "已停止" and leaves the 3 out.
        QCOMPARE(alertpage::watchStateValue(false, 0, Health::Running), QStringLiteral("实时"));
        QCOMPARE(alertpage::watchStateValue(true, 3, Health::Running), QStringLiteral("暂停 3"));
        QCOMPARE(alertpage::watchStateValue(false, 0, Health::Partial), QStringLiteral("部分停止"));
        QCOMPARE(alertpage::watchStateValue(true, 3, Health::Stopped), QStringLiteral("已停止"));
        for (const bool noEvents : {true, false})
            for (const Health health : {Health::Partial, Health::Stopped})
                QVERIFY(!alertpage::emptyCardText(noEvents, health).contains(QStringLiteral("监控仍在运行")));
        QCOMPARE(alertpage::watchFailureText({QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("⚠ a\n⚠ b"));

        // The type and source are set here and the rest keeps its defaults, which the report shows
        // as collecting, no buffered events and suspicious only.
        alertpage::SnapshotFilters filters;
        filters.type = QStringLiteral("全部类型");
        filters.source = QStringLiteral("全部来源");
        AlertEvent unnamed = alert(1, 0, QString());
        unnamed.time = QDateTime();
        // The caller passes the full list and the visible one, and each gets its own totals: the
        // event with severity 0 is in the first alone, hence 信息 1 against 信息 0. The time of
        // writing is passed in too, so the text is the same on each run.
        const QString report = alertpage::snapshotReport({alert(0), e, unnamed}, {e, unnamed}, filters,
                                                         QDateTime(QDate(2026, 12, 15), QTime(18, 0, 0)));
        QCOMPARE(
            report,
            QStringLiteral("KelvoRanth 告警快照\n生成时间: 2026-12-15 18:00:00\n状态: 采集中\n暂停缓冲: 0 条\n筛选: "
                           "类型=全部类型, 来源=全部来源, 仅看可疑=是\n可见告警: 2 / 全部事件: 3\n全部统计: 严重 1, "
                           "警告 1, 信息 1\n可见统计: 严重 1, 警告 1, 信息 0\n\n可见告警列表:\n[严重] 启动项 | "
                           "2026-12-15 17:05:09 | 新增启动项 | HKCU\\Run x.exe\n[警告] 文件 |  | 未命名事件 | C:\\x"));
    }
};

QTEST_MAIN(TestAlertModel)
#include "tst_alertmodel.moc"
