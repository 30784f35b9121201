// The Defender page's texts and threat table without a page: the status card (escaped,
// with its unknowns and the real-time colour), the run's status lines, the cells and
// severity colours, and the model under QAbstractItemModelTester.
#include <QAbstractItemModelTester>
#include <QBrush>
#include <QDir>
#include <QTest>
#include <QTextDocument>

#include "appcore/settingsservice.h"
#include "base/untrustedtext.h"
#include "ui/panels/virusscan/virusscantexts.h"
#include "ui/panels/virusscan/virusthreatmodel.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;
using Column = VirusThreatModel::Column;

namespace {

// Lets QTextDocument parse the rich text and reads it back without markup. Text the page escaped
// returns as its literal characters, while a tag left unescaped would be swallowed and the
// comparison would fail.
QString plain(const QString &richText)
{
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText();
}

// Gives a brush as "#RRGGBB" in capitals, the spelling of the expected values; QColor::name()
// returns lower-case digits. A variant without a brush becomes a default QBrush, which is black,
// so a missing colour reads "#000000" and matches no row.
QString colourOf(const QVariant &brush)
{
    return brush.value<QBrush>().color().name(QColor::HexRgb).toUpper();
}

// Expected values go through the same untrustedText() as the page, so the rows don't spell out
// what it puts around a text.
QString isolated(const QString &text)
{
    return untrustedText(text);
}

} // namespace

// Calls the text functions and the model directly, so no scan runs. The theme mode is the one
// piece of state the tests share, and a test that changes it has to put it back.
class TestVirusScanModel : public QObject
{
    Q_OBJECT

private slots:
    // severityColours() reads its light colours first, so the mode is fixed before any test runs.
    void initTestCase() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }

    void statusCard_data()
    {
        QTest::addColumn<DefenderStatus>("status");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("realtimeColour");

        // The signature date joins the version in brackets and both are isolated as one text, not
        // as two.
        QTest::newRow("ready") << DefenderStatus{true, true, "1.1.24090.11", "1.421.1034.0", "2026-12-14 06:12"}
                               << QStringLiteral("Windows Defender · 引擎 %1 · 病毒库 %2 · 实时保护 开")
                                      .arg(isolated("1.1.24090.11"), isolated("1.421.1034.0 (2026-12-14 06:12)"))
                               << QString::fromLatin1(theme::success());
        // Without a date the brackets go as well. Real-time protection being off changes both the
        // last word and its colour.
        QTest::newRow("no date, realtime off") << DefenderStatus{true, false, "1.1", "1.2", ""}
                                               << QStringLiteral("Windows Defender · 引擎 %1 · 病毒库 %2 · 实时保护 关")
                                                      .arg(isolated("1.1"), isolated("1.2"))
                                               << QString::fromLatin1(theme::warning());
        // The word for an unknown version is the page's own, so it stands without isolation.
        QTest::newRow("unknowns") << DefenderStatus{true, true, "", "", ""}
                                  << QStringLiteral("Windows Defender · 引擎 未知 · 病毒库 未知 · 实时保护 开")
                                  << QString::fromLatin1(theme::success());
        // The value already holds "&amp;", which has to appear as those five characters. Escaping
        // only the angle brackets would show a bare "&" and fail here.
        QTest::newRow("markup in the engine") << DefenderStatus{true, true, "<b>9</b>&amp;<img src=x>", "1.2", ""}
                                              << QStringLiteral("Windows Defender · 引擎 %1 · 病毒库 %2 · 实时保护 开")
                                                     .arg(isolated("<b>9</b>&amp;<img src=x>"), isolated("1.2"))
                                              << QString::fromLatin1(theme::success());
        // Versions and real-time protection are filled in, yet none of them shows: availability is
        // decided first. The empty colour tells statusCard() to skip its colour check.
        QTest::newRow("unavailable") << DefenderStatus{false, true, "1.1", "1.2", ""}
                                     << QStringLiteral(
                                            "系统 Windows Defender 未激活或不可用 (可能已被第三方杀毒软件接管)")
                                     << QString();
    }

    void statusCard()
    {
        QFETCH(DefenderStatus, status);
        QFETCH(QString, shown);
        QFETCH(QString, realtimeColour);
        const QString card = virusscanpage::statusCardText(status);
        QCOMPARE(plain(card), shown);
        if (!realtimeColour.isEmpty())
            QVERIFY2(card.contains(QStringLiteral("<span style='color:%1;'>").arg(realtimeColour)), qPrintable(card));
        // These look at the rich text itself, so neither tag may occur in any card, not even as
        // the page's own markup.
        QVERIFY(!card.contains(QStringLiteral("<b>")));
        QVERIFY(!card.contains(QStringLiteral("<img")));
    }

    void failedCheckIsEscaped()
    {
        const QString card = virusscanpage::statusFailedCardText(QStringLiteral("<i>policy</i>\u202Eexe"));
        QCOMPARE(plain(card), QStringLiteral("Windows Defender 不可用: ") + isolated("<i>policy</i>\u202Eexe"));
        QVERIFY(plain(card).contains(QStringLiteral("<U+202E>")));
    }

    void statusLines_data()
    {
        // The lines are produced while the table is being filled; statusLines() itself only
        // compares the two strings.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        using namespace virusscanpage;
        QTest::newRow("quick starts") << scanningLine(VirusScanner::Quick)
                                      << QStringLiteral("快速扫描 中… (Defender 正在检查,大范围扫描可能较久)");
        QTest::newRow("full starts") << scanningLine(VirusScanner::Full)
                                     << QStringLiteral("全盘扫描 中… (Defender 正在检查,大范围扫描可能较久)");
        // A custom scan has only the bare word for scanning, where quick and full scans have a
        // name of their own.
        QTest::newRow("custom starts") << scanningLine(VirusScanner::Custom)
                                       << QStringLiteral("扫描 中… (Defender 正在检查,大范围扫描可能较久)");
        QTest::newRow("heartbeat") << heartbeatLine(17)
                                   << QStringLiteral("扫描中… 已用 17 秒 (Defender 全系统扫描,无法逐文件显示,请稍候)");
        // With a total of 0 the third argument is a finished message and is passed through
        // unchanged. With a total it is a path, of which only the isolated file name is shown.
        QTest::newRow("counting") << fileProgressLine(0, 0, QStringLiteral("正在统计文件… 已发现 500 个"))
                                  << QStringLiteral("正在统计文件… 已发现 500 个");
        // On Windows this turns the slashes into backslashes and elsewhere it changes nothing, so
        // the row uses the separators of the platform it runs on.
        QTest::newRow("per file") << fileProgressLine(3, 10, QDir::toNativeSeparators("/Users/me/Downloads/a b.exe"))
                                  << QStringLiteral("扫描中 3/10 · 当前: ") + isolated("a b.exe");
        QTest::newRow("per file, posix") << fileProgressLine(1, 1, QStringLiteral("/home/me/x.txt"))
                                         << QStringLiteral("扫描中 1/1 · 当前: ") + isolated("x.txt");
        QTest::newRow("no threats, quick")
            << finishedLine(0, QStringLiteral("快速扫描"), false) << QStringLiteral("扫描完成 · 未发现威胁 (快速扫描)");
        // The last argument says that the scope is a path and not the page's own label, and a path
        // has to be isolated.
        QTest::newRow("no threats, path") << finishedLine(0, QStringLiteral("C:\\a"), true)
                                          << QStringLiteral("扫描完成 · 未发现威胁 (%1)").arg(isolated("C:\\a"));
        // Once there are threats the line gives their count and leaves out the scope.
        QTest::newRow("three threats") << finishedLine(3, QStringLiteral("快速扫描"), false)
                                       << QStringLiteral("扫描完成 · Defender 检出 3 个威胁,已按其策略处置");
        QTest::newRow("detail, none") << finishedDetail(0) << QStringLiteral("未发现威胁");
        QTest::newRow("detail, three") << finishedDetail(3) << QStringLiteral("Defender 检出 3 个威胁");
        // An empty target leaves nothing after the colon, not even the marks of an isolated empty
        // text.
        QTest::newRow("missing, empty") << missingTargetLine(QString()) << QStringLiteral("目标不存在: ");
        QTest::newRow("missing") << missingTargetLine(QStringLiteral("C:\\gone"))
                                 << QStringLiteral("目标不存在: ") + isolated("C:\\gone");
        QTest::newRow("failed") << failedLine(QStringLiteral("扫描路径为空"))
                                << QStringLiteral("扫描失败: ") + isolated("扫描路径为空");
    }

    void statusLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(line, expected);
    }

    void severityColours_data()
    {
        QTest::addColumn<QString>("severity");
        QTest::addColumn<QString>("light");
        QTest::addColumn<QString>("dark");
        QTest::addColumn<QString>("cell");
        // The rank is the model's SortRole value. It orders severities by weight, 4 for the
        // gravest down to 1, where sorting by the displayed words would not.
        QTest::addColumn<int>("rank");
        QTest::newRow("严重") << "严重"
                              << "#C81E1E"
                              << "#FF6B6B"
                              << "严重" << 4;
        QTest::newRow("高") << "高"
                            << "#C81E1E"
                            << "#FF6B6B"
                            << "高" << 3;
        QTest::newRow("中") << "中"
                            << "#C2410C"
                            << "#FFB347"
                            << "中" << 2;
        QTest::newRow("低") << "低"
                            << "#56657A"
                            << "#ADADAD"
                            << "低" << 1;
        // A word outside the four known ones is shown as it is, but takes the neutral colour and
        // rank 0, below 低 with 1.
        QTest::newRow("another word") << "级别3"
                                      << "#1E293B"
                                      << "#E6E6E6"
                                      << "级别3" << 0;
        // Only the cell shows a dash for an empty severity; its rank and colours are those of an
        // unknown word.
        QTest::newRow("empty") << ""
                               << "#1E293B"
                               << "#E6E6E6"
                               << "—" << 0;
        // The trailing space is enough to miss 高: the severity is compared exactly, without
        // trimming.
        QTest::newRow("near miss") << "高 "
                                   << "#1E293B"
                                   << "#E6E6E6"
                                   << "高 " << 0;
    }

    void severityColours()
    {
        QFETCH(QString, severity);
        QFETCH(QString, light);
        QFETCH(QString, dark);
        QFETCH(QString, cell);
        QFETCH(int, rank);
        VirusThreatModel model;
        // The item's fields are file, name, severity, action and time, in that order.
        model.setThreats({VirusThreatItem{"f", "n", severity, "", ""}});
        const QModelIndex index = model.index(0, Column::Severity);
        QCOMPARE(index.data().toString(), cell);
        QCOMPARE(colourOf(index.data(Qt::ForegroundRole)), light);
        QCOMPARE(index.data(VirusThreatModel::SortRole).toInt(), rank);
        // The same index is asked again without resetting the model, so the colour has to be
        // worked out at each request and not stored with the rows.
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("dark"));
        QCOMPARE(colourOf(index.data(Qt::ForegroundRole)), dark);
        // The next row expects the light colours first.
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
    }

    void threatRows()
    {
        VirusThreatModel model;
        // Declared after the model, so it is destroyed before it. It follows each setThreats()
        // below and reports broken model signals or indexes as test failures.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The second threat carries the awkward cases: a direction override in the file, a line
        // break in the name, and empty severity, action and time.
        const QList<VirusThreatItem> threats{
            {"file:_C:\\a.exe", "Trojan:Win32/A", "严重", "已隔离", "2026-12-15 10:00:01"},
            {"file:_C:\\b\u202Egpj.exe; file:_C:\\c.exe", "Evil\nName", "", "", ""},
        };
        model.setThreats(threats);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.columnCount(), 5);
        const QStringList headers{"威胁名", "严重度", "Defender 处置", "检测时间", "文件"};
        for (int column = 0; column < 5; ++column)
            QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), headers.at(column));
        QCOMPARE(model.index(0, Column::Name).data().toString(), QStringLiteral("Trojan:Win32/A"));
        QCOMPARE(model.index(0, Column::Action).data().toString(), QStringLiteral("已隔离"));
        QCOMPARE(model.index(0, Column::Time).data().toString(), QStringLiteral("2026-12-15 10:00:01"));
        QCOMPARE(model.index(0, Column::File).data().toString(), QStringLiteral("file:_C:\\a.exe"));
        // The cell shows the path bare, while its tool tip holds the isolated form.
        QCOMPARE(model.index(0, Column::File).data(Qt::ToolTipRole).toString(), isolated("file:_C:\\a.exe"));
        // A tool tip holding a tag shows it, it does not render it.
        model.setThreats({{"<b>x</b>", "n", "", "", ""}});
        QCOMPARE(plain(model.index(0, Column::File).data(Qt::ToolTipRole).toString()), isolated("<b>x</b>"));
        // setThreats() replaces the whole list, so the two threats have to be put back for the
        // checks that follow.
        model.setThreats(threats);
        QVERIFY(!model.index(0, Column::Name).data(Qt::ToolTipRole).isValid());
        // Defender's texts are outside text: a line break or a direction override is shown.
        QCOMPARE(model.index(1, Column::Name).data().toString(), QStringLiteral("Evil␊Name"));
        QCOMPARE(model.index(1, Column::File).data().toString(),
                 QStringLiteral("file:_C:\\b<U+202E>gpj.exe; file:_C:\\c.exe"));
        // An empty action shows a dash like an empty severity, but an empty time stays empty.
        QCOMPARE(model.index(1, Column::Action).data().toString(), QStringLiteral("—"));
        QCOMPARE(model.index(1, Column::Time).data().toString(), QString());
        // at() returns the threat as it was given, with its real line break; only the displayed
        // text is made visible. A row past the end or below 0 gives an empty threat instead of
        // reading outside the list.
        QCOMPARE(model.at(1).name, QStringLiteral("Evil\nName"));
        QCOMPARE(model.at(2).name, QString());
        QCOMPARE(model.at(-1).name, QString());
        model.setThreats({});
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_MAIN(TestVirusScanModel)
#include "tst_virusscanmodel.moc"
