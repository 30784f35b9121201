// The file cleanup page's two tables and texts without a window: the large-file advice rule,
// sizes, colours and tool tips, the filter proxy, the two reports, and the duplicate finder's
// cells, reclaimable space and consent request.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBrush>
#include <QTest>

#include "base/untrustedtext.h"
#include "ui/panels/filecleanup/duplicatefilemodel.h"
#include "ui/panels/filecleanup/filecleanuptexts.h"
#include "ui/panels/filecleanup/largefilemodel.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;

namespace {

// Checks the text, colour, sort and removal rules behind the two cleanup tables by building file
// records in memory, so no path named here has to exist on disk. Records go into a model whose
// cells are read back by role, or straight into the free functions that write reports, consent
// requests and summaries. Slots ending in _data supply rows to the slot of the same name, and each
// slot builds its own model, so the tests share no state and can run alone or in any order.
// Expected texts are spelled out in full, so a change of wording in the user interface has to be
// made here too.
constexpr qint64 MiB = 1048576;
// Being 64-bit matters: 5 * GiB is 5368709120, beyond the range of a 32-bit integer.
constexpr qint64 GiB = 1024 * MiB;

// Path alone is enough for advice tests. The default time is an invalid QDateTime, which the tests
// below use as "modification time unknown".
LargeFileItem file(const QString &path, qint64 size = MiB, QDateTime modified = {})
{
    return LargeFileItem{path, size, modified};
}

// Expected consent and tool tip texts pass names through the same function as the one that guards
// displayed names, so these tests pin where a name is wrapped, not which marks are used.
QString iso(const QString &text)
{
    return untrustedText(text);
}

} // namespace

class TestFileCleanupModel : public QObject
{
    Q_OBJECT

private slots:
    // The paths differ in folder, file name, suffix and letter case, to pin which of these decides
    // when several could apply.
    void advice_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("label");
        // The folder wins here: a file below Windows/Installer is advised against whatever its
        // suffix.
        QTest::newRow("installer before suffix") << "E:/Windows/Installer/abc.msi"
                                                 << "不建议";
        QTest::newRow("system32") << "E:/Windows/System32/drivers/x.sys"
                                  << "不建议";
        // The folder pair counts at any depth, on any drive and in any letter case, so a copy of
        // an old system is covered as well.
        QTest::newRow("system32 anywhere") << "D:/old/windows/system32/y.dll"
                                           << "不建议";
        QTest::newRow("page file") << "D:/Pagefile.sys"
                                   << "不建议";
        QTest::newRow("hibernation file") << "E:/Backup/HIBERFIL.SYS"
                                          << "不建议";
        // The page file is recognised by its whole name. With .bak appended it is an ordinary file
        // again and falls to the middle advice.
        QTest::newRow("page file copy") << "D:/pagefile.sys.bak"
                                        << "谨慎删";
        QTest::newRow("windows temp") << "E:/Windows/Temp/setup.log"
                                      << "安全删";
        QTest::newRow("downloads") << "E:/Users/u/Downloads/film.mkv"
                                   << "安全删";
        // Only folders above the file count. Here Downloads is the last part of the path, so it is
        // the file's own name.
        QTest::newRow("a file named Downloads") << "E:/Users/u/Downloads"
                                                << "谨慎删";
        // The folder name goes on after MediaCache and still counts, unlike the page file name,
        // which has to match whole.
        QTest::newRow("media cache prefix") << "D:/MediaCacheFiles/a.bin"
                                            << "安全删";
        QTest::newRow("node modules") << "D:/p/node_modules/x/big.bin"
                                      << "安全删";
        QTest::newRow("gz") << "D:/data/archive.tar.gz"
                            << "谨慎删";
        // The suffix is compared without regard to case, while .gz in the row before earns no such
        // advice.
        QTest::newRow("7Z") << "D:/data/archive.7Z"
                            << "安全删";
        QTest::newRow("no suffix") << "D:/data/bigfile"
                                   << "谨慎删";
        // Folder rules expect forward slashes. The same Downloads path written with them is 安全删
        // above, so callers must pass paths in Qt's form, not the native one.
        QTest::newRow("backslashes") << "D:\\Users\\u\\Downloads\\film.mkv"
                                     << "谨慎删";
    }

    // Asks the static rule first and then the model's cell for the same path, so that the label,
    // its colour and its tool tip cannot drift apart.
    void advice()
    {
        QFETCH(QString, path);
        QFETCH(QString, label);
        QCOMPARE(LargeFileModel::aiAdviceFor(file(path)), label);
        LargeFileModel model;
        model.setItems({file(path)});
        const QModelIndex cell = model.index(0, LargeFileModel::Advice);
        QCOMPARE(cell.data().toString(), label);
        // The middle advice is the fallback, so a mistyped label in the table would be looked up
        // as a warning colour.
        const char *colour = label == "安全删"   ? theme::success()
                             : label == "不建议" ? theme::danger()
                                                 : theme::warning();
        QCOMPARE(cell.data(Qt::ForegroundRole).value<QBrush>().color(), theme::fromHex(colour));
        // Only the label and the separator are pinned; the reason after them may be reworded
        // freely.
        QVERIFY(cell.data(Qt::ToolTipRole).toString().startsWith(label + ": "));
    }

    // Units are binary though written MB and GB. Below 100 MiB there is one decimal, from 100 MiB
    // none, from 1 GiB two.
    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        // The cast is needed: QTest checks the streamed type against the column, and a plain 0 is
        // an int.
        QTest::newRow("nothing") << qint64(0) << "—"
                                 << "";
        QTest::newRow("50 MiB") << 50 * MiB << "50.0 MB"
                                << "";
        QTest::newRow("150 MiB") << 150 * MiB << "150 MB"
                                 << "";
        // The number of decimals is chosen before rounding. 99.96 is still below 100, so it keeps
        // its decimal and reads 100.0 MB rather than 100 MB.
        QTest::newRow("99.96 MiB") << qint64(99.96 * MiB) << "100.0 MB"
                                   << "";
        QTest::newRow("1023.6 MiB") << qint64(1023.6 * MiB) << "1024 MB"
                                    << "";
        // The unit also follows the exact bytes: one byte short of 1 GiB rounds to 1024 MB and
        // stays uncoloured.
        QTest::newRow("just below 1 GiB") << GiB - 1 << "1024 MB"
                                          << "";
        QTest::newRow("1 GiB") << GiB << "1.00 GB" << theme::warning();
        QTest::newRow("1.5 GiB") << 1610612736LL << "1.50 GB" << theme::warning();
        // Reads 5.00 GB just like the next row, yet has the milder colour, because the limit is
        // tested on bytes and not on the rounded text.
        QTest::newRow("just below 5 GiB") << 5 * GiB - 1 << "5.00 GB" << theme::warning();
        QTest::newRow("5 GiB") << 5 * GiB << "5.00 GB" << theme::danger();
    }

    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        LargeFileModel model;
        // Attached before the rows are set, so the reset signals sent by setItems are checked too;
        // a breach fails the test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setItems({file(QStringLiteral("D:/x/a.bin"), bytes)});
        const QModelIndex cell = model.index(0, LargeFileModel::Size);
        QCOMPARE(cell.data().toString(), text);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), QStringLiteral("%1 bytes").arg(bytes));
        // Sorting needs the raw number: as text, "1.00 GB" would come before "150 MB".
        QCOMPARE(cell.data(LargeFileModel::SortRole).toLongLong(), bytes);
        // An uncoloured size must give an invalid variant, not a default brush, which would paint
        // black in a dark theme too.
        const QVariant brush = cell.data(Qt::ForegroundRole);
        if (colour.isEmpty())
            QVERIFY(!brush.isValid());
        else
            QCOMPARE(brush.value<QBrush>().color(), theme::fromHex(colour.toLatin1().constData()));
    }

    void modifiedToolTip_data()
    {
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<QString>("tip");
        const QDateTime now(QDate(2026, 12, 15), QTime(0, 30));
        // Age is counted in calendar days. Only 31 minutes lie between 23:59 and the test's clock
        // at 00:30, but midnight does too, so the tip says one day.
        QTest::newRow("yesterday 23:59") << QDateTime(QDate(2026, 12, 14), QTime(23, 59))
                                         << "2026-12-14 23:59:00\n1 天前修改";
        QTest::newRow("today") << QDateTime(QDate(2026, 12, 15), QTime(0, 10)) << "2026-12-15 00:10:00\n今天修改";
        // A time ahead of the clock, as after a clock change, counts as today instead of giving a
        // negative number of days.
        QTest::newRow("future") << QDateTime(QDate(2027, 1, 2), QTime(8, 0)) << "2027-01-02 08:00:00\n今天修改";
        QTest::newRow("unknown") << QDateTime() << "修改时间不可用";
    }

    void modifiedToolTip()
    {
        QFETCH(QDateTime, modified);
        QFETCH(QString, tip);
        LargeFileModel model;
        // A fixed clock keeps the day counts independent of the date on which the test runs.
        model.setClock([] { return QDateTime(QDate(2026, 12, 15), QTime(0, 30)); });
        model.setItems({file(QStringLiteral("D:/x/a.bin"), MiB, modified)});
        QCOMPARE(model.index(0, LargeFileModel::Modified).data(Qt::ToolTipRole).toString(), tip);
        // The cell stops at minutes and the tool tip adds seconds. An unknown time leaves the cell
        // empty and only the tool tip says so.
        QCOMPARE(model.index(0, LargeFileModel::Modified).data().toString(),
                 modified.isValid() ? modified.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString());
    }

    void rowsAndFilters()
    {
        LargeFileModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setItems({file("D:/Downloads/a.iso", 3 * GiB), file("D:/data/B.bin", 2 * GiB),
                        file("C:/Windows/System32/c.dll", GiB), file("D:/tmp/d.zip", MiB)});
        // Rows outside the list, here -1 and one past the last, give an empty item, so a caller
        // can tell by the empty path.
        QCOMPARE(model.at(-1).path, QString());
        QCOMPARE(model.at(4).path, QString());
        // Removal compares the path exactly, including case; the differently cased path must leave
        // the list alone.
        QVERIFY(!model.removeItemByPath("d:/data/b.bin"));
        QCOMPARE(model.index(1, LargeFileModel::Name).data().toString(), QStringLiteral("B.bin"));
        // The sort key is the lower-case name, so B.bin sorts among the b's while the cell shows
        // it as stored.
        QCOMPARE(model.index(1, LargeFileModel::Name).data(LargeFileModel::SortRole).toString(),
                 QStringLiteral("b.bin"));

        LargeFileFilterProxy proxy;
        proxy.setSourceModel(&model);
        // Lists paths in proxy order, which is the source order here because the proxy is never
        // sorted.
        auto visible = [&proxy] {
            QStringList paths;
            for (int row = 0; row < proxy.rowCount(); ++row)
                paths.append(proxy.index(row, LargeFileModel::Path).data().toString());
            return paths;
        };
        // The typed filter also searches the advice text, so typing a label finds its rows.
        proxy.setFilterFixedString(QStringLiteral("安全删"));
        const QStringList typed = visible();
        proxy.setFilterFixedString(QString());
        proxy.adviceLabel = QStringLiteral("安全删");
        // adviceLabel is a plain field, so setting it does not refilter; without this call the old
        // rows would stay.
        proxy.invalidate();
        QCOMPARE(visible(), typed);
        // Comparing the two ways with each other would also pass if both showed nothing, so the
        // rows themselves are pinned.
        QCOMPARE(typed, QStringList({"D:/Downloads/a.iso", "D:/tmp/d.zip"}));
        // The advice label is still set, so both conditions must hold: a.iso passes the label but
        // lacks "zip".
        proxy.setFilterFixedString(QStringLiteral("zip"));
        QCOMPARE(visible(), QStringList({"D:/tmp/d.zip"}));
        // Not trimmed: a leading space matches only text with that space.
        proxy.adviceLabel.clear();
        proxy.invalidate();
        proxy.setFilterFixedString(QStringLiteral(" d.zip"));
        QCOMPARE(proxy.rowCount(), 0);

        QVERIFY(model.removeItemByPath("D:/data/B.bin"));
        QCOMPARE(model.rowCount(), 3);
    }

    // The copies hold the names and paths as stored, with no isolating marks.
    void details()
    {
        // The folder is not Downloads because of the bar, so the advice comes from the .iso
        // suffix. The bar itself must come through unescaped.
        const LargeFileItem item = file("D:/Down|loads/a.iso", 3 * GiB, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
        QCOMPARE(filecleanup::largeFileDetails(item),
                 QStringLiteral("KelvoRanth 大文件详情\n文件名: a.iso\n大小: 3.00 GB\n修改时间: 2026-01-02 03:04:05\n"
                                "建议: 安全删\n完整路径: D:/Down|loads/a.iso"));
        QVERIFY(filecleanup::largeFileDetails(file("D:/x")).contains(QStringLiteral("修改时间: 未知")));
    }

    void snapshot()
    {
        filecleanup::SnapshotHead head;
        head.generatedAt = QStringLiteral("2026-12-15 10:00:00");
        head.root = QStringLiteral("D:\\data");
        head.minimumSize = QStringLiteral("≥ 50 MB");
        // A search of spaces only is reported as 无, the same as no search.
        head.search = QStringLiteral("   ");
        head.adviceFilter = QStringLiteral("全部判断");
        // The total comes from the caller and differs from the three rows passed, which gives "3 /
        // 4" in the report.
        head.totalRows = 4;
        const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7));
        // Ascending by size, as a table sorted that way shows them.
        const QList<LargeFileItem> rows = {file("C:/Windows/System32/x|y.dll", 512 * MiB, time),
                                           file("D:/Downloads/a.iso", GiB, time), file("D:/data/b.bin", 2 * GiB)};
        // 512 MiB, 1 GiB and 2 GiB add up to 3.50 GB, of which only a.iso counts as safe to clean.
        // The rows keep the order given, so the report matches what the table shows.
        const QString expected = QStringLiteral(
            "KelvoRanth 大文件扫描快照\n生成时间: 2026-12-15 10:00:00\n扫描根目录: D:\\data\n最小大小: ≥ 50 MB\n"
            "筛选: 搜索=无, 建议=全部判断\n可见结果: 3 / 全部结果: 4\n可见合计: 3.50 GB, 可安全清理: 1.00 GB\n"
            "建议统计: 安全删 1, 谨慎删 1, 不建议 1\n\n可见大文件列表:\n"
            "- [不建议] 512 MB | 2026-03-04 05:06:07 | x|y.dll | C:/Windows/System32/x|y.dll\n"
            "- [安全删] 1.00 GB | 2026-03-04 05:06:07 | a.iso | D:/Downloads/a.iso\n"
            "- [谨慎删] 2.00 GB | 未知 | b.bin | D:/data/b.bin");
        QCOMPARE(filecleanup::largeFileSnapshot(head, rows), expected);
    }

    void deleteRequests()
    {
        const consent::Request one = filecleanup::largeFileDeleteRequest(
            file("D:/x/a b.iso", 3 * GiB, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))));
        QCOMPARE(one.action, QStringLiteral("delete_file"));
        QCOMPARE(one.title, QStringLiteral("删除文件"));
        QCOMPARE(one.summary, "即将把文件「" + iso("a b.iso") + "」移到回收站,可从回收站恢复。");
        QCOMPARE(one.detail, "完整路径: " + iso("D:/x/a b.iso") + "\n大小: 3.00 GB\n最后修改: 2026-01-02T03:04:05");

        QStringList ten;
        for (int i = 0; i < 10; ++i)
            ten.append(QStringLiteral("D:/d/%1.bin").arg(i));
        // The total is handed in and not worked out from the paths, which need not exist.
        const consent::Request many = filecleanup::duplicateDeleteRequest(ten, 15 * MiB);
        QCOMPARE(many.action, QStringLiteral("delete_duplicate"));
        QCOMPARE(many.summary, QStringLiteral("即将把选中的 10 个文件移到回收站, 可从回收站恢复。"));
        const QStringList lines = many.detail.split('\n');
        QCOMPARE(lines.first(), QStringLiteral("合计大小: 15.0 MB"));
        // Two lines for the total and the blank after it, eight paths at most, and one line for
        // the remaining 10 - 8 = 2.
        QCOMPARE(lines.size(), 2 + 8 + 1);
        QCOMPARE(lines.last(), QStringLiteral("… 及其余 2 个"));
        // Exactly eight paths fit, so no line about a remainder may appear.
        QCOMPARE(filecleanup::duplicateDeleteRequest(ten.mid(0, 8), MiB).detail.split('\n').size(), 2 + 8);
    }

    // Every copy of a group chosen: the consent names that group on a line of its own; a group
    // that keeps a copy, and a selection the list does not know, name none.
    void deleteRequestNamesWholeGroups_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("named");
        // These paths must stay the same as the rows built in the test slot: a0 and a1 form group
        // 1, the three b's group 2.
        const QString a0 = QStringLiteral("D:/a/x.bin"), a1 = QStringLiteral("D:/b/x.bin");
        const QString b0 = QStringLiteral("D:/a/y<b>.iso"), b1 = QStringLiteral("D:/b/y.iso"),
                      b2 = QStringLiteral("D:/c/y.iso");
        QTest::newRow("one of each") << QStringList{a0, b1} << QStringList{};
        // Both copies of group 1 are chosen, in reverse order, but one of three in group 2, so
        // only group 1 is named.
        QTest::newRow("all of the pair") << QStringList{a1, a0, b2}
                                         << QStringList{"组 1 (" + iso("x.bin") + "): 将删除这一组的全部副本"};
        // Group 1 is named first although a copy of group 2 was chosen first. The name with angle
        // brackets is shown as a name, not as markup.
        QTest::newRow("all of both") << QStringList{b2, a0, b1, a1, b0}
                                     << QStringList{"组 1 (" + iso("x.bin") + "): 将删除这一组的全部副本",
                                                    "组 2 (" + iso("y<b>.iso") + "): 将删除这一组的全部副本"};
    }
    void deleteRequestNamesWholeGroups()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, named);
        QList<DuplicateFileItem> rows;
        for (const auto &[path, group] : QList<QPair<QString, int>>{{QStringLiteral("D:/a/x.bin"), 1},
                                                                    {QStringLiteral("D:/b/x.bin"), 1},
                                                                    {QStringLiteral("D:/a/y<b>.iso"), 2},
                                                                    {QStringLiteral("D:/b/y.iso"), 2},
                                                                    {QStringLiteral("D:/c/y.iso"), 2}}) {
            DuplicateFileItem item;
            item.path = path;
            item.groupId = group;
            item.size = MiB;
            rows.append(item);
        }
        // One MiB for each chosen path makes the total line predictable: three paths read 3.0 MB.
        const consent::Request request = filecleanup::duplicateDeleteRequest(chosen, chosen.size() * MiB, rows);
        const QStringList lines = request.detail.split('\n');
        QCOMPARE(lines.first(), QStringLiteral("合计大小: %1.0 MB").arg(chosen.size()));
        QCOMPARE(lines.at(1), QString());
        if (named.isEmpty()) {
            QCOMPARE(lines.size(), 2 + chosen.size());
        } else {
            // Warnings stand between the total and the paths, with a blank line on either side.
            // For both groups that is 2 + 2 + 1 + 5 = 10 lines.
            QCOMPARE(lines.mid(2, named.size()), named);
            QCOMPARE(lines.at(2 + named.size()), QString());
            QCOMPARE(lines.size(), 2 + named.size() + 1 + chosen.size());
        }
        // At most five paths are chosen, below the limit of eight, so the last line is a path and
        // not a remainder.
        QCOMPARE(lines.last(), iso(chosen.last()));
        // Without the list, no group can be told whole.
        QVERIFY(!filecleanup::duplicateDeleteRequest(chosen, MiB).detail.contains(QStringLiteral("全部副本")));
    }

    void duplicates()
    {
        QList<DuplicateFileItem> items;
        int group = 0;
        // Pairs of copy count and size. Groups are numbered from 1, so the seven rows are 0-1, 2-3
        // and 4-6.
        for (const auto &[count, size] :
             QList<QPair<int, qint64>>{{2, 10 * MiB}, {2, 2 * MiB}, {3, qint64(1.5 * MiB)}}) {
            ++group;
            for (int i = 0; i < count; ++i)
                items.append(DuplicateFileItem{QStringLiteral("D:/g%1/f%2").arg(group).arg(i), size,
                                               QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), group,
                                               QString(64, QLatin1Char('a' + group))});
        }
        // One copy of each group is kept: 10 + 2 + 2 * 1.5 = 15 MiB.
        QCOMPARE(filecleanup::formatBytes(filecleanup::reclaimableBytes(items)), QStringLiteral("15.0 MB"));

        DuplicateFileModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setItems(items);
        QCOMPARE(model.index(0, DuplicateFileModel::Group).data().toString(), QStringLiteral("组 1"));
        QCOMPARE(model.index(0, DuplicateFileModel::Group).data(Qt::ForegroundRole).value<QBrush>().color(),
                 theme::fromHex(theme::accent()));
        QCOMPARE(model.index(4, DuplicateFileModel::Size).data().toString(), QStringLiteral("1.5 MB"));
        // The tool tip cuts the 64-digit hash to 16. Group 1 has the letter b because the fill is
        // 'a' plus the group number.
        QCOMPARE(model.index(0, DuplicateFileModel::Name).data(Qt::ToolTipRole).toString(),
                 iso("D:/g1/f0") + "\n大小: 10.0 MB  ·  修改: 2026-01-02T03:04:05\nSHA-256: bbbbbbbbbbbbbbbb…");
        // The model removes just this row: the other copy, now alone, moves up to row 0 and keeps
        // its group. Dropping lone copies is left to the caller, through loneCopies.
        QVERIFY(model.removeItemByPath("D:/g1/f0"));
        QCOMPARE(model.index(0, DuplicateFileModel::Group).data().toString(), QStringLiteral("组 1"));
        QVERIFY(!model.removeItemByPath("D:/g1/f0"));
    }

    // After a deletion: the last copy of a group a deletion took from is no duplicate any
    // more, and the summary counts only what is left.
    void whatADeletionLeaves_data()
    {
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QStringList>("lone");
        QTest::addColumn<QString>("summary");
        QTest::newRow("nothing yet") << QStringList{} << QStringList{}
                                     << "找到 3 组重复 · 共 7 个文件 · 删除多余副本可回收 15.0 MB";
        // Group 1 drops out whole: f0 was deleted and f1 is alone. That leaves 5 files and 2 + 3 =
        // 5.0 MB.
        QTest::newRow("one of a pair") << QStringList{"D:/g1/f0"} << QStringList{"D:/g1/f1"}
                                       << "找到 2 组重复 · 共 5 个文件 · 删除多余副本可回收 5.0 MB";
        QTest::newRow("one of three") << QStringList{"D:/g3/f2"} << QStringList{}
                                      << "找到 3 组重复 · 共 6 个文件 · 删除多余副本可回收 13.5 MB";
        // Nothing of group 2 remains, so there is no lone copy to report even though the group was
        // touched.
        QTest::newRow("both of a pair") << QStringList{"D:/g2/f0", "D:/g2/f1"} << QStringList{}
                                        << "找到 2 组重复 · 共 5 个文件 · 删除多余副本可回收 13.0 MB";
        QTest::newRow("one of every group")
            << QStringList{"D:/g1/f1", "D:/g2/f0", "D:/g3/f0"} << QStringList{"D:/g1/f0", "D:/g2/f1"}
            << "找到 1 组重复 · 共 2 个文件 · 删除多余副本可回收 1.5 MB";
        // With no group left the summary changes form and gives the scanned files and skipped
        // links instead.
        QTest::newRow("all but one of every group")
            << QStringList{"D:/g1/f1", "D:/g2/f0", "D:/g3/f0", "D:/g3/f1"}
            << QStringList{"D:/g1/f0", "D:/g2/f1", "D:/g3/f2"}
            << "未发现重复文件 · 共扫描 40 个文件 · 已跳过 2 个链接 (链接不是副本)";
    }

    void whatADeletionLeaves()
    {
        QFETCH(QStringList, gone);
        QFETCH(QStringList, lone);
        QFETCH(QString, summary);
        QList<DuplicateFileItem> items;
        int group = 0;
        for (const auto &[count, size] :
             QList<QPair<int, qint64>>{{2, 10 * MiB}, {2, 2 * MiB}, {3, qint64(1.5 * MiB)}}) {
            ++group;
            for (int i = 0; i < count; ++i)
                items.append(DuplicateFileItem{QStringLiteral("D:/g%1/f%2").arg(group).arg(i), size, QDateTime(), group,
                                               QString()});
        }
        QSet<int> touched;
        // Runs backwards so that removing a row does not shift the ones still to be visited.
        for (qsizetype i = items.size() - 1; i >= 0; --i) {
            if (gone.contains(items.at(i).path)) {
                touched.insert(items.at(i).groupId);
                items.removeAt(i);
            }
        }
        // Must be asked after the deleted rows are gone, since it judges groups by what is left,
        // and only those in touched.
        const QStringList found = filecleanup::loneCopies(items, touched);
        QCOMPARE(found, lone);
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [&found](const DuplicateFileItem &item) { return found.contains(item.path); }),
                    items.end());
        // Only the last data row deletes four paths. It gets two links for its summary; the others
        // get none.
        const int links = gone.size() == 4 ? 2 : 0;
        QCOMPARE(filecleanup::duplicateSummary(items, 40, links), summary);
    }
};

// Supplies main() with an application object. The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestFileCleanupModel)
#include "tst_filecleanupmodel.moc"
