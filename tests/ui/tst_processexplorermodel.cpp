// The process table's model and filter without a page: every column's text, tooltip, colour
// and sort value, the icon cache, the in-place refresh, the text and signature filters and
// sorting by every column in both directions.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBrush>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <windows.h>
#include <wintrust.h>

#include "appcore/settingsservice.h"
#include "inventory/signatureservice.h"
#include "processsnapshots.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/processes/processexplorermodel.h"
#include "ui/panels/processes/processfilterproxy.h"
#include "ui/panels/processes/processtexts.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;
namespace standin = krtest::standin;
using Column = ProcessExplorerModel::Column;

namespace {

// Feeds crafted process rows to a ProcessExplorerModel and compares what it answers for each
// column and role, with no page and no real process listing. Filter and sort tests put a
// ProcessFilterProxy on top and map its rows back to the model to read the PIDs in shown order.
// Signature tests first fill the shared SignatureService, from which the model then takes its
// states, so that cache is emptied before each test. The last group checks the plain text and
// decision functions of the process page, which need no model.
QString colourOf(const QVariant &brush)
{
    return brush.isValid() ? brush.value<QBrush>().color().name(QColor::HexRgb).toUpper() : QString();
}

// colourOf returns upper-case #RRGGBB and this leaves the case as it is, so the theme's colour
// strings have to be written in upper case for the comparisons to hold.
QString hex(const char *colour)
{
    return QString::fromLatin1(colour);
}

// Creates or overwrites a file in the temporary folder and returns its path, or an empty string if
// it cannot be opened. The file is closed on return, so its content is on disk before a caller
// uses it.
QString writeFile(const QString &name, const QByteArray &content)
{
    const QString path = QDir::tempPath() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(content);
    return path;
}

// Typed as quint64 so that sizes built from it are computed in 64 bits; 5 * 1024 * 1024 * MiB
// would overflow an int.
constexpr quint64 MiB = 1048576;

} // namespace

class TestProcessExplorerModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }
    // The service is one object for the whole program. Without this, a verdict stored by one data
    // row could show up in the next test that uses the same path.
    void init() { Singleton<SignatureService>::instance().clearCache(); }

    void headers()
    {
        ProcessExplorerModel model;
        const QStringList expected{"进程名", "PID", "CPU%", "内存", "提交内存", "签名", "可执行路径"};
        QCOMPARE(model.columnCount(), 7);
        for (int section = 0; section < 7; ++section)
            QCOMPARE(model.headerData(section, Qt::Horizontal).toString(), expected.at(section));
        // A section outside 0 to 6, a vertical header or another role yields an invalid QVariant,
        // not an empty string.
        QVERIFY(!model.headerData(7, Qt::Horizontal).isValid());
        QVERIFY(!model.headerData(-1, Qt::Horizontal).isValid());
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
        QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }

    // Each row gives the raw values of one process and the texts, tip and colour they must
    // produce. The limits of the number formats and of the CPU colours are what the rows are
    // chosen for.
    void cells_data()
    {
        QTest::addColumn<double>("cpu");
        QTest::addColumn<quint64>("workingSet");
        QTest::addColumn<quint64>("privateBytes");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("cpuText");
        QTest::addColumn<bool>("cpuTip");
        QTest::addColumn<QString>("cpuColour"); // "", "warning" or "danger"
        QTest::addColumn<QString>("memoryText");
        QTest::addColumn<QString>("commitText");
        QTest::addColumn<QString>("pathText");
        QTest::addColumn<QString>("pathTip");

        const QString app = QStringLiteral("C:/Program Files/App/app.exe");
        // The path column shows the system's separators.
        const QString shown = QStringLiteral("C:\\Program Files\\App\\app.exe");
        const QString noPathTip = QStringLiteral("受保护进程 / 无权限读取可执行路径");
        // A CPU value of -1 means there is no sample yet: the cell shows a dash and a tip explains
        // it. A size of exactly 0 shows a dash too.
        QTest::newRow("no cpu sample, zero sizes") << -1.0 << quint64(0) << quint64(0) << app << "—" << true << ""
                                                   << "—"
                                                   << "—" << shown << shown;
        // 1572864 / 1048576 is 1.5. A single byte rounds to 0.0 MB but is not shown as a dash,
        // which is kept for a true 0; likewise a CPU value of 0.0 is a real sample.
        QTest::newRow("idle") << 0.0 << quint64(1572864) << quint64(1) << app << "0.0%" << false << ""
                              << "1.5 MB"
                              << "0.0 MB" << shown << shown;
        // The number of decimals is chosen before rounding. One byte below 100 MiB still gets one
        // decimal and rounds to "100.0 MB", while exactly 100 MiB is written without decimals. At
        // 9.9 the CPU value has no colour yet.
        QTest::newRow("just below warning") << 9.9 << 100 * MiB - 1 << 100 * MiB << app << "9.9%" << false << ""
                                            << "100.0 MB"
                                            << "100 MB" << shown << shown;
        // The lower limits belong to their level: 10.0 is already a warning and 30.0 already
        // danger.
        QTest::newRow("warning from 10") << 10.0 << quint64(0) << quint64(0) << app << "10.0%" << false << "warning"
                                         << "—"
                                         << "—" << shown << shown;
        QTest::newRow("danger from 30") << 30.0 << quint64(0) << quint64(0) << app << "30.0%" << false << "danger"
                                        << "—"
                                        << "—" << shown << shown;
        // Sizes in the table never change to GB. The largest 64-bit value divided by 1048576 is
        // just below 17592186044416 and rounds up to it, so this row also catches a signed
        // conversion, which would turn it negative.
        QTest::newRow("huge sizes stay in MB")
            << 100.0 << 5 * 1024 * 1024 * MiB << quint64(0xFFFFFFFFFFFFFFFFull) << app << "100.0%" << false << "danger"
            << "5242880 MB"
            << "17592186044416 MB" << shown << shown;
        // Without a path the cell shows a dash, and the tip gives the reason instead of repeating
        // an empty path. 1.26 also shows the rounding to one decimal.
        QTest::newRow("empty path") << 1.26 << quint64(0) << quint64(0) << ""
                                    << "1.3%" << false << ""
                                    << "—"
                                    << "—"
                                    << "—" << noPathTip;
    }

    void cells()
    {
        QFETCH(double, cpu);
        QFETCH(quint64, workingSet);
        QFETCH(quint64, privateBytes);
        QFETCH(QString, path);
        ProcessExplorerModel model;
        model.setProcesses({krtest::processRow(4242, QStringLiteral("app.exe"), path, cpu, workingSet, privateBytes)});
        // Reads a cell of the only row, by default its displayed text.
        const auto cell = [&model](int column, int role = Qt::DisplayRole) {
            return model.data(model.index(0, column), role);
        };

        QCOMPARE(cell(Column::Name).toString(), QStringLiteral("app.exe"));
        QCOMPARE(cell(Column::Pid).toString(), QStringLiteral("4242"));
        QTEST(cell(Column::Cpu).toString(), "cpuText");
        QFETCH(bool, cpuTip);
        // The tip appears only while there is no sample; a measured value, 0.0 included, has an
        // empty one.
        QCOMPARE(cell(Column::Cpu, Qt::ToolTipRole).toString(),
                 cpuTip ? QStringLiteral("采样建立中 / 受保护进程 — 采样刷新后更新") : QString());
        QFETCH(QString, cpuColour);
        // The data rows name a colour by word and the theme is asked here, so a changed palette
        // does not need new test data.
        const QString expectedColour = cpuColour == QLatin1String("danger")    ? hex(theme::danger())
                                       : cpuColour == QLatin1String("warning") ? hex(theme::warning())
                                                                               : QString();
        QCOMPARE(colourOf(cell(Column::Cpu, Qt::ForegroundRole)), expectedColour);
        QTEST(cell(Column::Memory).toString(), "memoryText");
        QTEST(cell(Column::Commit).toString(), "commitText");
        // Only the start of the tip is fixed; the explanation after it may be reworded freely.
        QVERIFY(cell(Column::Commit, Qt::ToolTipRole).toString().startsWith(QStringLiteral("提交内存(PrivateUsage)")));
        QTEST(cell(Column::Path).toString(), "pathText");
        QTEST(cell(Column::Path, Qt::ToolTipRole).toString(), "pathTip");

        // Only the CPU and signature columns are coloured; every column is left-aligned.
        for (const int column : {Column::Name, Column::Pid, Column::Memory, Column::Commit, Column::Path})
            QVERIFY(!cell(column, Qt::ForegroundRole).isValid());
        for (int column = 0; column < Column::ColumnCount; ++column)
            QCOMPARE(cell(column, Qt::TextAlignmentRole).toUInt(), unsigned(Qt::AlignLeft | Qt::AlignVCenter));

        // Raw sort values under both sort roles.
        for (const int role : {int(Qt::EditRole), ProcessExplorerModel::SortRole}) {
            QCOMPARE(cell(Column::Pid, role).toUInt(), 4242u);
            // The number itself is the sort value, so 9.9 sorts below 10.0, which the displayed
            // texts would not do. The -1 of a missing sample comes through unchanged and sorts
            // below a true 0.
            QCOMPARE(cell(Column::Cpu, role).toDouble(), cpu);
            QCOMPARE(cell(Column::Memory, role).toULongLong(), workingSet);
            QCOMPARE(cell(Column::Commit, role).toULongLong(), privateBytes);
            QCOMPARE(cell(Column::Name, role).toString(), QStringLiteral("app.exe"));
            // The path sorts by its case-folded original with forward slashes, not by the text
            // with backslashes that the cell shows.
            QCOMPARE(cell(Column::Path, role).toString(), path.toCaseFolded());
        }
        // Decoration for the name column alone.
        QVERIFY(cell(Column::Name, Qt::DecorationRole).isValid());
        QVERIFY(!cell(Column::Path, Qt::DecorationRole).isValid());
    }

    // A process's name and path come from other programs: a direction override or a line break
    // in them shows as a mark instead of turning the text around it, in the cells, the tool
    // tip and the detail pane.
    void hiddenCharactersShow()
    {
        // U+202E makes the text after it run from right to left, so this name would look as if it
        // ended in "exe.pdf" reversed into a document's name. The expected texts spell the
        // character out instead.
        const QString name = QStringLiteral("invoice\u202Efdp.exe");
        // The line break followed by "PID 4" imitates a further line of the tool tip. It must
        // appear as the single visible character U+240A, so that the path stays on one line.
        const QString path = QStringLiteral("C:/Users/me/invoice\u202Efdp.exe\nPID 4");
        ProcessExplorerModel model;
        model.setProcesses({krtest::processRow(18580, name, path)});
        QCOMPARE(model.data(model.index(0, Column::Name)).toString(), QStringLiteral("invoice<U+202E>fdp.exe"));
        // With the system's separators, as every page shows a path.
        const QString shownPath = QStringLiteral("C:\\Users\\me\\invoice<U+202E>fdp.exe\u240APID 4");
        QCOMPARE(model.data(model.index(0, Column::Path)).toString(), shownPath);
        QCOMPARE(model.data(model.index(0, Column::Path), Qt::ToolTipRole).toString(), shownPath);
        QCOMPARE(model.data(model.index(0, Column::Pid)).toString(), QStringLiteral("18580"));
        // The detail pane builds its texts apart from the model, so the same marks are checked
        // there again.
        const processpage::DetailTexts texts =
            processpage::detailTexts(krtest::processRow(18580, name, path), SignatureStatus::Unknown, QString());
        QCOMPARE(texts.title, QStringLiteral("invoice<U+202E>fdp.exe"));
        QCOMPARE(texts.path, shownPath);
    }

    void outOfRange()
    {
        ProcessExplorerModel model;
        model.setProcesses({krtest::processRow(7, QStringLiteral("a"), QString())});
        // at() answers a row outside the list with an empty snapshot, PID 0 and a CPU value of -1,
        // and does not read past the end. Callers cannot tell this from a real entry by any error.
        QCOMPARE(model.at(-1).pid, 0u);
        QCOMPARE(model.at(1).pid, 0u);
        QCOMPARE(model.at(1).cpuPercent, -1.0);
        QCOMPARE(model.at(0).pid, 7u);
        QVERIFY(!model.data(model.index(0, 7)).isValid());
        QVERIFY(!model.data(QModelIndex()).isValid());
        // A table model has no children, so counts asked below a valid index must be 0; views and
        // proxies rely on that.
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);
        QCOMPARE(model.columnCount(model.index(0, 0)), 0);
    }

    // The state numbers are 0 for not checked, 1 for valid, 2 for invalid, 3 for unsigned and 4
    // for unknown because there is no path. The filter and risk tests use the same numbers.
    void signatureStates_data()
    {
        QTest::addColumn<int>("verdict"); // WinVerifyTrust's answer for the file; 1 = leave unverified, 2 = no path
        QTest::addColumn<QString>("signer");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("colour");
        QTest::newRow("not checked") << 1 << "" << 0 << "—"
                                     << "未查询 — 点击「验证可见行签名」按钮触发"
                                     << "textSecondary";
        QTest::newRow("no path") << 2 << "" << 4 << "未知"
                                 << "无法查询 — 受保护进程 / 路径不可读"
                                 << "textSecondary";
        // Verdicts for the files as the stand-in's trust provider gives them.
        if (!standin::available())
            return;
        QTest::newRow("trusted with signer")
            << 0 << "Zentro Software (sample)" << 1 << "已签名 ✓"
            << "有效数字签名 + 证书链可信\n签名者: \u2068Zentro Software (sample)\u2069"
            << "success";
        QTest::newRow("expired")
            << int(CERT_E_EXPIRED) << "Old Signer (sample)" << 2 << "签名无效"
            << "签名存在但验证失败 — 可能过期 / 吊销 / 不可信 CA\n签名者: \u2068Old Signer (sample)\u2069"
            << "danger";
        QTest::newRow("unsigned") << int(TRUST_E_NOSIGNATURE) << "" << 3 << "未签名"
                                  << "文件无数字签名"
                                  << "warning";
    }

    void signatureStates()
    {
        QFETCH(int, verdict);
        QFETCH(QString, signer);
        QString path;
        if (verdict != 2) {
            // Each data row gets a file of its own, named after its tag with blanks turned into
            // dashes: "not checked" becomes sig-not-checked.exe. Verdicts are kept by path, so
            // sharing a file could mix them up.
            path = writeFile(
                QStringLiteral("sig-%1.exe").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')),
                QByteArray("MZ") + QTest::currentDataTag());
            QVERIFY(!path.isEmpty());
        }
        // The order matters: the file must exist, its verdict must be set, and then the service
        // must check it before the model is asked. An unsigned file is the one case that needs no
        // prepared verdict.
        if (verdict != 1 && verdict != 2) {
            if (verdict != int(TRUST_E_NOSIGNATURE))
                QVERIFY(standin::setSignature(path, verdict, signer));
            SignatureService &service = Singleton<SignatureService>::instance();
            // The model does not start a check on its own, as the "not checked" row shows, so the
            // result and the signer have to be fetched into the service first.
            service.verify(path);
            service.signerName(path);
        }
        ProcessExplorerModel model;
        model.setProcesses({krtest::processRow(9, QStringLiteral("x.exe"), path)});
        const QModelIndex cell = model.index(0, Column::Signature);
        QTEST(cell.data().toString(), "text");
        QTEST(cell.data(Qt::ToolTipRole).toString(), "tip");
        // The number of the state, not its text, is what the column sorts by, and both sort roles
        // return it.
        QTEST(cell.data(Qt::EditRole).toInt(), "state");
        QTEST(cell.data(ProcessExplorerModel::SortRole).toInt(), "state");
        QFETCH(QString, colour);
        // Not checked and unknown both fall through to the muted text colour.
        const QString expected = colour == QLatin1String("success")   ? hex(theme::success())
                                 : colour == QLatin1String("danger")  ? hex(theme::danger())
                                 : colour == QLatin1String("warning") ? hex(theme::warning())
                                                                      : hex(theme::textSecondary());
        QCOMPARE(colourOf(cell.data(Qt::ForegroundRole)), expected);
    }

    // QIcon copies share one cache key, while an icon loaded anew gets another. Equal keys
    // therefore prove that the second request was served from the cache.
    void iconCachePerPath()
    {
        const QString file = writeFile(QStringLiteral("icon.exe"), "MZ");
        ProcessExplorerModel model;
        const ProcessSnapshot a = krtest::processRow(1, QStringLiteral("a"), QString());
        const ProcessSnapshot b = krtest::processRow(2, QStringLiteral("b"), QString());
        const ProcessSnapshot c = krtest::processRow(3, QStringLiteral("c"), file);
        // A path that leads nowhere still has to yield an icon that can be drawn, and it is cached
        // like any other.
        const ProcessSnapshot missing = krtest::processRow(4, QStringLiteral("d"), QStringLiteral("/no/such/file.exe"));
        const QIcon first = model.iconForProcess(a);
        QVERIFY(!first.isNull());
        // Rows without a path share the one generic entry; a path keeps its own icon.
        QCOMPARE(model.iconForProcess(b).cacheKey(), first.cacheKey());
        const QIcon own = model.iconForProcess(c);
        QVERIFY(!own.isNull());
        QCOMPARE(model.iconForProcess(c).cacheKey(), own.cacheKey());
        QVERIFY(!model.iconForProcess(missing).isNull());
        QCOMPARE(model.iconForProcess(missing).cacheKey(), model.iconForProcess(missing).cacheKey());
        // The cache outlives a refresh.
        model.setProcesses({c});
        QCOMPARE(model.iconForProcess(c).cacheKey(), own.cacheKey());
    }

    void refreshInPlace()
    {
        ProcessExplorerModel model;
        // Checks the model's signals and indexes against Qt's rules on each change and reports a
        // breach as a test failure, in addition to the explicit checks below.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setProcesses({krtest::processRow(1, "a", "/a"), krtest::processRow(2, "b", "/b"),
                            krtest::processRow(3, "c", "/c"), krtest::processRow(4, "d", "/d")});
        QCOMPARE(model.rowCount(), 4);
        // Follows the process with PID 3, now in row 2, through the refresh. Views keep selection
        // and current row by such indexes, so it must stay valid.
        const QPersistentModelIndex third(model.index(2, 0));

        // The spies are attached after the first fill so that they count only what the refresh
        // does.
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // 2 exits, 4 now runs another program under its PID, 3 uses more memory, 5 is new.
        model.setProcesses({krtest::processRow(1, "a", "/a"), krtest::processRow(3, "c", "/c", 0, 100),
                            krtest::processRow(4, "other", "/o"), krtest::processRow(5, "e", "/e")});
        // No reset may happen, since it would drop selection and scroll position in any view on
        // the model.
        QCOMPARE(reset.size(), 0);
        // PID 2 is gone, and PID 4 with another name and path counts as a different process, so
        // its old row is removed as well. Each is its own removal.
        QCOMPARE(removed.size(), 2);
        QCOMPARE(changed.size(), 1);
        // The new program under PID 4 and the new PID 5 are added at the end together, which makes
        // one signal for two rows.
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(model.rowCount(), 4);
        QVERIFY(third.isValid());
        // Row 2 became row 1 when the row of PID 2 above it was removed.
        QCOMPARE(third.row(), 1);
        QCOMPARE(model.at(third.row()).workingSetBytes, quint64(100));
        QCOMPARE(model.at(2).name, QStringLiteral("other"));
        QCOMPARE(model.at(3).pid, 5u);

        // An unchanged listing reports nothing.
        removed.clear();
        inserted.clear();
        changed.clear();
        // The same four processes in another order: rows are matched by process and not by
        // position, so nothing is moved or reported.
        model.setProcesses({krtest::processRow(5, "e", "/e"), krtest::processRow(1, "a", "/a"),
                            krtest::processRow(3, "c", "/c", 0, 100), krtest::processRow(4, "other", "/o")});
        QCOMPARE(removed.size() + inserted.size() + changed.size(), 0);

        // An empty listing removes all rows, and clearAll() does the same for a model that has
        // been filled again.
        model.setProcesses({});
        QCOMPARE(model.rowCount(), 0);
        model.setProcesses({krtest::processRow(9, "z", "/z")});
        model.clearAll();
        QCOMPARE(model.rowCount(), 0);
    }

    void filters_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("wanted"); // -1: every state
        QTest::addColumn<QList<quint32>>("visible");
        QTest::newRow("everything") << "" << -1 << QList<quint32>{10, 20, 30, 40};
        QTest::newRow("name, any case") << "ALPHA" << -1 << QList<quint32>{10, 20};
        // PID 20 matches by its number and PID 40 by its memory text, 20.0 MB. The search looks at
        // the shown text of the columns, not only at names.
        QTest::newRow("digits match pids, sizes and paths") << "20" << -1 << QList<quint32>{20, 40};
        // The two rows without a path show this signature text, so a state can also be found by
        // typing it.
        QTest::newRow("signature text") << "未知" << -1 << QList<quint32>{10, 40};
        QTest::newRow("not checked only") << "" << 0 << QList<quint32>{20, 30};
        QTest::newRow("unknown only") << "" << 4 << QList<quint32>{10, 40};
        // Both conditions must hold: of the two names with "alpha", only PID 20 has a path and
        // thus the state "not checked".
        QTest::newRow("search and state") << "alpha" << 0 << QList<quint32>{20};
        QTest::newRow("state nobody has") << "" << 1 << QList<quint32>{};
    }

    void filters()
    {
        QFETCH(QString, search);
        QFETCH(int, wanted);
        ProcessExplorerModel model;
        ProcessFilterProxy proxy;
        proxy.setSourceModel(&model);
        // Watches the proxy here, since filtering makes it insert and remove rows of its own.
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setProcesses({
            krtest::processRow(10, "Alpha.exe", QString(), 1.0),
            krtest::processRow(20, "alpha-helper.exe", "/opt/a/helper.exe", 2.0),
            krtest::processRow(30, "beta.exe", "/opt/b/beta.exe", 3.0),
            krtest::processRow(40, "gamma.exe", QString(), 4.0, 20 * MiB),
        });
        proxy.setFilterFixedString(search);
        // These are plain fields and changing them tells the proxy nothing, so invalidate() has to
        // follow before the rows are read.
        proxy.signatureFilterActive = wanted >= 0;
        // For -1, meaning every state, this becomes 0, which has no effect while the filter is
        // inactive.
        proxy.wantedSignature = qMax(wanted, 0);
        proxy.invalidate();
        // Sorting by PID gives a fixed order to compare with, whatever order the filter leaves.
        proxy.sort(Column::Pid, Qt::AscendingOrder);
        QList<quint32> shown;
        for (int row = 0; row < proxy.rowCount(); ++row)
            shown << model.at(proxy.mapToSource(proxy.index(row, 0)).row()).pid;
        QTEST(shown, "visible");
    }

    void sorting_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QList<quint32>>("ascending");
        // Name and path sort by their case-folded text, not by enumeration order.
        QTest::newRow("name") << int(Column::Name) << QList<quint32>{10, 30, 40, 20};
        QTest::newRow("pid") << int(Column::Pid) << QList<quint32>{10, 20, 30, 40};
        // The values are -1, 0, 5 and 50, so the process without a sample comes before the idle
        // one.
        QTest::newRow("cpu, no sample lowest") << int(Column::Cpu) << QList<quint32>{10, 40, 30, 20};
        QTest::newRow("memory") << int(Column::Memory) << QList<quint32>{40, 10, 20, 30};
        QTest::newRow("commit") << int(Column::Commit) << QList<quint32>{30, 40, 20, 10};
        // The empty path comes first, then alpha2, Beta and celta. PID 40 is stored under "/X",
        // which a comparison by character code would put ahead of every "/x".
        QTest::newRow("path") << int(Column::Path) << QList<quint32>{10, 20, 30, 40};
    }

    // Sorts one set of four processes by each column. The names show the folding: Alpha, beta,
    // Delta, gamma, where a comparison by character code would place Delta before beta.
    void sorting()
    {
        QFETCH(int, column);
        QFETCH(QList<quint32>, ascending);
        ProcessExplorerModel model;
        ProcessFilterProxy proxy;
        proxy.setSourceModel(&model);
        // Enumeration order differs from every expected order.
        model.setProcesses({
            krtest::processRow(30, "beta.exe", "/x/Beta.exe", 5.0, 300 * MiB, 10 * MiB),
            krtest::processRow(10, "Alpha.exe", QString(), -1.0, 100 * MiB, 40 * MiB),
            krtest::processRow(40, "Delta.exe", "/X/celta.exe", 0.0, 50 * MiB, 20 * MiB),
            krtest::processRow(20, "gamma.exe", "/x/alpha2.exe", 50.0, 200 * MiB, 30 * MiB),
        });
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            proxy.sort(column, order);
            QList<quint32> shown;
            for (int row = 0; row < proxy.rowCount(); ++row)
                shown << model.at(proxy.mapToSource(proxy.index(row, 0)).row()).pid;
            QList<quint32> expected = ascending;
            // A plain reversal is the right expectation only because no two rows have equal values
            // in any tested column; new rows must keep it so.
            if (order == Qt::DescendingOrder)
                std::reverse(expected.begin(), expected.end());
            QCOMPARE(shown, expected);
        }
    }

    void sortingBySignatureState()
    {
        ProcessExplorerModel model;
        ProcessFilterProxy proxy;
        proxy.setSourceModel(&model);
        // PIDs 1 and 3 are equal in state, so their order is left open and only the place of PID 2
        // is checked: first when descending, last when ascending.
        model.setProcesses({krtest::processRow(1, "a", "/p/a"), krtest::processRow(2, "b", QString()),
                            krtest::processRow(3, "c", "/p/c")});
        proxy.sort(Column::Signature, Qt::DescendingOrder);
        // Unknown (4, no path) above not checked (0).
        QCOMPARE(model.at(proxy.mapToSource(proxy.index(0, 0)).row()).pid, 2u);
        proxy.sort(Column::Signature, Qt::AscendingOrder);
        QCOMPARE(model.at(proxy.mapToSource(proxy.index(2, 0)).row()).pid, 2u);
    }

    // The page's pure helpers.

    void totals_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Totals are signed, and 0 or less reads "0 MB", unlike the table cells, which show a dash
        // for 0.
        QTest::newRow("nothing") << qint64(0) << "0 MB";
        QTest::newRow("negative") << qint64(-5) << "0 MB";
        QTest::newRow("50 MiB") << qint64(50 * MiB) << "50.0 MB";
        QTest::newRow("512 MiB") << qint64(512 * MiB) << "512 MB";
        // The unit is chosen before rounding: one byte below 1 GiB stays in MB and rounds to 1024.
        // From 1 GiB on the text changes to GB with two decimals, so 1536 MiB becomes 1.50 GB.
        QTest::newRow("just below a GiB") << qint64(1024 * MiB - 1) << "1024 MB";
        QTest::newRow("1 GiB") << qint64(1024 * MiB) << "1.00 GB";
        QTest::newRow("1536 MiB") << qint64(1536 * MiB) << "1.50 GB";
    }
    void totals()
    {
        QFETCH(qint64, bytes);
        QTEST(processpage::totalText(bytes), "text");
    }

    void commitLine_data()
    {
        QTest::addColumn<quint64>("used");
        QTest::addColumn<quint64>("total");
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tone");
        const quint64 gib = 1024 * MiB;
        // A total of 0 means the limit is unknown: the line shows a dash in the neutral tone, and
        // no division by the total can be shown.
        QTest::newRow("no limit") << quint64(5) << quint64(0) << 0.0 << "已提交内存 —" << 0;
        // The text rounds 74.9 to 75%, but the tone follows the exact value and stays at 1; from
        // 75.0 it is 2 and from 90.0 it is 3. The percentage is passed in and not worked out from
        // the two sizes.
        QTest::newRow("74.9%") << 3 * gib << 4 * gib << 74.9 << "已提交内存  3.0 / 4.0 GB  (75%)" << 1;
        QTest::newRow("75%") << 3 * gib << 4 * gib << 75.0 << "已提交内存  3.0 / 4.0 GB  (75%)" << 2;
        QTest::newRow("90%") << 9 * gib << 10 * gib << 90.0 << "已提交内存  9.0 / 10.0 GB  (90%)" << 3;
    }
    void commitLine()
    {
        QFETCH(quint64, used);
        QFETCH(quint64, total);
        QFETCH(double, percent);
        const processpage::CommitLine line = processpage::commitLine(used, total, percent);
        QTEST(line.text, "text");
        QTEST(static_cast<int>(line.tone), "tone");
    }

    // Paths are compared whole, after separators, case and dot segments are evened out:
    // "C:/Windows/System32/../explorer.exe" counts as C:/Windows/explorer.exe. The file name alone
    // is not enough, nor is a matching beginning.
    void systemShell_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("shell");
        QTest::newRow("the shell") << "C:/Windows/explorer.exe" << true;
        QTest::newRow("backslashes, other case") << "c:\\WINDOWS\\Explorer.EXE" << true;
        QTest::newRow("dot segments") << "C:/Windows/System32/../explorer.exe" << true;
        QTest::newRow("elsewhere") << "C:/Users/me/Downloads/explorer.exe" << false;
        QTest::newRow("longer name") << "C:/Windows/explorer.exe.bak" << false;
        QTest::newRow("no path") << "" << false;
    }
    void systemShell()
    {
        QFETCH(QString, path);
        QTEST(processpage::isSystemShell(path, QStringLiteral("C:/Windows/explorer.exe")), "shell");
        // If the shell's own path is unknown, nothing counts as the shell, not even a process
        // whose path is empty as well.
        QVERIFY(!processpage::isSystemShell(path, QString()));
    }

    // Either reason is enough by itself: a temporary or per-user folder counts even with a valid
    // signature, and a missing or bad signature counts in any folder. A state of 0 or 4 alone does
    // not.
    void risk_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("risky");
        QTest::newRow("signed program") << "C:/Program Files/App/app.exe" << 1 << false;
        QTest::newRow("signed, per-user folder") << "C:/Users/me/AppData/Local/app.exe" << 1 << true;
        QTest::newRow("temporary folder, any case") << "C:/Windows/TEMP/x.exe" << 0 << true;
        QTest::newRow("unsigned anywhere") << "C:/Program Files/App/app.exe" << 3 << true;
        QTest::newRow("bad signature") << "C:/Program Files/App/app.exe" << 2 << true;
        QTest::newRow("not checked, program folder") << "C:/Program Files/App/app.exe" << 0 << false;
        QTest::newRow("no path") << "" << 4 << false;
    }
    void risk()
    {
        QFETCH(QString, path);
        QFETCH(int, state);
        QTEST(processpage::looksRisky(krtest::processRow(1, QStringLiteral("x"), path),
                                      static_cast<SignatureStatus>(state)),
              "risky");
    }

    void searchAndRefusals()
    {
        // The ampersand must arrive as %26, or the rest of the name would be read as another
        // parameter. The blank becomes %20 and the Chinese characters their UTF-8 bytes.
        const QUrl url = processpage::searchUrl(QStringLiteral("我的 app&x.exe"));
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.path(), QStringLiteral("/search"));
        QVERIFY(url.toString(QUrl::FullyEncoded).endsWith(QStringLiteral("?q=%E6%88%91%E7%9A%84%20app%26x.exe")));
        // Here PID 0 is refused with the same text as PID 4, whereas the port page has a separate
        // text for it.
        QCOMPARE(processpage::killRefusal(0, 77), QStringLiteral("不能结束系统关键进程"));
        QCOMPARE(processpage::killRefusal(4, 77), QStringLiteral("不能结束系统关键进程"));
        QCOMPARE(processpage::killRefusal(77, 77), QStringLiteral("不能结束 KelvoRanth 自身进程"));
        // An empty answer means the process may be ended.
        QCOMPARE(processpage::killRefusal(78, 77), QString());
    }
};

// Creates the QApplication that the icons and the theme's brushes are used under, then runs each
// test slot once for each of its data rows.
QTEST_MAIN(TestProcessExplorerModel)
#include "tst_processexplorermodel.moc"
