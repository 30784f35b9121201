// The installed-software table without a page: the advice rule, every column's text, tool tip,
// colour and sort value, the review column by state, review updates by id, the advice and
// system filters, sorting every column, and the page's pure texts (sizes, lines, consent,
// reports, the AI review's request and reply reading).
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBrush>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include "appcore/settingsservice.h"
#include "base/untrustedtext.h"
#include "ui/panels/uninstaller/uninstallfilterproxy.h"
#include "ui/panels/uninstaller/uninstallmodel.h"
#include "ui/panels/uninstaller/uninstalltexts.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;
using Column = UninstallModel::Column;

namespace {

QString colourOf(const QVariant &brush)
{
    return brush.isValid() ? brush.value<QBrush>().color().name(QColor::HexRgb).toUpper() : QString();
}

QString hex(const char *colour)
{
    return colour ? QString::fromLatin1(colour).toUpper() : QString();
}

UninstallEntry entry(const QString &name, const QString &key = QString(), qint64 kb = 0,
                     UninstallSource source = UninstallSource::LocalMachine)
{
    UninstallEntry e;
    e.source = source;
    e.keyName = key;
    e.displayName = name;
    e.displayVersion = QStringLiteral("1.0");
    e.publisher = QStringLiteral("Acme");
    e.installLocation = QStringLiteral("C:\\Program Files\\") + name;
    e.uninstallString = QStringLiteral("\"C:\\Program Files\\%1\\uninstall.exe\"").arg(name);
    e.estimatedSizeKB = kb;
    return e;
}

QStringList column(const QAbstractItemModel &model, int col)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, col).data().toString();
    return texts;
}

const QString kPrompt = QStringLiteral(
    "你是 Windows 软件管理专家。用户给你一组「已安装软件」, 逐个判断是否建议卸载。只输出 JSON 数组, 不要任何额外文字或 "
    "markdown 围栏。每个元素: "
    "{\"id\":\"原样回传\",\"verdict\":\"可卸|谨慎|勿动\",\"reason\":\"≤30字中文理由\"}。判断依据: "
    "这是什么软件、是否常用/捆绑/广告/冗余、卸载是否安全、是否系统或运行库依赖(勿动)。");

} // namespace

class TestUninstallModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }

    void adviceRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("publisher");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("label");
        const int machine = 0;
        const int user = 2;
        const QString cmd = QStringLiteral("\"C:\\x\\u.exe\"");
        QTest::newRow("microsoft publisher wins") << "Foo"
                                                  << "Microsoft Corporation"
                                                  << "" << cmd << user << "不建议";
        QTest::newRow("windows in name") << "Windows SDK"
                                         << "X"
                                         << "" << cmd << machine << "不建议";
        QTest::newRow("driver in name") << "Print DRIVER"
                                        << "X"
                                        << "" << cmd << machine << "不建议";
        QTest::newRow("runtime in name") << "Java Runtime"
                                         << "X"
                                         << "" << cmd << machine << "不建议";
        QTest::newRow("redistributable in name") << "VC Redistributable"
                                                 << "X"
                                                 << "" << cmd << machine << "不建议";
        QTest::newRow("backslash windows folder") << "Foo"
                                                  << "X"
                                                  << "c:\\windows\\system32" << cmd << machine << "不建议";
        QTest::newRow("slash windows folder") << "Foo"
                                              << "X"
                                              << "d:/windows/x" << cmd << machine << "不建议";
        QTest::newRow("windowsapps is not windows")
            << "Foo"
            << "X"
            << "c:\\program files\\windowsapps\\foo" << cmd << machine << "谨慎";
        QTest::newRow("blank command before per-user") << "Foo"
                                                       << "X"
                                                       << ""
                                                       << " \t " << user << "谨慎";
        QTest::newRow("empty command") << "Foo"
                                       << "X"
                                       << ""
                                       << "" << user << "谨慎";
        QTest::newRow("per-user with command") << "Foo"
                                               << "X"
                                               << "" << cmd << user << "可卸载";
        QTest::newRow("old inside Bold Editor") << "Bold Editor"
                                                << "X"
                                                << "" << cmd << machine << "可卸载";
        QTest::newRow("Foo Editor") << "Foo Editor"
                                    << "X"
                                    << "" << cmd << machine << "谨慎";
        QTest::newRow("toolbar") << "Ask Toolbar"
                                 << "X"
                                 << "" << cmd << machine << "可卸载";
        QTest::newRow("updater") << "Foo Updater"
                                 << "X"
                                 << "" << cmd << machine << "可卸载";
        QTest::newRow("旧版本") << "Foo 旧版本"
                                << "X"
                                << "" << cmd << machine << "可卸载";
    }

    void adviceRule()
    {
        QFETCH(QString, name);
        QFETCH(QString, publisher);
        QFETCH(QString, location);
        QFETCH(QString, command);
        QFETCH(int, source);
        QFETCH(QString, label);
        UninstallEntry e;
        e.displayName = name;
        e.publisher = publisher;
        e.installLocation = location;
        e.uninstallString = command;
        e.source = static_cast<UninstallSource>(source);
        QCOMPARE(UninstallModel::aiAdviceFor(e), label);
        QCOMPARE(UninstallModel::isSystemComponent(e), label == QStringLiteral("不建议"));

        UninstallModel model;
        model.setEntries({e});
        const QModelIndex advice = model.index(0, Column::Advice);
        QCOMPARE(advice.data().toString(), label);
        const char *colour = label == QStringLiteral("可卸载")   ? theme::success()
                             : label == QStringLiteral("不建议") ? theme::danger()
                                                                 : theme::warning();
        QCOMPARE(colourOf(advice.data(Qt::ForegroundRole)), hex(colour));
        QVERIFY(advice.data(Qt::ToolTipRole).toString().startsWith(label + QStringLiteral(":")));
    }

    void sizeColumn_data()
    {
        QTest::addColumn<qint64>("kb");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        QTest::newRow("0") << qint64(0) << "—" << QString();
        QTest::newRow("1") << qint64(1) << "0.0 MB" << QString();
        QTest::newRow("102399") << qint64(102399) << "100.0 MB" << QString();
        QTest::newRow("102400") << qint64(102400) << "100 MB" << hex(theme::warning());
        QTest::newRow("1048575") << qint64(1048575) << "1024 MB" << hex(theme::warning());
        QTest::newRow("1048576") << qint64(1048576) << "1.00 GB" << hex(theme::danger());
    }

    void sizeColumn()
    {
        QFETCH(qint64, kb);
        UninstallModel model;
        model.setEntries({entry(QStringLiteral("A"), QStringLiteral("a"), kb)});
        const QModelIndex size = model.index(0, Column::Size);
        QTEST(size.data().toString(), "text");
        QTEST(colourOf(size.data(Qt::ForegroundRole)), "colour");
        QCOMPARE(size.data(UninstallModel::SortRole).value<qint64>(), kb);
        QCOMPARE(size.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    }

    void formatSizeFromKB_data()
    {
        QTest::addColumn<qint64>("kb");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 MB";
        QTest::newRow("-5") << qint64(-5) << "0 MB";
        QTest::newRow("512") << qint64(512) << "0.5 MB";
        QTest::newRow("100 MB less 1 KB") << qint64(102399) << "100.0 MB";
        QTest::newRow("100 MB") << qint64(102400) << "100 MB";
        QTest::newRow("1 GB less 1 KB") << qint64(1048575) << "1024 MB";
        QTest::newRow("1 GB") << qint64(1048576) << "1.00 GB";
        QTest::newRow("1.5 GB") << qint64(1572864) << "1.50 GB";
    }

    void formatSizeFromKB()
    {
        QFETCH(qint64, kb);
        QTEST(uninstallpage::formatSizeFromKB(kb), "text");
    }

    void otherColumns()
    {
        UninstallEntry bare;
        bare.displayName = QStringLiteral("Bare");
        bare.source = UninstallSource::CurrentUser;
        UninstallEntry full =
            entry(QStringLiteral("Full"), QStringLiteral("{K}"), 10, UninstallSource::LocalMachineWow64);
        full.installLocation = QStringLiteral("C:\\Apps\\Full ");
        UninstallModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setEntries({bare, full});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.columnCount(), 7);
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);
        QStringList headers;
        for (int section = 0; section < 7; ++section)
            headers << model.headerData(section, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"软件名称", "版本", "发布者", "大小", "建议", "AI 复核", "安装路径"}));
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());

        QCOMPARE(model.index(0, Column::Name).data(Qt::ToolTipRole).toString(), QStringLiteral("用户 · "));
        QCOMPARE(model.index(1, Column::Name).data(Qt::ToolTipRole).toString(), QStringLiteral("系统 32 · {K}"));
        QCOMPARE(model.index(0, Column::Version).data().toString(), QStringLiteral("—"));
        QCOMPARE(model.index(0, Column::Publisher).data().toString(), QStringLiteral("—"));
        QCOMPARE(model.index(0, Column::Location).data().toString(), QStringLiteral("—"));
        QCOMPARE(model.index(0, Column::Location).data(Qt::ToolTipRole).toString(), QString());
        QCOMPARE(model.index(1, Column::Location).data(Qt::ToolTipRole).toString(), QStringLiteral("C:\\Apps\\Full "));
        QVERIFY(!model.index(1, Column::Name).data(Qt::ForegroundRole).isValid());
        QVERIFY(!model.index(2, 0).data().isValid());
        QCOMPARE(model.at(5).displayName, QString());
        QCOMPARE(model.aiReviewAt(-1).state, int(AiReviewState::None));

        // Outside text never rewrites the table: control characters shown, markup in a tool
        // tip shown as written.
        UninstallEntry odd = entry(QStringLiteral("Evil\u202Etxt.exe\nx"), QStringLiteral("<b>bold</b>"));
        model.setEntries({odd});
        QCOMPARE(model.index(0, Column::Name).data().toString(), visibleMarks(odd.displayName));
        const QString tip = model.index(0, Column::Name).data(Qt::ToolTipRole).toString();
        QVERIFY(tip.contains(QStringLiteral("&lt;b&gt;bold&lt;/b&gt;")));
    }

    void reviewColumn_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("colour");
        QTest::newRow("none") << 0 << ""
                              << ""
                              << "—"
                              << "尚未复核 — 点「AI 复核」让 AI 给第二意见" << hex(theme::textMuted());
        QTest::newRow("pending") << 1 << ""
                                 << ""
                                 << "复核中…"
                                 << "AI 复核中…" << hex(theme::textSecondary());
        QTest::newRow("done 可卸") << 2 << "可卸"
                                   << "广告插件"
                                   << "✦ 可卸"
                                   << "AI 复核: 可卸 — 广告插件" << hex(theme::success());
        QTest::newRow("done 建议保留") << 2 << "建议保留"
                                       << ""
                                       << "✦ 建议保留"
                                       << "AI 复核: 建议保留" << hex(theme::danger());
        QTest::newRow("done 勿动") << 2 << "勿动"
                                   << "运行库"
                                   << "✦ 勿动"
                                   << "AI 复核: 勿动 — 运行库" << hex(theme::danger());
        QTest::newRow("done 谨慎") << 2 << "谨慎"
                                   << "x"
                                   << "✦ 谨慎"
                                   << "AI 复核: 谨慎 — x" << hex(theme::warning());
        QTest::newRow("failed") << 3 << ""
                                << "AI 未返回该项结论"
                                << "复核失败"
                                << "AI 未返回该项结论" << hex(theme::danger());
    }

    void reviewColumn()
    {
        QFETCH(int, state);
        QFETCH(QString, verdict);
        QFETCH(QString, reason);
        UninstallModel model;
        model.setEntries({entry(QStringLiteral("A"), QStringLiteral("a"))});
        if (state == int(AiReviewState::Pending))
            model.markAiPending({QStringLiteral("a")});
        else if (state == int(AiReviewState::Done))
            model.applyAiResult(QStringLiteral("a"), verdict, reason);
        else if (state == int(AiReviewState::Failed))
            model.markAiFailed(QStringLiteral("a"), reason);
        QCOMPARE(model.aiReviewAt(0).state, state);
        const QModelIndex cell = model.index(0, Column::Review);
        QTEST(cell.data().toString(), "text");
        QTEST(cell.data(Qt::ToolTipRole).toString(), "tip");
        QTEST(colourOf(cell.data(Qt::ForegroundRole)), "colour");
    }

    void reviewUpdatesFindTheirRowById()
    {
        UninstallModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Two roots list one key: updates land on the first; an entry without a key is found
        // by its name.
        model.setEntries({entry(QStringLiteral("A"), QStringLiteral("dup")),
                          entry(QStringLiteral("B"), QStringLiteral("dup")), entry(QStringLiteral("Nameless key"))});
        QCOMPARE(model.rowForId(QStringLiteral("dup")), 0);
        QCOMPARE(model.rowForId(QStringLiteral("Nameless key")), 2);
        QCOMPARE(model.rowForId(QStringLiteral("DUP")), -1);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.markAiPending({QStringLiteral("dup"), QStringLiteral("nope"), QStringLiteral("Nameless key")});
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.first().at(0).toModelIndex(), model.index(0, Column::Review));
        QCOMPARE(changed.first().at(1).toModelIndex(), model.index(0, Column::Review));
        QVERIFY(changed.first().at(2).value<QList<int>>().isEmpty());
        model.applyAiResult(QStringLiteral("dup"), QStringLiteral("可卸"), QStringLiteral("r"));
        QCOMPARE(model.aiReviewAt(0).state, int(AiReviewState::Done));
        QCOMPARE(model.aiReviewAt(1).state, int(AiReviewState::None));
        model.markAiFailed(QStringLiteral("Nameless key"), QStringLiteral("失败"));
        QCOMPARE(model.aiReviewAt(2).state, int(AiReviewState::Failed));
        QCOMPARE(model.aiReviewAt(2).reason, QStringLiteral("失败"));
        changed.clear();
        model.applyAiResult(QStringLiteral("nope"), QStringLiteral("x"), QString());
        model.markAiFailed(QStringLiteral("nope"), QStringLiteral("x"));
        QCOMPARE(changed.size(), 0);
        // A new listing puts every row back to none; a late answer still finds its row.
        model.setEntries({entry(QStringLiteral("A"), QStringLiteral("dup"))});
        QCOMPARE(model.aiReviewAt(0).state, int(AiReviewState::None));
        model.applyAiResult(QStringLiteral("dup"), QStringLiteral("勿动"), QString());
        QCOMPARE(model.aiReviewAt(0).state, int(AiReviewState::Done));
        model.clearAll();
        QCOMPARE(model.rowCount(), 0);
    }

    void filters_data()
    {
        QTest::addColumn<QString>("advice");
        QTest::addColumn<bool>("hideSystem");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("all, system shown") << "" << false << "" << QStringList{"Ms", "Keep", "Bold", "NoCmd"};
        QTest::newRow("all, system hidden") << "" << true << "" << QStringList{"Keep", "Bold", "NoCmd"};
        QTest::newRow("caution") << "谨慎" << true << "" << QStringList{"Keep", "NoCmd"};
        QTest::newRow("removable") << "可卸载" << false << "" << QStringList{"Bold"};
        QTest::newRow("not recommended, hidden") << "不建议" << true << "" << QStringList{};
        QTest::newRow("not recommended, shown") << "不建议" << false << "" << QStringList{"Ms"};
        QTest::newRow("search any column") << "" << false << "可卸载" << QStringList{"Bold"};
        QTest::newRow("search dash") << "" << false << "—" << QStringList{"Ms", "Keep", "Bold", "NoCmd"};
        QTest::newRow("search case-insensitive") << "" << true << "noCMD" << QStringList{"NoCmd"};
    }

    void filters()
    {
        QFETCH(QString, advice);
        QFETCH(bool, hideSystem);
        QFETCH(QString, search);
        UninstallEntry ms = entry(QStringLiteral("Ms"), QStringLiteral("ms"));
        ms.publisher = QStringLiteral("Microsoft Corporation");
        UninstallEntry noCmd = entry(QStringLiteral("NoCmd"), QStringLiteral("n"));
        noCmd.uninstallString.clear();
        UninstallModel model;
        model.setEntries({ms, entry(QStringLiteral("Keep"), QStringLiteral("k")),
                          entry(QStringLiteral("Bold"), QStringLiteral("b")), noCmd});
        UninstallFilterProxy proxy;
        QVERIFY(proxy.hideSystem);
        QVERIFY(proxy.adviceFilter.isEmpty());
        proxy.setSourceModel(&model);
        proxy.adviceFilter = advice;
        proxy.hideSystem = hideSystem;
        proxy.setFilterFixedString(search);
        proxy.invalidate();
        QTEST(column(proxy, Column::Name), "names");
    }

    void reviewTextIsSearched()
    {
        UninstallModel model;
        model.setEntries(
            {entry(QStringLiteral("A"), QStringLiteral("a")), entry(QStringLiteral("B"), QStringLiteral("b"))});
        UninstallFilterProxy proxy;
        proxy.setSourceModel(&model);
        proxy.setFilterFixedString(QStringLiteral("复核失败"));
        QCOMPARE(proxy.rowCount(), 0);
        model.markAiFailed(QStringLiteral("b"), QStringLiteral("x"));
        QCOMPARE(column(proxy, Column::Name), QStringList{QStringLiteral("B")});
    }

    void sortsEveryColumn_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<QStringList>("ascending");
        QTest::newRow("name") << int(Column::Name) << QStringList{"alpha", "Beta", "gamma"};
        QTest::newRow("version") << int(Column::Version) << QStringList{"gamma", "alpha", "Beta"};
        QTest::newRow("publisher") << int(Column::Publisher) << QStringList{"Beta", "alpha", "gamma"};
        QTest::newRow("size by KB") << int(Column::Size) << QStringList{"Beta", "gamma", "alpha"};
        QTest::newRow("advice") << int(Column::Advice) << QStringList{"gamma", "Beta", "alpha"};
        QTest::newRow("review") << int(Column::Review) << QStringList{"gamma", "alpha", "Beta"};
        QTest::newRow("location") << int(Column::Location) << QStringList{"gamma", "Beta", "alpha"};
    }

    void sortsEveryColumn()
    {
        QFETCH(int, col);
        QFETCH(QStringList, ascending);
        UninstallEntry alpha = entry(QStringLiteral("alpha"), QStringLiteral("1"), 2048);
        alpha.displayVersion = QStringLiteral("2.0");
        alpha.publisher = QStringLiteral("b corp");
        alpha.installLocation = QStringLiteral("C:\\z");
        alpha.uninstallString.clear();                                                // 谨慎
        UninstallEntry beta = entry(QStringLiteral("Beta"), QStringLiteral("2"), 10); // 10 KB < 2048 but "10.0" text
        beta.displayVersion = QStringLiteral("3.0");
        beta.publisher = QStringLiteral("A corp");
        beta.installLocation = QStringLiteral("C:\\m");
        beta.source = UninstallSource::CurrentUser; // 可卸载
        UninstallEntry gamma = entry(QStringLiteral("gamma"), QStringLiteral("3"), 1024);
        gamma.displayVersion = QStringLiteral("10.0");
        gamma.publisher = QStringLiteral("Microsoft"); // 不建议
        gamma.installLocation = QStringLiteral("C:\\a");
        UninstallModel model;
        model.setEntries({alpha, beta, gamma});
        model.applyAiResult(QStringLiteral("1"), QStringLiteral("可卸"), QString());
        model.markAiFailed(QStringLiteral("2"), QStringLiteral("x"));
        UninstallFilterProxy proxy;
        proxy.hideSystem = false;
        proxy.setSourceModel(&model);
        proxy.sort(col, Qt::AscendingOrder);
        QCOMPARE(column(proxy, Column::Name), ascending);
        proxy.sort(col, Qt::DescendingOrder);
        QStringList descending = ascending;
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(column(proxy, Column::Name), descending);
    }

    void lines()
    {
        uninstallpage::VisibleCounts counts;
        counts.total = 5;
        UninstallEntry ms = entry(QStringLiteral("Ms"), QString(), 2048);
        ms.publisher = QStringLiteral("Microsoft");
        counts.add(ms);
        counts.add(entry(QStringLiteral("Keep"), QString(), 1024));
        QCOMPARE(uninstallpage::summaryLine(counts),
                 QStringLiteral("扫描结果 2 / 5 · 可卸载 0 · 谨慎 1 · 不建议 1 · 估算占用 3.0 MB"));
        QCOMPARE(uninstallpage::statusLine(3, 3, UninstallEntry()), QStringLiteral("共 3 个已安装软件"));
        QCOMPARE(uninstallpage::statusLine(2, 3, entry(QStringLiteral("Keep"))),
                 QStringLiteral("匹配 2 / 3 个 · 已选 %1 (—)").arg(untrustedText(QStringLiteral("Keep"))));

        UninstallEntry noCmd = entry(QStringLiteral("NoCmd"));
        noCmd.uninstallString = QStringLiteral("  ");
        const uninstallpage::AdviceLine none = uninstallpage::adviceLine(UninstallEntry());
        QCOMPARE(none.text, QStringLiteral("选择软件查看卸载风险摘要与本地判断依据。"));
        QCOMPARE(hex(none.colour), hex(theme::textSecondary()));
        const uninstallpage::AdviceLine blank = uninstallpage::adviceLine(noCmd);
        QCOMPARE(blank.text,
                 QStringLiteral("谨慎 · %1 · 该条目没有卸载命令,可能是 Store/MSIX 或系统登记项,建议先确认来源。")
                     .arg(untrustedText(QStringLiteral("NoCmd"))));
        QCOMPARE(hex(blank.colour), hex(theme::warning()));
        QCOMPARE(hex(uninstallpage::adviceLine(ms).colour), hex(theme::danger()));
    }

    void consentQuestion()
    {
        UninstallEntry tally = entry(QStringLiteral("Tally & Co Ledger 9"), QStringLiteral("Tally Ledger_is1"));
        tally.publisher.clear();
        tally.uninstallString = QStringLiteral("\"C:\\Program Files (x86)\\Tally & Co\\Ledger\\unins000.exe\" & calc");
        UninstallLaunch launch;
        launch.program = QStringLiteral("C:\\Program Files (x86)\\Tally & Co\\Ledger\\unins000.exe");
        const consent::Request request = uninstallpage::uninstallRequest(tally, launch);
        QCOMPARE(request.action, QStringLiteral("execute_uninstall"));
        QCOMPARE(request.title, QStringLiteral("执行卸载"));
        QCOMPARE(request.summary, QStringLiteral("即将启动「%1」的卸载程序。").arg(untrustedText(tally.displayName)));
        // The program the line starts is named beside the line itself.
        QCOMPARE(request.detail,
                 QStringLiteral("版本: %1\n发布者: (未知)\n安装位置: %2\nUninstallString: %3\n将启动的程序: %4")
                     .arg(untrustedText(QStringLiteral("1.0")), untrustedText(tally.installLocation),
                          untrustedText(tally.uninstallString),
                          untrustedText(QStringLiteral("C:\\Program Files (x86)\\Tally & Co\\Ledger\\unins000.exe"))));
        QVERIFY(request.reason.isEmpty());

        // A machine-wide uninstaller whose path others can change starts with the user's rights,
        // and the question says so, why, and what happens to one that requires ours.
        launch.program = QStringLiteral("C:\\Tools\\Ledger\\unins000.exe");
        launch.changeableStep = QStringLiteral("C:\\Tools");
        launch.changedBy = QStringLiteral("Authenticated Users 可以删除、重命名或接管它");
        QVERIFY(
            uninstallpage::uninstallRequest(tally, launch)
                .detail.endsWith(QStringLiteral("\n将启动的程序: %1\n启动方式: 以桌面用户的权限启动 (不带管理员权限), "
                                                "因为 %2 不只管理员能改动 (Authenticated Users "
                                                "可以删除、重命名或接管它)。要求管理员权限的卸载程序这样启动不了, "
                                                "本程序会说明原因, 不会改用管理员权限启动它")
                                     .arg(untrustedText(launch.program), untrustedText(launch.changeableStep))));
    }

    void detailsReport()
    {
        UninstallEntry bare;
        bare.displayName = QStringLiteral("Bare");
        bare.source = UninstallSource::LocalMachineWow64;
        bare.installLocation = QStringLiteral("   ");
        QCOMPARE(uninstallpage::detailsReport(bare),
                 QStringLiteral(
                     "KelvoRanth 卸载项详情\n软件名: Bare\n版本: (未知)\n发布者: (未知)\n来源: 系统 32\n估算大小: "
                     "—\n建议: 谨慎\n安装位置: (未知)\n卸载命令: (未提供)\n注册表键: (未知)"));
        UninstallEntry full = entry(QStringLiteral("Full"), QStringLiteral("{K}"), 2048, UninstallSource::CurrentUser);
        full.installLocation = QStringLiteral("C:\\Apps\\Full ");
        QCOMPARE(
            uninstallpage::detailsReport(full),
            QStringLiteral("KelvoRanth 卸载项详情\n软件名: Full\n版本: 1.0\n发布者: Acme\n来源: 用户\n估算大小: 2.0 "
                           "MB\n建议: 可卸载\n安装位置: C:\\Apps\\Full \n卸载命令: \"C:\\Program "
                           "Files\\Full\\uninstall.exe\"\n注册表键: {K}"));
    }

    void snapshotReport()
    {
        UninstallEntry big = entry(QStringLiteral("Big"), QStringLiteral("b"), 2097152);
        big.displayVersion = QStringLiteral(" 2.0 ");
        big.installLocation = QStringLiteral(" C:\\Big ");
        UninstallEntry bare;
        bare.displayName = QStringLiteral("Bare");
        bare.source = UninstallSource::CurrentUser;
        const QString report = uninstallpage::snapshotReport({big, bare}, 7, QStringLiteral("   "), QString(),
                                                             QStringLiteral("2026-12-15T17:00:00"));
        QCOMPARE(report, QStringLiteral(
                             "KelvoRanth 卸载管理快照\n生成时间: 2026-12-15T17:00:00\n搜索条件: (无)\n建议筛选: "
                             "全部判断\n可见/总数: 2 / 7\n可见估算占用: 2.00 GB\n建议统计: 可卸载 0 · 谨慎 2 · 不建议 "
                             "0\n可见卸载项:\n- [谨慎] 2.00 GB | Big | 2.0 | Acme | 系统 64 | C:\\Big\n  卸载命令: "
                             "\"C:\\Program Files\\Big\\uninstall.exe\"\n- [谨慎] — | Bare | (未知版本) | "
                             "(未知发布者) | 用户 | (未记录位置)\n  卸载命令: (未提供卸载命令)"));
        const QString filtered =
            uninstallpage::snapshotReport({}, 7, QStringLiteral(" Big "), QStringLiteral("谨慎"), QStringLiteral("t"));
        QVERIFY(filtered.contains(
            QStringLiteral("\n搜索条件: Big\n建议筛选: 谨慎\n可见/总数: 0 / 7\n可见估算占用: 0 MB\n")));
    }

    void reviewRequest()
    {
        UninstallEntry a = entry(QStringLiteral("Zentro \"Sync\""), QStringLiteral("{7E}"), 0);
        a.installLocation.clear();
        UninstallEntry b = entry(QStringLiteral("无键名"), QString(), 2048);
        const uninstallpage::ReviewRequest request = uninstallpage::reviewRequest({a, b, a});
        QCOMPARE(request.ids, (QStringList{"{7E}", "无键名", "{7E}"}));
        const QByteArray first = "{\"id\":\"{7E}\",\"location\":\"\",\"name\":\"Zentro "
                                 "\\\"Sync\\\"\",\"publisher\":\"Acme\",\"size\":\"—\",\"version\":\"1.0\"}";
        const QByteArray second =
            QStringLiteral(
                "{\"id\":\"无键名\",\"location\":\"C:\\\\Program "
                "Files\\\\无键名\",\"name\":\"无键名\",\"publisher\":\"Acme\",\"size\":\"2.0 MB\",\"version\":\"1.0\"}")
                .toUtf8();
        QCOMPARE(request.array, "[" + first + "," + second + "," + first + "]");
        QCOMPARE(request.userText, QStringLiteral("请逐个判断以下软件 (JSON):\n") + QString::fromUtf8(request.array));
        QCOMPARE(request.systemPrompt, kPrompt);
        QCOMPARE(request.systemPrompt.size(), 189);
    }

    void reviewReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QStringList>("applied"); // id=verdict=reason
        const QString ok = QStringLiteral("[{\"id\":\"a\",\"verdict\":\"可卸\",\"reason\":\"广告\"},{\"id\":\"b\","
                                          "\"verdict\":\"勿动\",\"reason\":\"运行库\"}]");
        QTest::newRow("plain array") << ok << true << QStringList{"a=可卸=广告", "b=勿动=运行库"};
        QTest::newRow("code fence") << "```json\n" + ok + "\n```" << true
                                    << QStringList{"a=可卸=广告", "b=勿动=运行库"};
        QTest::newRow("prose around") << "结论如下:\n" + ok + "\n以上。" << true
                                      << QStringList{"a=可卸=广告", "b=勿动=运行库"};
        QTest::newRow("bracket in prose before") << "见[附注]:" + ok << false << QStringList{};
        QTest::newRow("empty array") << "[]" << true << QStringList{};
        QTest::newRow("not json") << "抱歉,我无法判断。" << false << QStringList{};
        QTest::newRow("object, not array") << "{\"id\":\"a\",\"verdict\":\"可卸\"}" << false << QStringList{};
        QTest::newRow("partial, numeric, unsent, repeated, no verdict")
            << "[{\"id\":1,\"verdict\":\"可卸\"},{\"id\":\"zzz\",\"verdict\":\"可卸\"},{\"id\":\"a\",\"verdict\":"
               "\"谨慎\"},\"x\","
               "{\"id\":\"a\",\"verdict\":\"可卸\",\"reason\":\"后者\"},{\"id\":\"b\",\"reason\":\"无结论\"}]"
            << true << QStringList{"a=谨慎=", "a=可卸=后者"};
    }

    void reviewReply()
    {
        QFETCH(QString, reply);
        QFETCH(bool, readable);
        QFETCH(QStringList, applied);
        const uninstallpage::ReviewReply read =
            uninstallpage::readReviewReply(reply, {QStringLiteral("a"), QStringLiteral("b")});
        QCOMPARE(read.readable, readable);
        QStringList got;
        for (const auto &verdict : read.verdicts)
            got << verdict.id + "=" + verdict.verdict + "=" + verdict.reason;
        QCOMPARE(got, applied);
    }
};

QTEST_MAIN(TestUninstallModel)
#include "tst_uninstallmodel.moc"
