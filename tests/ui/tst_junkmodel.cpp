// The junk page's table and texts without a window: cells, colours, ticks, reviews, the
// consent request of a clean-up, and the AI second opinion's request and reply reading.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBrush>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "ui/panels/junkclean/junkmodel.h"
#include "ui/panels/junkclean/junktexts.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;
using junkpage::AiReviewState;

namespace {

// Typed qint64 so that products stay in 64 bits: 2048 * MiB is 2147483648, one more than a 32-bit
// int can hold.
constexpr qint64 MiB = 1048576;

// Builds a junk category whose other fields follow from `id` and `safety`: Safe goes to the System
// group, any other level to Browser, so a test that needs another group sets it afterwards.
// Without `paths` the item gets the single path C:/junk/<id>. `files` is independent of the number
// of paths, which lets a test tell which of the two a text counts.
JunkItem item(const QString &id, JunkSafety safety, qint64 bytes, int files = 1, QStringList paths = {})
{
    JunkItem junk;
    junk.id = id;
    junk.name = QStringLiteral("名称-") + id;
    junk.description = QStringLiteral("说明-") + id;
    junk.group = safety == JunkSafety::Safe ? JunkGroup::System : JunkGroup::Browser;
    junk.safety = safety;
    junk.totalBytes = bytes;
    junk.fileCount = files;
    junk.paths = paths.isEmpty() ? QStringList{QStringLiteral("C:/junk/") + id} : paths;
    return junk;
}

// A variant that holds no brush yields a default QBrush, whose colour is black, so a cell without
// a foreground fails the comparison instead of crashing.
QColor colourOf(const QVariant &brush)
{
    return brush.value<QBrush>().color();
}

QColor themed(const char *colour)
{
    return theme::fromHex(colour);
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table from which the
// slot of the same name is run once per row. The class has no fields and each test builds its own
// model or plan, so the tests don't depend on their order.
class TestJunkModel : public QObject
{
    Q_OBJECT

private slots:
    // The rows sit on the edges of the format: zero and below give "0 MB", under 100 MiB one
    // decimal, from 100 MiB whole megabytes, from 1024 MiB gigabytes with two decimals. One byte
    // gives "0.0 MB", which keeps it apart from nothing at all.
    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << "0 MB";
        QTest::newRow("negative") << qint64(-5) << "0 MB";
        QTest::newRow("one byte") << qint64(1) << "0.0 MB";
        QTest::newRow("1 MiB") << MiB << "1.0 MB";
        // 99.5 * MiB is exactly 104333312, so the cast from double loses nothing.
        QTest::newRow("99.5 MiB") << qint64(99.5 * MiB) << "99.5 MB";
        QTest::newRow("100 MiB") << 100 * MiB << "100 MB";
        QTest::newRow("150 MiB") << 150 * MiB << "150 MB";
        QTest::newRow("1024 MiB") << 1024 * MiB << "1.00 GB";
        QTest::newRow("2 GiB") << 2048 * MiB << "2.00 GB";
    }

    // Takes each size through three routes, the free function, the item and the model's cell,
    // which must agree on the text.
    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(junkpage::sizeText(bytes), text);
        QCOMPARE(item(QStringLiteral("x"), JunkSafety::Safe, bytes).sizeDisplay(), text);
        JunkModel model;
        model.setItems({item(QStringLiteral("x"), JunkSafety::Safe, bytes)});
        QCOMPARE(model.index(0, JunkModel::Size).data().toString(), text);
        // Sorting goes by the raw number, not by the text: as text "100 MB" would come before
        // "99.5 MB". The raw value is passed on even when it is negative and shown as "0 MB".
        QCOMPARE(model.index(0, JunkModel::Size).data(JunkModel::SortRole).toLongLong(), bytes);
    }

    void cells()
    {
        JunkModel model;
        // Attached before setItems(), so the tester also watches the model being filled; whatever
        // it finds wrong is reported as a failure of this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        JunkItem dev = item(QStringLiteral("dev"), JunkSafety::Caution, 3 * MiB, 7);
        // item() would have put a Caution item into Browser.
        dev.group = JunkGroup::DevTools;
        JunkItem odd = item(QStringLiteral("odd"), JunkSafety::Safe, 0);
        // A group number forced in by a cast, to reach the fallback label 其他 checked below.
        odd.group = static_cast<JunkGroup>(9);
        model.setItems({item(QStringLiteral("sys"), JunkSafety::Safe, MiB), dev, odd});

        const QStringList headers = {"清理项", "分组", "说明", "可释放", "文件数", "建议", "AI 复核"};
        // Checked before the loop, which takes its bounds from `headers`; a column added to the
        // model without a header here fails at this point.
        QCOMPARE(model.columnCount(), headers.size());
        for (int column = 0; column < headers.size(); ++column)
            QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), headers.at(column));
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());

        QCOMPARE(model.index(1, JunkModel::Name).data().toString(), QStringLiteral("名称-dev"));
        QCOMPARE(model.index(1, JunkModel::Name).data(Qt::ToolTipRole).toString(), QStringLiteral("说明-dev"));
        QCOMPARE(model.index(0, JunkModel::Group).data().toString(), QStringLiteral("系统垃圾"));
        QCOMPARE(model.index(1, JunkModel::Group).data().toString(), QStringLiteral("开发工具缓存"));
        QCOMPARE(model.index(2, JunkModel::Group).data().toString(), QStringLiteral("其他"));
        // The tooltip gives the exact count behind the rounded cell: 3 * 1048576 = 3145728.
        QCOMPARE(model.index(1, JunkModel::Size).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("可释放 3145728 bytes"));
        QCOMPARE(model.index(1, JunkModel::Files).data().toString(), QStringLiteral("7 项"));
        QCOMPARE(model.index(1, JunkModel::Files).data(Qt::ToolTipRole).toString(), QStringLiteral("共 7 个文件"));
        QCOMPARE(model.index(0, JunkModel::Advice).data().toString(), QStringLiteral("安全删"));
        QCOMPARE(model.index(1, JunkModel::Advice).data().toString(), QStringLiteral("谨慎删"));
        QCOMPARE(colourOf(model.index(0, JunkModel::Advice).data(Qt::ForegroundRole)), themed(theme::success()));
        QCOMPARE(colourOf(model.index(1, JunkModel::Advice).data(Qt::ForegroundRole)), themed(theme::warning()));
        QVERIFY(model.index(1, JunkModel::Advice).data(Qt::ToolTipRole).toString().startsWith("谨慎删: "));
        for (int column = 0; column < JunkModel::ColumnCount; ++column) {
            const QVariant alignment = model.index(0, column).data(Qt::TextAlignmentRole);
            // 129 is Qt::AlignRight (1) plus Qt::AlignVCenter (128). The test relies on the column
            // order: Size and every column after it are aligned this way, those before it return
            // no alignment and leave it to the view.
            if (column >= JunkModel::Size)
                QCOMPARE(alignment.toInt(), 129);
            else
                QVERIFY(!alignment.isValid());
            QCOMPARE(bool(model.flags(model.index(0, column)) & Qt::ItemIsUserCheckable), column == 0);
            QVERIFY(!(model.flags(model.index(0, column)) & Qt::ItemIsEditable));
        }
        QVERIFY(!model.index(0, 1).data(Qt::CheckStateRole).isValid());
        // Row 5 lies past the three rows, and the answer must be an invalid QVariant.
        QVERIFY(!model.data(model.index(5, 0)).isValid());
        // 1 + 3 + 0 MiB: the total covers all rows, including the Caution row, which starts
        // unticked.
        QCOMPARE(model.totalBytes(), 4 * MiB);
    }

    // Follows one model from empty through filling, ticking and removal. The two spies separate
    // what is announced: checkStateChanged for the totals as a whole, dataChanged for the single
    // cell.
    void ticks()
    {
        JunkModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(&model, &JunkModel::checkStateChanged);
        QSignalSpy data(&model, &QAbstractItemModel::dataChanged);

        // Nothing to tick: nothing is said.
        model.setAllChecked(true);
        model.checkSafeOnly();
        QCOMPARE(changed.count(), 0);

        // The sizes 5, 7 and 11 give each combination of ticks its own sum, so a wrong tick can't
        // hide behind a right total. Safe rows start ticked and Caution rows don't: 5 + 11 = 16.
        // Filling the model announces the new ticks once, not once per row.
        model.setItems(
            {item("a", JunkSafety::Safe, 5), item("b", JunkSafety::Caution, 7), item("c", JunkSafety::Safe, 11)});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.checkedCount(), 2);
        QCOMPARE(model.checkedBytes(), qint64(16));
        // As plain numbers, 2 is Qt::Checked and 0 is Qt::Unchecked.
        QCOMPARE(model.index(0, 0).data(Qt::CheckStateRole).toInt(), 2);
        QCOMPARE(model.index(1, 0).data(Qt::CheckStateRole).toInt(), 0);

        // Ticking a ticked row says nothing.
        changed.clear();
        data.clear();
        // The call still returns true, since the value was accepted, although no signal follows.
        QVERIFY(model.setData(model.index(0, 0), 2, Qt::CheckStateRole));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(data.count(), 0);
        QVERIFY(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(data.count(), 1);
        // The third argument of dataChanged lists the roles touched; only the tick is named, so
        // views needn't refresh the cell's text or colours.
        QCOMPARE(data.first().at(2).value<QList<int>>(), QList<int>{Qt::CheckStateRole});
        // Ticks are taken in column 0 only and under CheckStateRole only. Both refused calls leave
        // the sum at 5 + 7 + 11 = 23.
        QVERIFY(!model.setData(model.index(1, 1), 2, Qt::CheckStateRole));
        QVERIFY(!model.setData(model.index(1, 0), QStringLiteral("x"), Qt::EditRole));
        QCOMPARE(model.checkedBytes(), qint64(23));

        // Unticks b as well as keeping a and c ticked; the ticked items come back in row order, so
        // c is second.
        model.checkSafeOnly();
        QCOMPARE(model.checkedItems().size(), 2);
        QCOMPARE(model.checkedItems().at(1).id, QStringLiteral("c"));
        model.setAllChecked(false);
        QCOMPARE(model.checkedCount(), 0);

        // Rows go one by one; the last leaves an empty model.
        changed.clear();
        QVERIFY(!model.removeByCategoryId("zzz"));
        QCOMPARE(changed.count(), 0);
        // Takes the middle row first, then the first, then the one left, so ids must be looked up
        // afresh after each removal. Each removal is announced even though no row is ticked by
        // now.
        for (const char *id : {"b", "a", "c"})
            QVERIFY(model.removeByCategoryId(id));
        QCOMPARE(changed.count(), 3);
        QCOMPARE(model.rowCount(), 0);
        // With no rows left, at() hands back an item with an empty id rather than reading out of
        // range.
        QCOMPARE(model.at(0).id, QString());
        QCOMPARE(model.rowForId("a"), -1);
    }

    void reviews_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("colour");
        const auto done = int(AiReviewState::Done);
        QTest::newRow("none") << int(AiReviewState::None) << ""
                              << ""
                              << "—"
                              << "尚未复核 — 点「AI 复核」让 AI 给第二意见" << theme::textMuted();
        QTest::newRow("pending") << int(AiReviewState::Pending) << ""
                                 << ""
                                 << "复核中…"
                                 << "AI 复核中…" << theme::textSecondary();
        // The tooltip wraps verdict and reason each in U+2068 and U+2069, the Unicode isolate
        // marks, so right-to-left text in a reply can't reorder the words around it. With an empty
        // reason the dash and the second pair are left out.
        QTest::newRow("done, removable") << done << "可删"
                                         << "缓存可重建"
                                         << "✦ 可删"
                                         << "AI 复核: \u2068可删\u2069 — \u2068缓存可重建\u2069" << theme::success();
        QTest::newRow("done, careful") << done << "谨慎"
                                       << ""
                                       << "✦ 谨慎"
                                       << "AI 复核: \u2068谨慎\u2069" << theme::warning();
        QTest::newRow("done, keep") << done << "勿删"
                                    << "x"
                                    << "✦ 勿删"
                                    << "AI 复核: \u2068勿删\u2069 — \u2068x\u2069" << theme::danger();
        QTest::newRow("done, keep it") << done << "建议保留"
                                       << ""
                                       << "✦ 建议保留"
                                       << "AI 复核: \u2068建议保留\u2069" << theme::danger();
        // The colour is chosen by words found in the verdict. Here two of them match, and the
        // expected colour is that of 可删.
        QTest::newRow("done, both words") << done << "可删勿删"
                                          << ""
                                          << "✦ 可删勿删"
                                          << "AI 复核: \u2068可删勿删\u2069" << theme::success();
        QTest::newRow("failed") << int(AiReviewState::Failed) << ""
                                << "AI 未返回该项结论"
                                << "复核失败"
                                << "AI 未返回该项结论" << theme::danger();
    }

    // Brings row a into the state under test by the matching call, or by none for None, then
    // checks the signal, the cell and the stored review. Row a starts unticked and row b ticked,
    // so the last checks would notice a change in either direction.
    void reviews()
    {
        QFETCH(int, state);
        QFETCH(QString, verdict);
        QFETCH(QString, reason);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        QFETCH(QString, colour);
        JunkModel model;
        model.setItems({item("a", JunkSafety::Caution, 1), item("b", JunkSafety::Safe, 1)});
        QSignalSpy data(&model, &QAbstractItemModel::dataChanged);
        // The unknown id beside "a" is skipped: there is still exactly one dataChanged.
        if (state == int(AiReviewState::Pending))
            model.markAiPending({"zzz", "a"});
        else if (state == int(AiReviewState::Done))
            model.applyAiResult("a", verdict, reason);
        else if (state == int(AiReviewState::Failed))
            model.markAiFailed("a", reason);
        QCOMPARE(data.count(), state == int(AiReviewState::None) ? 0 : 1);
        if (!data.isEmpty()) {
            // Top left and bottom right are the same index, so only the review cell is repainted.
            QCOMPARE(data.first().at(0).toModelIndex(), model.index(0, JunkModel::Review));
            QCOMPARE(data.first().at(1).toModelIndex(), model.index(0, JunkModel::Review));
        }
        const QModelIndex cell = model.index(0, JunkModel::Review);
        QCOMPARE(cell.data().toString(), text);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), toolTip);
        QCOMPARE(colourOf(cell.data(Qt::ForegroundRole)), theme::fromHex(colour.toLatin1().constData()));
        QCOMPARE(model.aiReviewAt(0).state, state);
        // Reviews never tick or untick.
        QVERIFY(!model.isChecked(0));
        QVERIFY(model.isChecked(1));
        // A row that was not named keeps its review.
        QCOMPARE(model.aiReviewAt(1).state, int(AiReviewState::None));
    }

    void reviewOfUnknownRow()
    {
        JunkModel model;
        model.setItems({item("a", JunkSafety::Caution, 1)});
        QSignalSpy data(&model, &QAbstractItemModel::dataChanged);
        model.markAiFailed("zzz", "x");
        model.applyAiResult("zzz", "可删", "x");
        QCOMPARE(data.count(), 0);
        QCOMPARE(model.aiReviewAt(0).state, int(AiReviewState::None));
        // A failure keeps an earlier verdict; pending clears it.
        model.applyAiResult("a", "可删", "r");
        // The new reason replaces "r" while the verdict stays.
        model.markAiFailed("a", "坏了");
        QCOMPARE(model.aiReviewAt(0).verdict, QStringLiteral("可删"));
        QCOMPARE(model.aiReviewAt(0).reason, QStringLiteral("坏了"));
        model.markAiPending({"a"});
        QCOMPARE(model.aiReviewAt(0).verdict, QString());
        // A verdict with a right-to-left override shows the override, not its effect.
        model.applyAiResult("a", QStringLiteral("可删\u202Eabc"), QString());
        QCOMPARE(model.index(0, JunkModel::Review).data().toString(), QStringLiteral("✦ 可删<U+202E>abc"));
    }

    // Checks the whole wording of the consent request, since this is what the user reads before
    // agreeing.
    void cleanRequest()
    {
        junkpage::CleanPlan plan;
        junkpage::addToPlan(plan, item("a", JunkSafety::Safe, 150 * MiB, 3, {"C:/a/1", "C:/a/2"}));
        junkpage::addToPlan(plan, item("b", JunkSafety::Caution, 2 * MiB, 1, {"C:/b/1"}));
        QCOMPARE(plan.paths, QStringList({"C:/a/1", "C:/a/2", "C:/b/1"}));
        const consent::Request plain = junkpage::cleanRequest(plan);
        QCOMPARE(plain.action, QStringLiteral("clean_junk"));
        QCOMPARE(plain.title, QStringLiteral("清理磁盘垃圾"));
        // The file count adds up the items' fileCount, 3 + 1 = 4, not the three paths in the plan;
        // the size is 150 + 2 = 152 MB.
        QCOMPARE(plain.summary, QStringLiteral("即将把 2 类垃圾 (共 4 个文件, 152 MB) 移到回收站, 可从回收站恢复。"));
        QCOMPARE(plain.detail, QStringLiteral("将清理以下分类:\n  - 名称-a (150 MB, 3 项)\n  - 名称-b (2.0 MB, 1 项)"));

        // Each category names its folders, in native separators, below its line.
        JunkItem temp = item("t", JunkSafety::Safe, MiB, 1, {"C:/Users/u/AppData/Local/Temp/x.tmp"});
        temp.roots = {platform::PinnedRoot{QStringLiteral("C:/Users/u/AppData/Local/Temp"), QString(), {}},
                      platform::PinnedRoot{QStringLiteral("D:/Other"), QString(), {}}};
        junkpage::CleanPlan folders;
        junkpage::addToPlan(folders, temp);
        QCOMPARE(junkpage::cleanRequest(folders).detail,
                 QStringLiteral("将清理以下分类:\n  - 名称-t (1.0 MB, 1 项)\n    位置: %1\n    位置: %2")
                     .arg(QDir::toNativeSeparators(QStringLiteral("C:/Users/u/AppData/Local/Temp")),
                          QDir::toNativeSeparators(QStringLiteral("D:/Other"))));
        QVERIFY(plain.reason.isEmpty());

        // Skipped categories are only added as finished lines. They get a section of their own
        // after a blank line, and the same lines serve the message shown when nothing can be
        // cleaned.
        plan.skippedLines.append(junkpage::skippedLine(item("c", JunkSafety::Safe, 1), {"chrome.exe", "msedge.exe"}));
        QCOMPARE(plan.skippedLines.first(), QStringLiteral("  - 名称-c：chrome.exe, msedge.exe 正在运行"));
        QVERIFY(junkpage::cleanRequest(plan).detail.endsWith(
            QStringLiteral("\n\n已跳过(程序运行中):\n  - 名称-c：chrome.exe, msedge.exe 正在运行")));
        QCOMPARE(junkpage::nothingCleanableText(plan.skippedLines),
                 QStringLiteral("选中的项目都需要先关闭对应程序：\n  - 名称-c：chrome.exe, msedge.exe 正在运行"));
        QCOMPARE(junkpage::cleanedSummary(152 * MiB, 4), QStringLiteral("已清理 152 MB · 释放约 152 MB · 剩余 4 类"));
    }

    void reviewRequest()
    {
        const QString prompt = junkpage::reviewSystemPrompt();
        // Counted in UTF-16 units. Any edit that changes the prompt's length has to change this
        // number too.
        QCOMPARE(prompt.size(), 183);
        QVERIFY(prompt.startsWith(QStringLiteral("你是 Windows 系统清理专家。")));
        QVERIFY(prompt.contains(
            QStringLiteral("{\"id\":\"原样回传\",\"verdict\":\"可删|谨慎|勿删\",\"reason\":\"≤30字中文理由\"}")));

        QStringList ids;
        // `ids` receives the ids sent, in the order of the items.
        const QString text = junkpage::reviewRequestText(
            {item("a", JunkSafety::Caution, 150 * MiB, 4, {"C:/a/1", "C:/a/2", "C:/a/3", "C:/a/4"}),
             item("b", JunkSafety::Safe, MiB, 2, {"C:/b/\"1\"", "C:/b/2"})},
            &ids);
        QCOMPARE(ids, QStringList({"a", "b"}));
        // The keys stand in alphabetical order, as QJsonObject keeps them. Of a's four paths only
        // the first three are sent as samples, and the quotes in b's path are escaped. Size and
        // rule are sent as the display texts, not as raw values.
        QCOMPARE(text, QStringLiteral("请复核以下分类 (JSON):\n"
                                      "[{\"desc\":\"说明-a\",\"id\":\"a\",\"name\":\"名称-a\",\"rule\":\"谨慎删\","
                                      "\"samples\":[\"C:/a/1\",\"C:/a/2\",\"C:/a/3\"],\"size\":\"150 MB\"},"
                                      "{\"desc\":\"说明-b\",\"id\":\"b\",\"name\":\"名称-b\",\"rule\":\"安全删\","
                                      "\"samples\":[\"C:/b/\\\"1\\\"\",\"C:/b/2\"],\"size\":\"1.0 MB\"}]"));
    }

    void reviewReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("answered"); // "id=verdict=reason"
        // The second entry has no reason; it is still accepted, with an empty one, hence "b=勿删=".
        const QString two = QStringLiteral("[{\"id\":\"a\",\"verdict\":\"可删\",\"reason\":\"r\"},"
                                           "{\"id\":\"b\",\"verdict\":\"勿删\"}]");
        QTest::newRow("bare array") << two << QStringList{"a=可删=r", "b=勿删="};
        QTest::newRow("fenced") << "```json\n" + two + "\n```" << QStringList{"a=可删=r", "b=勿删="};
        QTest::newRow("text around") << "结论如下:\n" + two + "\n以上。" << QStringList{"a=可删=r", "b=勿删="};
        // The span runs to the last "]": a bracket after the array spoils it.
        QTest::newRow("bracket after") << "结论如下:\n" + two + "\n以上 [仅供参考]" << QStringList{};
        QTest::newRow("text before") << "结论如下: " + two << QStringList{"a=可删=r", "b=勿删="};
        QTest::newRow("no array") << QStringLiteral("{\"id\":\"a\",\"verdict\":\"可删\"}") << QStringList{};
        QTest::newRow("empty") << QStringLiteral("   ") << QStringList{};
        // An entry with an empty verdict is dropped without spoiling the one after it.
        QTest::newRow("empty verdict") << QStringLiteral(
                                              "[{\"id\":\"a\",\"verdict\":\"\"},{\"id\":\"b\",\"verdict\":\"谨慎\"}]")
                                       << QStringList{"b=谨慎="};
        // Elements that aren't objects are passed over. A reason that isn't a string reads as
        // empty, and its verdict still counts.
        QTest::newRow("not objects") << QStringLiteral(
                                            "[1, \"a\", null, {\"id\":\"c\",\"verdict\":\"可删\",\"reason\":5}]")
                                     << QStringList{"c=可删="};
        QTest::newRow("only one") << QStringLiteral("[{\"id\":\"a\",\"verdict\":\"可删\"}]") << QStringList{"a=可删="};
    }

    // Flattens each verdict into one string, so a single comparison covers number, order and
    // content; a reply that can't be read must give an empty list.
    void reviewReply()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, answered);
        QStringList got;
        for (const junkpage::ReviewVerdict &verdict : junkpage::parseReviewReply(reply))
            got.append(verdict.id + '=' + verdict.verdict + '=' + verdict.reason);
        QCOMPARE(got, answered);
    }
};

// The class with Q_OBJECT is declared in this source file, so its moc output has to be included
// below, after the class.
QTEST_MAIN(TestJunkModel)
#include "tst_junkmodel.moc"
