// The Defender page on the stand-in's PowerShell and MpCmdRun: the status check on the first
// show, quick, full and file or folder scans with their status lines, threat table and
// journal entry, failures, cancelling a hanging scan, the page going away during a run, and
// the explain route to the AI page. Renders the page for the screenshots.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QThread>

#include <limits>
#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

#include "appcore/operationlogservice.h"
#include "appcore/settingsservice.h"
#include "base/untrustedtext.h"
#include "pagedriver.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/virusscan/virusscanpanel.h"
#include "ui/panels/virusscan/virusthreatmodel.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pageregistry.h"
#include "ui/theme/theme.h"
#include "xdisplay.h"

using namespace kelvoranth;
namespace standin = krtest::standin;
using Column = VirusThreatModel::Column;

namespace {

const QString kPowerShell = QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
const QString kMpCmdRun = QStringLiteral("C:\\Program Files\\Windows Defender\\MpCmdRun.exe");
// The status line after a status check that succeeded, which Page::showReady() compares whole.
const QString kReady = QStringLiteral("Windows Defender 就绪 · 可扫描指定路径,或用快速/全盘扫描");

// Creates the missing parent folders first, since QFile::open() does not.
void makeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("x");
}

// Keeps the order of the record, so last() is the newest run. The status check on first show is a
// PowerShell run too, which is why the tests wait for a size of 2 to see their first scan.
QList<QJsonObject> powerShellRuns()
{
    QList<QJsonObject> runs;
    for (const QJsonObject &call : standin::calls(QStringLiteral("program")))
        if (call.value(QStringLiteral("program")).toString() == QLatin1String("powershell.exe"))
            runs.append(call);
    return runs;
}

QString kindOf(const QJsonObject &call)
{
    return call.value(QStringLiteral("env")).toObject().value(QStringLiteral("KELVORANTH_SCAN_KIND")).toString();
}

// Signal 0 delivers nothing and only asks whether the process exists. A child that has ended but
// was not yet reaped still counts as existing, so true means it was also waited for.
bool processGone(const QJsonObject &call)
{
#ifdef Q_OS_UNIX
    const auto pid = static_cast<pid_t>(call.value(QStringLiteral("pid")).toInteger());
    // A missing pid reads as 0, and kill() with 0 would address the test's own process group, so
    // that case counts as not gone.
    return pid > 0 && ::kill(pid, 0) != 0;
#else
    Q_UNUSED(call);
    // No look at the process here, so on other platforms the callers' checks hold without proving
    // anything.
    return true;
#endif
}

// The id is what detection() refers to in its threatId. Of the severity ids, quickScan() expects 4
// to show as 高, 2 as 中 and 1 as 低.
QJsonObject threat(const char *id, const char *name, int severityId)
{
    return {{QStringLiteral("id"), QLatin1String(id)},
            {QStringLiteral("name"), QLatin1String(name)},
            {QStringLiteral("severityId"), severityId}};
}

// A detection made "now" by Defender's clock, so that a scan starting now reports it.
QJsonObject detection(const char *id, int statusId, const QString &resource)
{
    // The time lies one hour ahead, so it stays later than the start of a scan that begins some
    // seconds after this call. Of the status ids, quickScan() expects 3 to show as 已隔离, 6 as 已阻止
    // and 2 as 已清除.
    return {{QStringLiteral("threatId"), QLatin1String(id)},
            {QStringLiteral("statusId"), statusId},
            {QStringLiteral("resources"), QJsonArray{resource}},
            {QStringLiteral("time"), QDateTime::currentDateTime().addSecs(3600).toString(Qt::ISODateWithMs)}};
}

// quickScan() expects the table rows in the order given here, and explainRoutesTheSelectedThreat()
// picks row 1 as the PUA threat in toolbar.msi. Reordering the threats means changing both tests.
QJsonObject threeThreats()
{
    return {
        {QStringLiteral("scanMs"), 0},
        {QStringLiteral("threats"), QJsonArray{threat("1", "Trojan:Win32/High", 4), threat("2", "PUA:Win32/Medium", 2),
                                               threat("3", "Adware:Win32/Low", 1)}},
        {QStringLiteral("detections"),
         QJsonArray{detection("1", 3, QStringLiteral("file:_C:\\Users\\Public\\Downloads\\setup.exe")),
                    detection("2", 6, QStringLiteral("file:_C:\\Users\\Public\\Downloads\\toolbar.msi")),
                    detection("3", 2,
                              QStringLiteral("file:_C:\\Users\\Public\\Downloads\\very\\deep\\folder\\of\\"
                                             "installers\\free-game-launcher-2026.exe"))}}};
}

// The one journal of the process, which the page writes to as well. init() empties it, so the
// tests can count entries from zero.
OperationLogService &journal()
{
    return Singleton<OperationLogService>::instance();
}

// A page together with a record of the status lines it emits. The spy is attached before the page
// is shown, so the lines of the status check are in the record too. Tests may reset the panel
// early to destroy the page; after that the look-up functions must not be called, as they go
// through that pointer.
class Page
{
public:
    Page()
    {
        panel = std::make_unique<VirusScanPanel>();
        lines = std::make_unique<QSignalSpy>(panel.get(), &VirusScanPanel::statusLineChanged);
        panel->resize(1100, 700);
    }

    // Looks a child up by object name and type, and returns null if either differs. The tests use
    // the result unchecked, so renaming a widget in the panel has to be followed here.
    template <typename T = QPushButton> T *find(const char *name) const
    {
        return panel->findChild<T *>(QLatin1String(name));
    }
    QLabel *statusLine() const { return find<QLabel>("virus-status"); }
    QLabel *card() const { return find<QLabel>("virus-status-card"); }
    QTableView *table() const { return find<QTableView>("virus-threats"); }
    QString status() const { return statusLine()->text(); }
    // Runs the event loop until the page has heard that its run ended, and returns false on a
    // timeout. With nothing running it returns true at once, so the run has to be started before
    // the call.
    bool waitIdle(int ms = 20000) const
    {
        return QTest::qWaitFor([this] { return !panel->isRunning(); }, ms);
    }
    // Shows the page and waits for its status check.
    bool showReady()
    {
        // Showing the page starts the check before show() returns, so waitIdle() cannot find the
        // page idle too early. A check that ends without the ready line makes this false.
        panel->show();
        return waitIdle() && status() == kReady;
    }
    QStringList linesSeen() const
    {
        QStringList seen;
        for (const QList<QVariant> &line : *lines)
            seen.append(line.at(0).toString());
        return seen;
    }

    // Declared before the spy and therefore destroyed after it.
    std::unique_ptr<VirusScanPanel> panel;
    std::unique_ptr<QSignalSpy> lines;
};

// Takes the AI page's place in the window and only notes the threats it is asked about.
// Q_INVOKABLE lets the method be called by name, without the caller knowing this class.
class FakeAiPage : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    Q_INVOKABLE void askAboutThreat(const kelvoranth::VirusThreatItem &threat) { asked.append(threat); }
    QList<VirusThreatItem> asked;
};

} // namespace

class TestVirusScanPanel : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row.
    void init()
    {
        if (!standin::available())
            return;
        QFile::remove(standin::root() + QStringLiteral("/defender.json"));
        // Some tests delete one of the two programs to provoke a failure, so both are installed
        // afresh.
        standin::installProgram(kPowerShell);
        standin::installProgram(kMpCmdRun);
        standin::clearCalls();
        journal().clear();
    }

    void statusCheckRunsOnceOnFirstShow()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(standin::setDefenderState(
            {{QStringLiteral("engine"), QStringLiteral("<b>1.1</b>")}, {QStringLiteral("sigdate"), QString()}}));
        Page page;
        // Built, not shown: nothing runs.
        QVERIFY(!page.panel->isRunning());
        QCOMPARE(page.card()->text(), QStringLiteral("正在检测 Windows Defender 状态…"));
        page.panel->show();
        // Asked before the event loop turns, so the check has to be started by the show itself.
        QVERIFY(page.panel->isRunning());
        // A scan request during the status check does nothing and asks nothing.
        QPointer<QTimer> noQuestion = krtest::answerMessageBox(QMessageBox::Yes);
        QTest::mouseClick(page.find("virus-quick"), Qt::LeftButton);
        QTest::mouseClick(page.find("virus-full"), Qt::LeftButton);
        // A status check is no scan the user could cancel: the start button stays and the cancel
        // button does not appear.
        QVERIFY(page.find("virus-start")->isVisible());
        QVERIFY(!page.find("virus-cancel")->isVisible());
        QVERIFY(page.waitIdle());
        // The timer must still exist, as no message box came up for it to answer. It is deleted so
        // that it cannot answer a box opened later.
        QVERIFY(noQuestion);
        delete noQuestion;
        QCOMPARE(page.status(), kReady);
        // A single run of the kind "status" shows that neither click started anything.
        QCOMPARE(powerShellRuns().size(), 1);
        QCOMPARE(kindOf(powerShellRuns().at(0)), QStringLiteral("status"));

        // Versions as Defender gave them: markup literally, the version alone without a date.
        const QString card = page.card()->text();
        QVERIFY2(card.contains(QStringLiteral("&lt;b&gt;1.1&lt;/b&gt;")), qPrintable(card));
        // The separator has to follow the version directly, so empty brackets for the missing date
        // would fail.
        QVERIFY2(card.contains(QStringLiteral("病毒库 %1 ·").arg(untrustedText("1.421.1034.0"))), qPrintable(card));
        QVERIFY(page.card()->styleSheet().contains(QLatin1String(theme::bgSurface())));

        page.panel->hide();
        page.panel->show();
        // Gives the event loop a turn, in case the second show had only queued a check.
        QTest::qWait(0);
        QVERIFY(!page.panel->isRunning());
        QCOMPARE(powerShellRuns().size(), 1);
        QVERIFY(journal().records().isEmpty());
    }

    void failedStatusCheckTurnsTheCardRed()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(standin::setDefenderState({{QStringLiteral("available"), false}}));
        Page page;
        const QString before = page.status();
        page.panel->show();
        QVERIFY(page.waitIdle());
        QVERIFY2(page.card()->text().startsWith(QStringLiteral("Windows Defender 不可用: ")),
                 qPrintable(page.card()->text()));
        QVERIFY(page.card()->text().contains(QStringLiteral("系统 Defender 未激活或不可用")));
        QVERIFY(page.card()->styleSheet().contains(QLatin1String(theme::dangerLight())));
        QVERIFY(page.card()->styleSheet().contains(QLatin1String(theme::dangerBorder())));
        // A failed check is reported on the card alone, and the status line keeps the text it had
        // before the show.
        QCOMPARE(page.status(), before);

        // No PowerShell at all.
        QFile::remove(standin::hostPath(kPowerShell));
        // The first page has already spent its one check, so the second failure needs a page of
        // its own. The error text differs because here the program could not be started at all.
        Page second;
        second.panel->show();
        QVERIFY(second.waitIdle());
        QCOMPARE(second.card()->text(), QStringLiteral("Windows Defender 不可用: ") +
                                            untrustedText("无法启动 PowerShell(系统缺少 PowerShell?)"));
    }

    void quickScan_data()
    {
        QTest::addColumn<bool>("withThreats");
        QTest::newRow("clean") << false;
        QTest::newRow("three threats") << true;
    }

    void quickScan()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(bool, withThreats);
        // The clean row states no threats and no detections, so the scan has nothing to report.
        QVERIFY(standin::setDefenderState(withThreats ? threeThreats() : QJsonObject{{QStringLiteral("scanMs"), 0}}));
        Page page;
        QVERIFY(page.showReady());
        QTest::mouseClick(page.find("virus-quick"), Qt::LeftButton);
        // All of this is read before the event loop runs again. Even a scan that takes no time
        // still counts as running, because the page has not heard of its end.
        QVERIFY(page.panel->isRunning());
        QVERIFY(page.find<QProgressBar>("virus-progress")->isVisible());
        QVERIFY(!page.find("virus-quick")->isEnabled());
        QVERIFY(!page.find<QLineEdit>("virus-path")->isEnabled());
        QVERIFY(page.find("virus-cancel")->isVisible());
        QVERIFY(page.waitIdle());
        QVERIFY(!page.find<QProgressBar>("virus-progress")->isVisible());
        QVERIFY(page.find("virus-quick")->isEnabled());
        QVERIFY(page.find("virus-start")->isVisible());
        QCOMPARE(page.linesSeen().value(1), QStringLiteral("快速扫描 中… (Defender 正在检查,大范围扫描可能较久)"));
        QCOMPARE(kindOf(powerShellRuns().last()), QStringLiteral("quick"));

        // Only the finished scan is in the journal; the status check before it left no entry. A
        // scan cannot be taken back, so the entry is not undoable.
        QCOMPARE(journal().records().size(), 1);
        const OperationRecord entry = journal().records().first();
        QCOMPARE(entry.category, QStringLiteral("安全"));
        QCOMPARE(entry.action, QStringLiteral("病毒扫描"));
        QCOMPARE(entry.target, QStringLiteral("快速扫描"));
        QVERIFY(entry.success);
        QCOMPARE(entry.source, QStringLiteral("GUI"));
        QVERIFY(!entry.undoable);

        auto *model = page.panel->threatModel();
        if (!withThreats) {
            QCOMPARE(model->rowCount(), 0);
            QCOMPARE(page.status(), QStringLiteral("扫描完成 · 未发现威胁 (快速扫描)"));
            QVERIFY(page.statusLine()->styleSheet().contains(QLatin1String(theme::success())));
            QCOMPARE(entry.detail, QStringLiteral("未发现威胁"));
            // The rest concerns the threat table, which is empty in the clean row.
            return;
        }
        QCOMPARE(page.status(), QStringLiteral("扫描完成 · Defender 检出 3 个威胁,已按其策略处置"));
        QVERIFY(page.statusLine()->styleSheet().contains(QLatin1String(theme::danger())));
        QCOMPARE(entry.detail, QStringLiteral("Defender 检出 3 个威胁"));
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(page.table()->model(), model);
        // The lists run in step with threeThreats(). Its first threat, with severity id 4 and
        // status id 3, becomes row 0: 高 in the danger colour, with the action 已隔离.
        const QStringList names{"Trojan:Win32/High", "PUA:Win32/Medium", "Adware:Win32/Low"};
        const QStringList severities{"高", "中", "低"};
        const QStringList actions{"已隔离", "已阻止", "已清除"};
        const QList<const char *> colours{theme::danger(), theme::warning(), theme::textSecondary()};
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(model->index(row, Column::Name).data().toString(), names.at(row));
            QCOMPARE(model->index(row, Column::Severity).data().toString(), severities.at(row));
            QCOMPARE(model->index(row, Column::Severity).data(Qt::ForegroundRole).value<QBrush>().color(),
                     theme::fromHex(colours.at(row)));
            QCOMPARE(model->index(row, Column::Action).data().toString(), actions.at(row));
            // The time comes from the clock in detection(), so only its presence can be checked.
            QVERIFY(!model->index(row, Column::Time).data().toString().isEmpty());
        }
    }

    void folderScan()
    {
        KR_REQUIRE_STANDIN();
        const QString folder = QDir::tempPath() + QStringLiteral("/downloads");
        // Counting reports every 500 files, so 1200 files give the lines for 500 and 1000 and no
        // third. The names are padded to four digits, f0000.bin to f1199.bin.
        for (int i = 0; i < 1200; ++i)
            makeFile(folder + QStringLiteral("/f%1.bin").arg(i, 4, 10, QLatin1Char('0')));
        Page page;
        QVERIFY(page.showReady());
        auto *path = page.find<QLineEdit>("virus-path");
        // The blanks and the tab have to be trimmed: the status line and the journal below expect
        // the bare folder.
        path->setText(QStringLiteral("  ") + folder + QStringLiteral(" \t"));
        // Drops the status check's line, so index 0 is the first line of this scan.
        page.lines->clear();
        QTest::mouseClick(page.find("virus-start"), Qt::LeftButton);
        QVERIFY(page.panel->isRunning());
        // 1200 scans of a program of their own take however long the machine needs (a
        // sanitizer build on a busy machine, minutes); a run that never ends is caught by the
        // test's watchdog.
        QVERIFY(page.waitIdle(std::numeric_limits<int>::max()));
        const QStringList seen = page.linesSeen();
        QCOMPARE(seen.value(0), QStringLiteral("扫描 中… (Defender 正在检查,大范围扫描可能较久)"));
        QCOMPARE(seen.value(1), QStringLiteral("正在统计文件… 已发现 500 个"));
        QCOMPARE(seen.value(2), QStringLiteral("正在统计文件… 已发现 1000 个"));
        QVERIFY2(seen.value(3).startsWith(QStringLiteral("扫描中 1/1200 · 当前: ")), qPrintable(seen.value(3)));
        // The very last line is the result, so the one before it names the last file.
        const QString last = seen.value(seen.size() - 2);
        QVERIFY2(last.startsWith(QStringLiteral("扫描中 1200/1200 · 当前: ")), qPrintable(last));
        // The whole path of the last file stays in the tool tip after the scan.
        QTextDocument tipText;
        // The tool tip is rich text and is turned back into plain text before it is compared.
        tipText.setHtml(page.statusLine()->toolTip());
        const QString tip = tipText.toPlainText();
        // untrustedText() puts one character at each end. The closing one is cut from the folder,
        // because in the tip the path goes on: mark, folder, separator, file name, mark.
        QVERIFY2(tip.startsWith(untrustedText(QDir::toNativeSeparators(folder)).chopped(1)), qPrintable(tip));
        // Cutting both marks leaves the path itself, whose file name has to be the one in the last
        // progress line. The order in which the files are scanned is therefore not assumed.
        QVERIFY(last.endsWith(untrustedText(QFileInfo(tip.mid(1).chopped(1)).fileName())));
        QCOMPARE(page.status(), QStringLiteral("扫描完成 · 未发现威胁 (%1)").arg(untrustedText(folder)));
        QCOMPARE(journal().records().size(), 1);
        QCOMPARE(journal().records().first().target, folder);
        int perFile = 0;
        // The comparison counts as 0 or 1, so the sum is the number of scanner runs, one for each
        // file. The record holds the program's name in lower case.
        for (const QJsonObject &call : standin::calls(QStringLiteral("program")))
            perFile += call.value(QStringLiteral("program")).toString() == QLatin1String("mpcmdrun.exe");
        QCOMPARE(perFile, 1200);
    }

    void badTargetsAndFailures()
    {
        KR_REQUIRE_STANDIN();
        Page page;
        QVERIFY(page.showReady());
        auto *path = page.find<QLineEdit>("virus-path");
        auto *start = page.find("virus-start");
        // Only blanks: trimmed to nothing, the path is refused like a missing one and the line
        // ends after the colon.
        path->setText(QStringLiteral("   "));
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(!page.panel->isRunning());
        QCOMPARE(page.status(), QStringLiteral("目标不存在: "));
        QVERIFY(page.statusLine()->styleSheet().contains(QLatin1String(theme::danger())));
        path->setText(QDir::tempPath() + QStringLiteral("/nothing-here"));
        QTest::mouseClick(start, Qt::LeftButton);
        // The target is checked before a run is started, so the refusal is there as soon as the
        // click returns.
        QVERIFY(!page.panel->isRunning());
        QCOMPARE(page.status(), QStringLiteral("目标不存在: ") + untrustedText(QDir::tempPath() + "/nothing-here"));

        // A scan that fails: no command-line scanner on the machine.
        QFile::remove(standin::hostPath(kMpCmdRun));
        // The file exists, so the target check passes and the failure can only come from the
        // missing scanner.
        const QString file = QDir::tempPath() + QStringLiteral("/one.exe");
        makeFile(file);
        path->setText(file);
        // Kept to show below that a failed scan leaves the card on the result of the status check.
        const QString card = page.card()->text();
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(page.waitIdle());
        QCOMPARE(page.status(), QStringLiteral("扫描失败: ") +
                                    untrustedText("未找到 Windows Defender 命令行工具(MpCmdRun.exe),无法逐文件扫描"));
        QVERIFY(page.statusLine()->styleSheet().contains(QLatin1String(theme::danger())));
        QVERIFY(page.find("virus-start")->isVisible());
        QVERIFY(path->isEnabled());
        QCOMPARE(page.card()->text(), card);
        QVERIFY(journal().records().isEmpty());

        // A full scan whose script answers garbage.
        QVERIFY(standin::setDefenderState({{QStringLiteral("mode"), QStringLiteral("non-json")},
                                           {QStringLiteral("errorText"), QStringLiteral("<b>policy</b>")}}));
        // Has to be set up before the click, because the question is modal and the click does not
        // return until it is answered.
        krtest::answerMessageBox(QMessageBox::Yes);
        QTest::mouseClick(page.find("virus-full"), Qt::LeftButton);
        QVERIFY(page.waitIdle());
        QCOMPARE(page.status(), QStringLiteral("扫描失败: ") + untrustedText("Defender 调用失败: <b>policy</b>"));
        // The label takes its text literally, so the tag in the message is visible without being
        // escaped.
        QCOMPARE(page.statusLine()->textFormat(), Qt::PlainText);
        QVERIFY(journal().records().isEmpty());
    }

    void fullScanAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("starts");
        QTest::newRow("no") << int(QMessageBox::No) << false;
        // Here Escape is only a sign for the test body, which then rejects the box instead of
        // looking for a button.
        QTest::newRow("closed") << int(QMessageBox::Escape) << false;
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    }

    void fullScanAsksFirst()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(int, answer);
        QFETCH(bool, starts);
        QVERIFY(standin::setDefenderState({{QStringLiteral("scanMs"), 0}}));
        Page page;
        QVERIFY(page.showReady());
        QString question;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        // Set up before the click and called while the box is open inside it. Capturing by
        // reference is sound because the click returns only after the box has closed, when both
        // variables are filled.
        krtest::whenModal<QMessageBox>([&](QMessageBox *box) {
            question = box->windowTitle() + QLatin1Char('|') + box->text();
            defaultButton = box->standardButton(box->defaultButton());
            if (answer == QMessageBox::Escape)
                box->reject();
            else
                box->button(static_cast<QMessageBox::StandardButton>(answer))->click();
        });
        QTest::mouseClick(page.find("virus-full"), Qt::LeftButton);
        QCOMPARE(question,
                 QStringLiteral("全盘扫描|全盘扫描会检查整机所有文件,可能耗时数十分钟到数小时,期间可随时取消。\n\n"
                                "确定开始吗?"));
        // Pressing Enter without reading must not start a scan that may take hours.
        QCOMPARE(defaultButton, QMessageBox::No);
        QCOMPARE(page.panel->isRunning(), starts);
        QVERIFY(page.waitIdle());
        // The status check is one PowerShell run and an accepted full scan the second. After a
        // refusal the record holds only the first.
        QCOMPARE(powerShellRuns().size(), starts ? 2 : 1);
        QCOMPARE(journal().records().size(), starts ? 1 : 0);
        if (starts)
            QCOMPARE(journal().records().first().target, QStringLiteral("全盘扫描"));
    }

    void cancelEndsTheHangingScan()
    {
        KR_REQUIRE_STANDIN();
        Page page;
        QVERIFY(page.showReady());
        const QString card = page.card()->text();
        // Set after the status check, so only the scan hangs. A minute is longer than each of the
        // waits below, so the scan cannot end by itself in time.
        QVERIFY(standin::setDefenderState({{QStringLiteral("scanMs"), 60000}}));
        // Nothing runs: cancel does nothing.
        QMetaObject::invokeMethod(page.panel.get(), "onCancelScan");
        QTest::mouseClick(page.find("virus-quick"), Qt::LeftButton);
        // Waits until the scan's process is on record, so the cancel meets a running child and not
        // one still being started.
        QTRY_COMPARE_WITH_TIMEOUT(powerShellRuns().size(), 2, 20000);
        // The number of seconds depends on the machine, so only the start of the heartbeat line is
        // compared.
        QTRY_VERIFY_WITH_TIMEOUT(page.status().startsWith(QStringLiteral("扫描中… 已用 ")), 10000);
        const QJsonObject child = powerShellRuns().last();
        QTest::mouseClick(page.find("virus-cancel"), Qt::LeftButton);
        // Five seconds against a scan of sixty: the page can become idle only because the child
        // was ended.
        QVERIFY(page.waitIdle(5000));
        QCOMPARE(page.status(), QStringLiteral("已取消扫描"));
        QVERIFY(processGone(child));
        QVERIFY(page.find("virus-start")->isVisible());
        QVERIFY(!page.find("virus-cancel")->isVisible());
        QCOMPARE(page.card()->text(), card);
        QCOMPARE(page.panel->threatModel()->rowCount(), 0);
        // A cancelled scan leaves no entry in the journal.
        QVERIFY(journal().records().isEmpty());
    }

    void pageGoingAwayDuringARun()
    {
        KR_REQUIRE_STANDIN();
        {
            // The run has ended and its thread has finished, but the page has not yet heard:
            // going away now touches nothing that is gone.
            QFile::remove(standin::hostPath(kPowerShell));
            Page page;
            page.panel->show();
            // The run's thread is a child of the panel and is found by its type alone.
            auto *thread = page.panel->findChild<QThread *>();
            QVERIFY(thread);
            // The thread is told to quit and ends, while the page hears nothing of it.
            QElapsedTimer waited;
            waited.start();
            // Delivers only the calls queued for the thread object, so it can quit while those for
            // the page stay in the queue. Sleeping instead of qWait() matters, as qWait() would
            // deliver the page's events too.
            while (!thread->isFinished() && waited.elapsed() < 20000) {
                QCoreApplication::sendPostedEvents(thread, QEvent::MetaCall);
                QThread::msleep(5);
            }
            QVERIFY(thread->isFinished());
            // Confirms the state in between: the thread is finished and the page still believes it
            // is running. Without this, the reset below would only destroy an idle page.
            QVERIFY(page.panel->isRunning());
            page.panel.reset();
            // Whatever is still queued is delivered now that the page is gone.
            QCoreApplication::processEvents();
            standin::installProgram(kPowerShell);
        }
        {
            // A hanging quick scan: the child is ended with the page.
            Page page;
            QVERIFY(page.showReady());
            QVERIFY(standin::setDefenderState({{QStringLiteral("scanMs"), 60000}}));
            QTest::mouseClick(page.find("virus-quick"), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(powerShellRuns().size(), 2, 20000);
            const QJsonObject child = powerShellRuns().last();
            QElapsedTimer timer;
            timer.start();
            page.panel.reset();
            // The page may wait a short while for its run but not for the whole minute. By the
            // time reset() returns, the child has to be gone.
            QVERIFY(timer.elapsed() < 3500);
            QVERIFY(processGone(child));
        }
        {
            // A folder scan collecting its results for longer than the page waits: the run is
            // let go, ends on its own, and reaches nothing of the page.
            standin::clearCalls();
            // The folder is empty, so after the status check the next PowerShell run is the one
            // that collects the results, and it takes five seconds.
            QVERIFY(standin::setDefenderState({{QStringLiteral("collectMs"), 5000}}));
            const QString folder = QDir::tempPath() + QStringLiteral("/empty-folder");
            QDir().mkpath(folder);
            Page page;
            QVERIFY(page.showReady());
            page.find<QLineEdit>("virus-path")->setText(folder);
            QTest::mouseClick(page.find("virus-start"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(powerShellRuns().size() == 2, 20000);
            const QJsonObject collect = powerShellRuns().last();
            QCOMPARE(kindOf(collect), QStringLiteral("custom-collect"));
            page.panel.reset();
            // The ten seconds leave room for the five of the collecting step, which runs to its
            // end without the page.
            QTRY_VERIFY_WITH_TIMEOUT(processGone(collect), 10000);
            // Its thread and scanner delete themselves once the step is over.
            QTest::qWait(300);
            // The run did finish, but with the page gone nothing is left to write its entry.
            QVERIFY(journal().records().isEmpty());
        }
    }

    void explainRoutesTheSelectedThreat()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(standin::setDefenderState(threeThreats()));
        // Filled when the window builds the page and owned by the window. It is declared before
        // the window because the factory holds a reference to it.
        FakeAiPage *ai = nullptr;
        QList<PageEntry> pages;
        for (const PageEntry &entry : defaultPages())
            if (entry.ids.contains(QStringLiteral("virus-scan")) || entry.ids.contains(QStringLiteral("unlocker")))
                pages.append(entry);
        // Registered under the id that the explain button switches to, so the window opens this
        // page in place of the real one.
        pages.append({{QStringLiteral("ai-chat")},
                      QStringLiteral("AI 诊断"),
                      [&ai](MainWindow *window) { return ai = new FakeAiPage(window); },
                      {}});
        MainWindow window(pages);
        window.resize(1320, 800);
        window.show();
        // Switching to the page is its first show, so the status check starts here.
        window.onPanelRequested(QStringLiteral("virus-scan"));
        auto *panel = qobject_cast<VirusScanPanel *>(window.panel(QStringLiteral("virus-scan")));
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isRunning(), 20000);
        auto *explain = panel->findChild<QPushButton *>(QStringLiteral("virus-explain"));
        auto *table = panel->findChild<QTableView *>(QStringLiteral("virus-threats"));
        QVERIFY(!explain->isEnabled());
        QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("virus-quick")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isRunning(), 20000);
        QCOMPARE(table->model()->rowCount(), 3);
        // Threats in the table are not enough: the button depends on a selected row.
        QVERIFY(!explain->isEnabled());
        table->selectRow(1);
        QVERIFY(explain->isEnabled());
        QTest::mouseClick(explain, Qt::LeftButton);
        // The click switches the window to the AI page and hands it the threat of row 1, once.
        QCOMPARE(window.currentPanelId(), QStringLiteral("ai-chat"));
        QCOMPARE(ai->asked.size(), 1);
        QCOMPARE(ai->asked.first().name, QStringLiteral("PUA:Win32/Medium"));
        QCOMPARE(ai->asked.first().file, QStringLiteral("file:_C:\\Users\\Public\\Downloads\\toolbar.msi"));

        // A new user scan empties the table and takes the button away.
        window.onPanelRequested(QStringLiteral("virus-scan"));
        // The new state names no threats, and its half second keeps the scan running while the
        // table is checked.
        QVERIFY(standin::setDefenderState({{QStringLiteral("scanMs"), 500}}));
        table->selectRow(0);
        QVERIFY(explain->isEnabled());
        QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("virus-quick")), Qt::LeftButton);
        // The old threats go as soon as the scan starts, not when it ends, and the selection goes
        // with them.
        QCOMPARE(table->model()->rowCount(), 0);
        QVERIFY(!explain->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isRunning(), 20000);
        QVERIFY(!explain->isEnabled());
    }

    void rendersInBothLooks_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("available");
        QTest::newRow("light") << "light" << true;
        QTest::newRow("dark") << "dark" << true;
        QTest::newRow("light, unavailable") << "light" << false;
        QTest::newRow("dark, unavailable") << "dark" << false;
    }

    void rendersInBothLooks()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, mode);
        QFETCH(bool, available);
        // The theme is applied before the page is built, so the page starts out in the colours
        // being checked.
        Singleton<SettingsService>::instance().setThemeMode(mode);
        theme::applyToApplication();
        QJsonObject state = threeThreats();
        state.insert(QStringLiteral("available"), available);
        QVERIFY(standin::setDefenderState(state));
        Page page;
        page.panel->resize(1100, 760);
        // showReady() stands first on purpose: with the operands swapped, an unavailable Defender
        // would skip it and the page would never be shown. In that case it still waits for the
        // check to end, and its false result is accepted.
        QVERIFY(page.showReady() || !available);
        if (available) {
            QTest::mouseClick(page.find("virus-quick"), Qt::LeftButton);
            QVERIFY(page.waitIdle());
            // A selected row brings the selection colours and the enabled explain button into the
            // picture.
            page.table()->selectRow(0);
        }
        QVERIFY(QTest::qWaitForWindowExposed(page.panel.get(), krtest::kXWindowWaitMs));
        const QPixmap image = page.panel->grab();
        // A pixel near the corner lies outside the page's widgets and has to show the window
        // background of the chosen theme.
        QCOMPARE(image.toImage().pixelColor(2, 2), theme::fromHex(theme::bgWindow()));
        // Without the variable the page is still drawn and checked, but no picture is saved. With
        // it, the dark unavailable row writes virus-scan-dark-unavailable.png.
        const QString folder = qEnvironmentVariable("KR_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            QVERIFY(image.save(QStringLiteral("%1/virus-scan-%2%3.png")
                                   .arg(folder, mode, available ? QString() : QStringLiteral("-unavailable"))));
        // The mode and the application's style outlive the page, so both return to light.
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        theme::applyToApplication();
    }
};

// The classes with Q_OBJECT stand in this .cpp file, so moc's output has to be included after
// them.
QTEST_MAIN(TestVirusScanPanel)
#include "tst_virusscanpanel.moc"
