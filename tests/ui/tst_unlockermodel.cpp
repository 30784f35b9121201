// The unlocker's locking-process table and its texts without a page: ticks and the count
// signal, every column's text, tool tip and colour, the report, the log entry, and the
// questions that name every process and path before anything is done to them.
#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QBrush>
#include <QFont>
#include <QFontMetrics>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include "appcore/settingsservice.h"
#include "ui/panels/unlocker/processtablemodel.h"
#include "ui/panels/unlocker/processtableview.h"
#include "ui/panels/unlocker/unlockertexts.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;
using Column = ProcessTableModel::Column;

namespace {

// Builds a row from just the fields these cases look at; the rest of ProcessInfo keeps its
// defaults. `start` stays 0 except in the holdersChanged cases, where the start time is what tells
// two processes with one PID apart.
ProcessInfo process(quint32 pid, const QString &name, const QString &image, bool admin = false,
                    const QString &service = QString(), quint64 start = 0)
{
    ProcessInfo info;
    info.pid = pid;
    info.appName = name;
    info.imagePath = image;
    info.needsAdmin = admin;
    info.serviceShortName = service;
    info.startTime = start;
    return info;
}

// The shared fixture, one kind of process per row: row 0 has a name and an image, row 1 has
// neither and needs an administrator, row 2 belongs to a service. The cases address these rows by
// number and spell out their PIDs, names and totals, so changing the order or a value here breaks
// expected texts throughout the class.
QList<ProcessInfo> threeProcesses()
{
    return {process(100, QStringLiteral("Editor"), QStringLiteral("C:\\Apps\\editor.exe")),
            process(200, QString(), QString(), true),
            process(300, QStringLiteral("Host"), QStringLiteral("C:\\Windows\\svchost.exe"), false,
                    QStringLiteral("Spooler"))};
}

// Reads the count carried by the newest emission. With no emission it gives -1, which no real
// count can be, so a missing signal is not mistaken for a count of zero.
int lastCount(const QSignalSpy &spy)
{
    return spy.isEmpty() ? -1 : spy.last().first().toInt();
}

} // namespace

// QtTest runs each slot once for every row that the slot of the same name ending in _data adds, or
// once if there is none. Every case builds its own model and inputs, so the cases can run alone or
// in another order; the theme mode set in initTestCase is what they share.
class TestUnlockerModel : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the cases, so that colours are read under one fixed mode and not under
    // whatever the settings held.
    void initTestCase() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }

    void newRowsStartTickedAndCount()
    {
        ProcessTableModel model;
        // Checks the model's indexes and signals at every change and reports a breach as a test
        // failure. It must exist before setProcesses to see that change, and being declared after
        // the model it is destroyed before it.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy count(&model, &ProcessTableModel::checkedCountChanged);
        model.setProcesses(threeProcesses());
        // One signal for the whole list, not one per row: three new rows give a single emission
        // carrying 3.
        QCOMPARE(count.size(), 1);
        QCOMPARE(lastCount(count), 3);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 5);
        for (int row = 0; row < 3; ++row)
            QCOMPARE(model.index(row, Column::CheckColumn).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // An emptied table must announce its 0. Without that emission the spy's newest value would
        // still be the 3 from before.
        model.setProcesses({});
        QCOMPARE(lastCount(count), 0);
        QCOMPARE(model.rowCount(), 0);
    }

    void ticking_data()
    {
        // Every row below writes to the table's second process, which starts ticked. "accepted" is
        // what setData must return and "tickedAfter" the tick that must remain, so a write can be
        // accepted and still change nothing.
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("tickedAfter");
        QTest::newRow("untick") << int(Column::CheckColumn) << int(Qt::CheckStateRole) << QVariant(int(Qt::Unchecked))
                                << true << false;
        // Qt::PartiallyChecked is 1, so a model that took any non-zero value as a tick would keep
        // the row ticked. Here it must end unticked.
        QTest::newRow("partial unticks") << int(Column::CheckColumn) << int(Qt::CheckStateRole)
                                         << QVariant(int(Qt::PartiallyChecked)) << true << false;
        QTest::newRow("same state") << int(Column::CheckColumn) << int(Qt::CheckStateRole) << QVariant(int(Qt::Checked))
                                    << true << true;
        // The tick can be written only through its own column and only with the check-state role.
        // This row breaks the first condition and the next row the second; both must return false
        // and leave the tick alone.
        QTest::newRow("pid column") << int(Column::PidColumn) << int(Qt::CheckStateRole) << QVariant(int(Qt::Unchecked))
                                    << false << true;
        QTest::newRow("edit role") << int(Column::CheckColumn) << int(Qt::EditRole) << QVariant(int(Qt::Unchecked))
                                   << false << true;
    }
    void ticking()
    {
        QFETCH(int, column);
        QFETCH(int, role);
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        QFETCH(bool, tickedAfter);
        ProcessTableModel model;
        model.setProcesses(threeProcesses());
        // The spies are made after setProcesses, so the signals of the filling are not counted and
        // the sizes below belong to the one setData call.
        QSignalSpy count(&model, &ProcessTableModel::checkedCountChanged);
        QSignalSpy changed(&model, &ProcessTableModel::dataChanged);
        QCOMPARE(model.setData(model.index(1, column), value, role), accepted);
        // The tick is read from column 0 whichever column was written, so a refused write to the
        // PID column is also checked for not having changed the tick.
        QCOMPARE(model.index(1, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked, tickedAfter);
        // The row starts ticked, so only an accepted write that leaves it unticked is a change.
        // "untick" gives true && !false, which is one signal of each kind; "same state" gives true
        // && !true, which is none, although setData returned true.
        const bool signalled = accepted && !tickedAfter;
        QCOMPARE(count.size(), signalled ? 1 : 0);
        QCOMPARE(changed.size(), signalled ? 1 : 0);
        if (signalled) {
            // Three ticked less the one just unticked leaves 2, and checkedPids gives the others
            // in row order: 100, then 300.
            QCOMPARE(lastCount(count), 2);
            QCOMPARE(model.checkedPids(), (QList<quint32>{100, 300}));
            QCOMPARE(model.index(1, 0).data(Qt::ToolTipRole).toString(),
                     QStringLiteral("跳过: 执行解锁操作时不会处理此进程"));
        }
    }

    void clearAndTickAll()
    {
        ProcessTableModel model;
        QSignalSpy count(&model, &ProcessTableModel::checkedCountChanged);
        model.clearAll();
        model.setAllChecked(true);
        // On a table without rows both calls stay silent, so the emissions counted further down
        // start from zero.
        QCOMPARE(count.size(), 0);
        model.setProcesses(threeProcesses());
        model.setAllChecked(true); // already all ticked: still told
        // One emission from setProcesses and one from setAllChecked. This differs from setData,
        // which says nothing when the state stays the same.
        QCOMPARE(count.size(), 2);
        QCOMPARE(lastCount(count), 3);
        model.setAllChecked(false);
        QCOMPARE(lastCount(count), 0);
        QVERIFY(model.checkedPids().isEmpty());
        model.clearAll();
        // The four are setProcesses, setAllChecked(true), setAllChecked(false) and clearAll. The
        // last one signals although the count was 0 already, because rows were there to remove.
        QCOMPARE(count.size(), 4);
        QCOMPARE(lastCount(count), 0);
        // A row outside the table yields an empty ProcessInfo with PID 0 instead of reading past
        // the list. After clearAll even row 0 is outside.
        QCOMPARE(model.at(-1).pid, 0u);
        QCOMPARE(model.at(0).pid, 0u);
    }

    void cells_data()
    {
        // "row" is a place in threeProcesses: 0 the ordinary process, 1 the one without name and
        // image, 2 the service's.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("pid") << 0 << int(Column::PidColumn) << QStringLiteral("100") << QStringLiteral("PID: 100");
        // The tool tip sets the name between U+2068 and U+2069, Unicode's first strong isolate and
        // its end, so that a name with right-to-left letters cannot reorder the text around it.
        // The cell itself shows the name without them.
        QTest::newRow("name") << 0 << int(Column::NameColumn) << QStringLiteral("Editor")
                              << QStringLiteral("\u2068Editor\u2069");
        QTest::newRow("unnamed") << 1 << int(Column::NameColumn) << QStringLiteral("(未命名)") << QString();
        QTest::newRow("service") << 2 << int(Column::NameColumn) << QStringLiteral("Host")
                                 << QStringLiteral("\u2068Host\u2069 (服务: \u2068Spooler\u2069)");
        // The cell keeps only what follows the last separator; the full path is in the tool tip.
        QTest::newRow("image") << 0 << int(Column::ImageColumn) << QStringLiteral("editor.exe")
                               << QStringLiteral("\u2068C:\\Apps\\editor.exe\u2069");
        QTest::newRow("no image") << 1 << int(Column::ImageColumn) << QStringLiteral("—")
                                  << QStringLiteral("路径不可访问 (可能需要管理员权限)");
        QTest::newRow("admin") << 1 << int(Column::RightsColumn) << QStringLiteral("需管理员")
                               << QStringLiteral("结束此进程需要管理员权限,请右键以管理员重启 KelvoRanth");
        QTest::newRow("ordinary") << 0 << int(Column::RightsColumn) << QStringLiteral("●") << QString();
        QTest::newRow("tick") << 0 << int(Column::CheckColumn) << QString()
                              << QStringLiteral("已选择: 执行解锁操作时会处理此进程");
    }
    void cells()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        ProcessTableModel model;
        model.setProcesses(threeProcesses());
        const QModelIndex index = model.index(row, column);
        // toString() turns an invalid QVariant into an empty string, so an empty expectation is
        // met both by a cell that returns nothing and by one that returns empty text.
        QCOMPARE(index.data(Qt::DisplayRole).toString(), text);
        QCOMPARE(index.data(Qt::ToolTipRole).toString(), toolTip);
    }

    // What a screen reader reads from the table: words, not the dot or the dash the cells
    // show, and a name over every column, the ticks' included.
    void spokenCells_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("ordinary rights") << 0 << int(Column::RightsColumn) << QStringLiteral("无需管理员");
        QTest::newRow("admin rights") << 1 << int(Column::RightsColumn) << QStringLiteral("需管理员");
        QTest::newRow("no image") << 1 << int(Column::ImageColumn) << QStringLiteral("路径不可访问");
        QTest::newRow("image") << 0 << int(Column::ImageColumn) << QStringLiteral("editor.exe");
        QTest::newRow("pid") << 0 << int(Column::PidColumn) << QStringLiteral("100");
    }
    void spokenCells()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, spoken);
        ProcessTableModel model;
        model.setProcesses(threeProcesses());
        ProcessTableView view;
        view.setModel(&model);
        view.resize(700, 300);
        // The view is given a size and shown before its accessible interface is asked for, so the
        // cells and headers are read from a table that is laid out.
        view.show();
        QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(&view)->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->cellAt(row, column)->text(QAccessible::Name), spoken);
        const QStringList headers{QStringLiteral("勾选"), QStringLiteral("PID"), QStringLiteral("进程"),
                                  QStringLiteral("可执行文件"), QStringLiteral("权限")};
        QStringList spokenHeaders;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&view);
        // Collects only the children whose role is ColumnHeader, in the order the interface gives
        // them. The whole list is then compared, so a header that is missing, unnamed, extra or
        // out of place fails the case.
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface *child = iface->child(i);
            if (child && child->role() == QAccessible::ColumnHeader)
                spokenHeaders << child->text(QAccessible::Name);
        }
        QCOMPARE(spokenHeaders, headers);
    }

    void coloursAndFlags()
    {
        ProcessTableModel model;
        model.setProcesses(threeProcesses());
        // The expected colours come from the theme's own functions, so a changed palette does not
        // break this case; only a cell using the wrong one of them does.
        const QColor warning = theme::fromHex(theme::warning());
        QCOMPARE(model.index(1, Column::RightsColumn).data(Qt::ForegroundRole).value<QBrush>().color(), warning);
        QCOMPARE(model.index(1, Column::NameColumn).data(Qt::ForegroundRole).value<QBrush>().color(), warning);
        QCOMPARE(model.index(0, Column::RightsColumn).data(Qt::ForegroundRole).value<QBrush>().color(),
                 theme::fromHex(theme::success()));
        // An ordinary process gives its name no colour of its own, so the view's default text
        // colour applies.
        QVERIFY(!model.index(0, Column::NameColumn).data(Qt::ForegroundRole).isValid());
        QCOMPARE(model.index(0, Column::RightsColumn).data(Qt::FontRole).value<QFont>().pointSize(), 14);
        // Only the tick column can be checked, and even that is not editable: a tick changes
        // through the check-state role, in line with the refused "edit role" write in the ticking
        // cases.
        QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
        QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsUserCheckable));
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("进程"));
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    }

    // A name with a right-to-left override cannot reverse the rest of its cell.
    void hiddenMarksAreShown()
    {
        ProcessTableModel model;
        model.setProcesses({process(5, QStringLiteral("invoice\u202Efdp.exe"), QStringLiteral("C:\\x\u202Egpj.exe"))});
        QCOMPARE(model.index(0, Column::NameColumn).data().toString(), QStringLiteral("invoice<U+202E>fdp.exe"));
        QVERIFY(!model.index(0, Column::ImageColumn).data().toString().contains(QChar(0x202E)));
    }

    void report_data()
    {
        QTest::addColumn<QStringList>("targets");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<bool>("withRows");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("expected");
        // The log text has an empty line in the middle and blanks at its end; the expected report
        // has neither, so each kept line becomes one trimmed entry. PIDs 100 and 300 are ticked,
        // which gives "3 个, 已勾选: 2 个" and one unticked line.
        QTest::newRow("rows, removed path and log")
            << QStringList{QStringLiteral("C:/a.txt"), QStringLiteral("C:/dir")}
            << QStringList{QStringLiteral("C:/b.txt")} << true
            << QStringLiteral("[10:00:00] INFO 查询 2 个路径的占用进程...\n\n[10:00:01] WARN x  ")
            << QStringLiteral("KelvoRanth 文件解锁报告\n"
                              "生成时间: 2026-01-02 03:04:05\n"
                              "目标路径: 2 个\n"
                              "- C:/a.txt\n"
                              "- C:/dir\n"
                              "\n"
                              "最近移除路径:\n"
                              "- C:/b.txt\n"
                              "\n"
                              "占用进程: 3 个, 已勾选: 2 个\n"
                              "- [已勾选] PID 100 | Editor | 普通权限 | C:\\Apps\\editor.exe\n"
                              "- [未勾选] PID 200 | (未命名) | 需要管理员 | 路径不可访问\n"
                              "- [已勾选] PID 300 | Host | 普通权限 | C:\\Windows\\svchost.exe\n"
                              "\n"
                              "操作日志:\n"
                              "- [10:00:00] INFO 查询 2 个路径的占用进程...\n"
                              "- [10:00:01] WARN x");
        // Without removed paths their section is left out altogether, heading included, while the
        // empty process list and the empty log each keep their heading and say in a sentence why
        // nothing is below it.
        QTest::newRow("targets only") << QStringList{QStringLiteral("C:/a.txt")} << QStringList() << false << QString()
                                      << QStringLiteral(
                                             "KelvoRanth 文件解锁报告\n"
                                             "生成时间: 2026-01-02 03:04:05\n"
                                             "目标路径: 1 个\n"
                                             "- C:/a.txt\n"
                                             "\n"
                                             "占用进程: 0 个, 已勾选: 0 个\n"
                                             "- 占用进程列表为空: 当前未发现占用进程, 或本次未对目标路径执行查询\n"
                                             "\n"
                                             "操作日志:\n"
                                             "- 当前页未产生操作日志,拖入文件、查询占用或执行解锁后会追加记录");
    }
    void report()
    {
        QFETCH(QStringList, targets);
        QFETCH(QStringList, removed);
        QFETCH(bool, withRows);
        QFETCH(QString, log);
        QFETCH(QString, expected);
        unlockertexts::ReportInput input;
        input.targets = targets;
        input.removedPaths = removed;
        // When a row asks for no processes, both lists keep their empty defaults, which is where
        // the report's "0 个, 已勾选: 0 个" comes from.
        if (withRows) {
            input.rows = threeProcesses();
            input.checkedPids = {100, 300};
        }
        input.logText = log;
        // The time is handed in and not taken from the clock, so the report can be compared as a
        // whole. The single digits also check the padding: 3, 4, 5 must read 03:04:05.
        input.generated = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        QCOMPARE(unlockertexts::report(input), expected);
    }

    // Markup in a message (a file named so) is shown as the characters it is.
    void logEntryShowsMarkupAsText()
    {
        QTextDocument document;
        // The entry goes through a real HTML parser and is compared as plain text. The "&amp;" in
        // the name tests the ampersand itself: left unescaped, it would come back as a bare "&"
        // and name another file.
        document.setHtml(unlockertexts::logEntryHtml(QStringLiteral("12:00:00"), 2,
                                                     QStringLiteral("已标记: C:/<b>bold</b>&amp;.txt")));
        QCOMPARE(document.toPlainText(), QStringLiteral("[12:00:00] ERROR 已标记: C:/<b>bold</b>&amp;.txt"));
        QVERIFY(
            unlockertexts::logEntryHtml(QStringLiteral("t"), 1, QStringLiteral("m")).contains(QLatin1String("WARN")));
        // A level outside the known ones, here 7, falls back to INFO.
        QVERIFY(
            unlockertexts::logEntryHtml(QStringLiteral("t"), 7, QStringLiteral("m")).contains(QLatin1String("INFO")));
    }

    void chipLabels_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("label");
        QTest::newRow("file") << QStringLiteral("C:/dir/a.txt") << QStringLiteral("a.txt");
        // Nothing follows the last slash of a drive root, so the label is the whole path and not
        // an empty string.
        QTest::newRow("drive root") << QStringLiteral("C:/") << QStringLiteral("C:/");
        QTest::newRow("bidi") << QStringLiteral("C:/x\u202Etxt.exe") << QStringLiteral("x<U+202E>txt.exe");
    }
    void chipLabels()
    {
        QFETCH(QString, path);
        QFETCH(QString, label);
        QCOMPARE(unlockertexts::chipLabel(path), label);
    }

    // A chip's text fits its width and keeps what tells it from the other chips.
    void chipTexts_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("kept"); // what each text shows, in label order
        // These names differ only at %1, between a long shared beginning and a long shared end.
        // Cutting off the end would leave the same text for all of them.
        const QString shared = QStringLiteral("quarterly-financial-statement-%1-region-final-reviewed.xlsx");
        QTest::newRow("short names, whole") << QStringList{"a.txt", "b.txt"} << 220 << QStringList{"a.txt", "b.txt"};
        QTest::newRow("shared beginning and end")
            << QStringList{shared.arg("north"), shared.arg("south"), shared.arg("central")} << 220
            << QStringList{"north", "south", "central"};
        // At 90 pixels there is no room for the whole region, so only its first two letters are
        // required; they are enough to tell the two apart.
        QTest::newRow("very narrow") << QStringList{shared.arg("north"), shared.arg("south")} << 90
                                     << QStringList{"no", "so"};
        // The shared beginning runs through the first digit, so the names part at "版" against "2".
        // The digit before that point must still be shown: "1版.docx" and "12版.docx", where the
        // bare difference would read as version 2.
        QTest::newRow("differ at the end") << QStringList{"2026年第四季度财务报告-最终版-修订稿-第1版.docx",
                                                          "2026年第四季度财务报告-最终版-修订稿-第12版.docx"}
                                           << 160 << QStringList{"1版.docx", "12版.docx"};
        QTest::newRow("differ at the start")
            << QStringList{"alpha-" + shared.arg("same"), "omega-" + shared.arg("same")} << 160
            << QStringList{"alpha", "omega"};
        QTest::newRow("nothing shared") << QStringList{shared.arg("north"), "other-document-with-a-long-name.pdf"}
                                        << 160 << QStringList{"quar", "other"};
    }

    void chipTexts()
    {
        QFETCH(QStringList, labels);
        QFETCH(int, width);
        QFETCH(QStringList, kept);
        QFont font;
        // A size in pixels, because one in points would change the text's width with the screen's
        // resolution and with it which labels fit.
        font.setPixelSize(12);
        const QFontMetrics metrics(font);
        QSet<QString> shown;
        for (int i = 0; i < labels.size(); ++i) {
            const QString text = unlockertexts::chipText(labels.at(i), labels, metrics, width);
            QVERIFY2(metrics.horizontalAdvance(text) <= width, qPrintable(text));
            QVERIFY2(text.contains(kept.at(i)), qPrintable(text + QStringLiteral(" lacks ") + kept.at(i)));
            // Whether a label fits depends on the font found on the machine, so the expectation is
            // measured, not fixed: what fits must be shown unchanged, and what does not must carry
            // the ellipsis U+2026.
            if (metrics.horizontalAdvance(labels.at(i)) <= width)
                QCOMPARE(text, labels.at(i));
            else
                QVERIFY(text.contains(QChar(0x2026)));
            shown.insert(text);
        }
        // Equal texts would fall together in the set, so the sizes match only if no two chips read
        // the same.
        QCOMPARE(shown.size(), labels.size());
    }

    void killQuestionNamesEveryProcess()
    {
        const unlockertexts::Question question = unlockertexts::killQuestion(threeProcesses());
        QVERIFY(question.text.startsWith(QStringLiteral("将立即终止 3 个进程,未保存的数据将丢失。")));
        // The box shows plain text: no mark-up emphasis that would show as asterisks.
        QVERIFY(!question.text.contains(QLatin1Char('*')));
        QVERIFY(question.text.contains(
            QStringLiteral("• \u2068Editor\u2069 (PID 100) · \u2068C:\\Apps\\editor.exe\u2069")));
        QVERIFY(question.text.contains(QStringLiteral("• (未命名) (PID 200) · 路径不可访问")));
        QVERIFY(question.text.contains(QStringLiteral("(PID 300) · 服务 \u2068Spooler\u2069")));
        QVERIFY(question.text.endsWith(QStringLiteral("是否继续?")));
        QVERIFY(question.details.isEmpty());

        QList<ProcessInfo> many;
        // Twelve processes take the list past its limit. The text names the first 8 and counts the
        // other 12 - 8 = 4, so the cut lies between PID 8 and PID 9.
        for (quint32 pid = 1; pid <= 12; ++pid)
            many << process(pid, QStringLiteral("p%1").arg(pid), QString());
        const unlockertexts::Question long_ = unlockertexts::killQuestion(many);
        QVERIFY(long_.text.contains(QStringLiteral("(PID 8)")));
        QVERIFY(!long_.text.contains(QStringLiteral("(PID 9)")));
        QVERIFY(long_.text.contains(QStringLiteral("… 另有 4 项,见详细信息")));
        // The details hold all twelve, not just the four left out: eleven line breaks between
        // twelve lines, with none after the last.
        QCOMPARE(long_.details.count(QLatin1Char('\n')), 11);
        QVERIFY(long_.details.contains(QStringLiteral("(PID 12)")));
    }

    void otherQuestionsNameTheProcesses()
    {
        const QList<ProcessInfo> all = threeProcesses();
        const unlockertexts::Question services = unlockertexts::serviceCloseQuestion({all.at(2)});
        QVERIFY(services.text.startsWith(QStringLiteral("已勾选的占用进程中有 1 个属于 Windows 服务")));
        QVERIFY(services.text.contains(QStringLiteral("(PID 300) · 服务 \u2068Spooler\u2069")));
        // One process is ticked, yet the close reaches all three, so the question must name the
        // unticked ones too before the user agrees.
        const unlockertexts::Question every = unlockertexts::closeAllQuestion(all, 1);
        QVERIFY(every.text.startsWith(
            QStringLiteral("系统无法只关闭已勾选的 1 个进程,只能请求全部 3 个占用进程保存并退出")));
        for (const char *pid : {"(PID 100)", "(PID 200)", "(PID 300)"})
            QVERIFY(every.text.contains(QLatin1String(pid)));
    }

    void protectedFolders_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("hit");
        // Written with another case and other separators than the folder in the list, and still a
        // hit.
        QTest::newRow("inside windows") << QStringLiteral("c:/windows/System32/drivers/x.sys") << true;
        QTest::newRow("windows itself") << QStringLiteral("C:\\Windows\\") << true;
        // A target that contains a protected folder counts as well, since deleting it would take
        // that folder along.
        QTest::newRow("holds windows") << QStringLiteral("C:/") << true;
        QTest::newRow("program files") << QStringLiteral("C:/Program Files/App/app.exe") << true;
        // The comparison goes by whole folder names: as bare text "C:/WindowsOld" begins with
        // "C:/Windows", but it is another folder.
        QTest::newRow("similar name") << QStringLiteral("C:/WindowsOld/a.txt") << false;
        QTest::newRow("user file") << QStringLiteral("C:/Users/me/a.txt") << false;
    }
    void protectedFolders()
    {
        QFETCH(QString, target);
        QFETCH(bool, hit);
        const QStringList folders{QStringLiteral("C:\\Windows"), QStringLiteral("C:\\Program Files")};
        // Hits are counted per target, not per folder: "C:/" contains both protected folders and
        // still gives 1.
        QCOMPARE(unlockertexts::protectedHits({target}, folders).size(), hit ? 1 : 0);
        // The second target lies outside both folders, so the question speaks of 2 files while its
        // warning counts 1 path. Its flag marks a folder, which adds the note that everything
        // inside goes too.
        const unlockertexts::Question question =
            unlockertexts::deleteQuestion({{target, false}, {QStringLiteral("C:/Users/me/dir"), true}}, folders);
        QVERIFY(question.text.startsWith(QStringLiteral("将删除 2 个文件,操作不可撤销: ")));
        QVERIFY(!question.text.contains(QLatin1Char('*')));
        // As the system writes a path, whichever separators it was handed over with.
        const QString shown = QString(target).replace(QLatin1Char('/'), QLatin1Char('\\'));
        QVERIFY2(question.text.contains(QStringLiteral("• “\u2068") + shown + QStringLiteral("\u2069”")),
                 qPrintable(question.text));
        QVERIFY(question.text.contains(QStringLiteral("• “\u2068C:\\Users\\me\\dir\u2069” (文件夹,连同其中全部内容)")));
        // Compared with `hit` and not just looked for, so the warning must also be absent where no
        // system folder is touched.
        QCOMPARE(question.text.contains(QStringLiteral("⚠ 其中 1 个路径位于 Windows 系统文件夹或程序文件夹")), hit);
    }

    // The warning judges where each path is acted on: a subst drive, a short name and an
    // administrative share that reach the system's folders get it, a link-free name of its own
    // that reaches elsewhere does not; the question shows both names.
    void protectedFoldersJudgeWhereThePathIsActedOn_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("actedOn");
        QTest::addColumn<bool>("hit");
        QTest::newRow("subst drive") << QStringLiteral("S:/x") << QStringLiteral("C:/Windows/Temp/x") << true;
        QTest::newRow("short name") << QStringLiteral("C:/PROGRA~1/App/app.exe")
                                    << QStringLiteral("C:/Program Files/App/app.exe") << true;
        QTest::newRow("administrative share")
            << QStringLiteral("//localhost/C$/Windows/x.sys") << QStringLiteral("C:/Windows/x.sys") << true;
        // The reverse of the rows above: the name given lies in a protected folder, the place it
        // reaches does not. A warning judged by the given name would wrongly appear here.
        QTest::newRow("a system-looking name elsewhere")
            << QStringLiteral("C:/Windows/x") << QStringLiteral("D:/Windows/x") << false;
    }
    void protectedFoldersJudgeWhereThePathIsActedOn()
    {
        QFETCH(QString, given);
        QFETCH(QString, actedOn);
        QFETCH(bool, hit);
        const QStringList folders{QStringLiteral("C:\\Windows"), QStringLiteral("C:\\Program Files")};
        unlockertexts::DeleteTarget target{given, false};
        target.actedOn = actedOn;
        const unlockertexts::Question question = unlockertexts::deleteQuestion({target}, folders);
        // A drive's path as the system writes it; a share's with this system's separators.
        const auto shown = [](const QString &path) {
            // A path beginning with "//" goes through toNativeSeparators, which leaves its slashes
            // alone on a system that uses them; a drive's path gets backslashes on every system.
            return QStringLiteral("“\u2068") +
                   (path.startsWith(QLatin1String("//")) ? QDir::toNativeSeparators(path)
                                                         : QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'))) +
                   QStringLiteral("\u2069”");
        };
        QVERIFY2(question.text.contains(QStringLiteral("• ") + shown(given) + QStringLiteral(" → ") + shown(actedOn)),
                 qPrintable(question.text));
        QCOMPARE(question.text.contains(QStringLiteral("⚠ 其中 1 个路径位于 Windows 系统文件夹或程序文件夹")), hit);
    }

    // The question says when the targets go, as the latest listing of their holders tells it:
    // nothing held, now; one file held, at the restart; otherwise which go when.
    void deleteQuestionSaysWhenEachGoes_data()
    {
        QTest::addColumn<int>("targets");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("holders");
        QTest::addColumn<int>("unasked");
        QTest::addColumn<QString>("opening");
        // The wording for when no single time can be promised; %1 is the number of targets.
        const QString mixed =
            QStringLiteral("将删除 %1 个文件,操作不可撤销: 没有程序占用的立即删除, 被占用的在系统下次重启时删除。");
        QTest::newRow("one free file") << 1 << false << 0 << 0
                                       << QStringLiteral("没有程序占用, 将立即删除 1 个文件,操作不可撤销 "
                                                         "(届时被占用的, 在系统下次重启时删除)。");
        QTest::newRow("two free files") << 2 << false << 0 << 0
                                        << QStringLiteral("没有程序占用, 将立即删除 2 个文件,操作不可撤销 "
                                                          "(届时被占用的, 在系统下次重启时删除)。");
        QTest::newRow("one held file") << 1 << false << 2 << 0
                                       << QStringLiteral("将在系统下次重启时删除 1 个文件,操作不可撤销。");
        // A single target, but a folder: one holder may keep one file in it while the rest is
        // free, so neither "now" nor "at the restart" would be true of the whole.
        QTest::newRow("a folder holding a held file") << 1 << true << 1 << 0 << mixed.arg(1);
        QTest::newRow("two files, one held") << 2 << false << 1 << 0 << mixed.arg(2);
        // No holder was found, yet one file could not be asked about, so the question must not
        // claim that nothing holds it.
        QTest::newRow("a file that could not be asked about") << 1 << false << 0 << 1 << mixed.arg(1);
        // A holder count of -1 stands for holders that were not listed, which must not be read as
        // the 0 of a free file.
        QTest::newRow("holders not listed") << 1 << false << -1 << 0 << mixed.arg(1);
    }
    void deleteQuestionSaysWhenEachGoes()
    {
        QFETCH(int, targets);
        QFETCH(bool, folder);
        QFETCH(int, holders);
        QFETCH(int, unasked);
        QFETCH(QString, opening);
        QList<unlockertexts::DeleteTarget> entries;
        for (int i = 0; i < targets; ++i)
            entries.append({QStringLiteral("C:/Users/me/f%1").arg(i), folder});
        // The list of protected folders is empty, so no system-folder warning can appear. The
        // check below wants the first path right after the opening and one blank line.
        const unlockertexts::Question question = unlockertexts::deleteQuestion(entries, {}, {holders, unasked});
        QVERIFY2(question.text.startsWith(opening + QStringLiteral("\n\n• “\u2068C:\\Users\\me\\f0\u2069”")),
                 qPrintable(question.text));
    }

    void holdersChanged_data()
    {
        QTest::addColumn<QList<ProcessInfo>>("now");
        QTest::addColumn<bool>("changed");
        const ProcessInfo a = process(1, QStringLiteral("a"), QString(), false, QString(), 11);
        const ProcessInfo b = process(2, QStringLiteral("b"), QString(), false, QString(), 22);
        // Only who holds the files matters, not the order in which a listing returns them.
        QTest::newRow("same, other order") << QList<ProcessInfo>{b, a} << false;
        QTest::newRow("one gone") << QList<ProcessInfo>{a} << true;
        QTest::newRow("one more") << QList<ProcessInfo>{a, b, process(3, QString(), QString())} << true;
        ProcessInfo reused = b;
        // Same PID and name, but started at 23 and not 22: the confirmed process has ended and its
        // number went to another one. Comparing PIDs alone would let an action strike a process
        // the user never confirmed.
        reused.startTime = 23;
        QTest::newRow("pid reused") << QList<ProcessInfo>{a, reused} << true;
    }
    void holdersChanged()
    {
        QFETCH(QList<ProcessInfo>, now);
        QFETCH(bool, changed);
        // The list as it stood when the question was asked. It must stay equal to `a` and `b` in
        // the data slot, start times 11 and 22 included, or the "same, other order" row would
        // report a change.
        const QList<ProcessInfo> shown{process(1, QStringLiteral("a"), QString(), false, QString(), 11),
                                       process(2, QStringLiteral("b"), QString(), false, QString(), 22)};
        QCOMPARE(unlockertexts::holdersChanged(shown, now), changed);
    }
};

// Supplies main() with the application object that the table view and the font metrics need. The
// .moc include after it is required because the class with Q_OBJECT is defined in a source file,
// not in a header.
QTEST_MAIN(TestUnlockerModel)
#include "tst_unlockermodel.moc"
