// The port page: its texts and row choice on crafted endpoints, and the page on a helper that
// holds one loopback port over TCP and UDP, IPv4 and IPv6: the query with and without the
// listen-only box, bad port numbers, the listener list, and ending the owner only after Yes,
// only while its PID still runs the program the row showed, never this program or PID 4.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>

#include <memory>

#include "accessibledriver.h"
#include "appcore/settingsservice.h"
#include "pagedriver.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/ports/portpanel.h"
#include "ui/panels/ports/porttexts.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;

namespace {

// Puts a PortPanel on screen, works its field, buttons, box and table, and compares the visible
// texts, button states and message boxes with exact expected values. The text and row rules are
// first tested on crafted endpoints without a page. Tests of real ports start a helper process
// through holdPort, hand its port number to a fresh Page and wait for the panel's queried signal
// before they read the table. Tests of selection and refusal put crafted rows in with showRows
// instead, so no query has to run first. Message box answers are arranged before the click or
// press that opens the box.
struct PortHolder : QProcess {
    quint16 port = 0;
    bool ipv6 = false; // the IPv6 pair is bound too
    // Narrowed to the type NetConnection uses for PIDs. QProcess reports 0 once the process has
    // ended, so a test that needs the PID afterwards must store it while the helper still runs.
    quint32 pid() const { return static_cast<quint32>(processId()); }
    // Runs on each way out of a test, a failed QVERIFY included, so the helper is gone and its
    // ports are released before the next test starts. Waiting after kill() also keeps QProcess
    // from being destroyed while its child still runs.
    ~PortHolder() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished();
        }
    }
};

// Returns null when the helper does not start, prints nothing within ten seconds or reports no
// usable port, so a caller must check the pointer before using it. The words in extra go to the
// helper after its own two arguments.
std::unique_ptr<PortHolder> holdPort(const QStringList &extra = {})
{
    auto holder = std::make_unique<PortHolder>();
    // The port argument is 0 and the number really held is read back from the helper's output, so
    // no test relies on one fixed port being free.
    holder->start(krtest::helperProgram(), QStringList{QStringLiteral("bind-port"), QStringLiteral("0")} + extra);
    if (!holder->waitForStarted() || !holder->waitForReadyRead(10000))
        return nullptr;
    // The first line carries the port and an IPv6 flag: "49731 1" gives port 49731 and ipv6 true.
    // A missing or unreadable first word converts to 0, which the return below turns into a null
    // holder.
    const QList<QByteArray> words = holder->readLine().trimmed().split(' ');
    holder->port = static_cast<quint16>(words.value(0).toUInt());
    holder->ipv6 = words.value(1) == "1";
    return holder->port ? std::move(holder) : nullptr;
}

// Builds one crafted row. Protocol 0 is TCP and 1 is UDP; family 0 is IPv4 and 1 is IPv6, as the
// expected cell texts in choosesAndShowsRows show.
NetConnection endpoint(int protocol, int family, const QString &local, quint16 port, TcpState state, quint32 pid,
                       const QString &name = QStringLiteral("app.exe"))
{
    NetConnection c;
    c.protocol = protocol;
    c.family = family;
    c.localAddress = local;
    c.localPort = port;
    // Only a TCP row that is not listening gets a peer, on port 443 of the loopback address of its
    // family. Listeners and UDP rows keep the default remote fields, which the page shows as a
    // dash.
    if (protocol == 0 && state != TcpState::Listen) {
        c.remoteAddress = family ? QStringLiteral("::1") : QStringLiteral("127.0.0.1");
        c.remotePort = 443;
    }
    // UDP has no connection state, so whatever the caller passed is replaced by Unknown for such a
    // row.
    c.state = protocol == 0 ? state : TcpState::Unknown;
    c.pid = pid;
    c.processName = name;
    return c;
}

// Holds a shown panel with the spy and table pointer the tests share. Each test makes its own, so
// neither rows nor counted signals pass from one test to the next.
class Page
{
public:
    Page()
    {
        panel.resize(1100, 700);
        panel.show();
        // The spy has to be in place before a query is started, because waitForQuery learns of a
        // finished query only through it.
        queried.reset(new QSignalSpy(&panel, &PortPanel::queried));
        table = panel.findChild<QTableWidget *>(QStringLiteral("ports-table"));
    }
    // Looks a child up by object name and type, and gives null when either differs. The callers
    // use the result unchecked, so renaming a widget in the panel means changing the name here
    // too.
    template <typename T = QLabel> T *find(const char *name) const { return panel.findChild<T *>(QLatin1String(name)); }
    QString status() const { return find<QLabel>("ports-status")->text(); }
    QString statusSheet() const { return find<QLabel>("ports-status")->styleSheet(); }
    // Types the text and clicks the query button as a user would. It returns true for refused
    // input as well, because the panel emits queried after rejecting a bad number.
    bool query(const QString &port)
    {
        find<QLineEdit>("ports-port")->setText(port);
        QTest::mouseClick(find<QPushButton>("ports-query"), Qt::LeftButton);
        return waitForQuery();
    }
    // Waits up to 20 seconds for one finished query and uses up its signal.
    bool waitForQuery()
    {
        // The signal may already have come during the click. QSignalSpy::wait() notices only new
        // emissions, so without the isEmpty() check such a query would look like a timeout.
        if (queried->isEmpty() && !queried->wait(20000))
            return false;
        // Emptied so that the next wait needs a new query, and so that a test can show that no
        // further query ran.
        queried->clear();
        return true;
    }
    // A cell without an item reads as an empty string. Row -1, which rowOf returns when nothing
    // matches, therefore gives a list of empty texts: the comparison fails and no null item is
    // read.
    QStringList rowTexts(int row) const
    {
        QStringList texts;
        for (int column = 0; column < table->columnCount(); ++column)
            texts << (table->item(row, column) ? table->item(row, column)->text() : QString());
        return texts;
    }
    QList<QStringList> rows() const
    {
        QList<QStringList> all;
        for (int row = 0; row < table->rowCount(); ++row)
            all << rowTexts(row);
        return all;
    }
    // The address alone does not name a row, since the helper holds the same address and port over
    // both TCP and UDP; the protocol text tells the two apart.
    int rowOf(const QString &local, const QString &protocol) const
    {
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 1)->text() == local && table->item(row, 0)->text() == protocol)
                return row;
        return -1;
    }

    PortPanel panel;
    // Declared after panel, so it is destroyed first and the spy goes while the object it watches
    // still exists.
    std::unique_ptr<QSignalSpy> queried;
    // Owned by the panel, so it must not be deleted here and is valid only as long as the panel
    // is.
    QTableWidget *table = nullptr;
};

// Looks for the declaration as literal text, with one space after the colon and a closing
// semicolon; a sheet written in another layout would not match.
bool colourIs(const QString &sheet, const char *colour)
{
    return sheet.contains(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
}

} // namespace

// Wine's TCP and UDP tables name no owning process (every row has PID 0): what needs the
// owner cannot be seen there.
#define skipWithoutOwners(page)                                                                                        \
    do {                                                                                                               \
        if (krtest::runningUnderWine() && !(page).rows().isEmpty() &&                                                  \
            (page).rows().first().value(4) == QLatin1String("0"))                                                      \
            QSKIP("Wine: the TCP and UDP tables name no owning process");                                              \
    } while (false)

class TestPortPanel : public QObject
{
    Q_OBJECT

private slots:
    // Sets one theme mode before the first page is built, so the colour check does not depend on
    // the mode the settings held before.
    void initTestCase() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }

    // 0 is the answer for every refused text, so callers can treat it as "no port". Both ends of
    // the range, 1 and 65535, are accepted, and blanks around a number are ignored.
    void parsesThePortField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("too large") << "70000" << 0;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("negative") << "-80" << 0;
        QTest::newRow("blanks around") << " 8080 " << 8080;
        QTest::newRow("lowest") << "1" << 1;
        QTest::newRow("highest") << "65535" << 65535;
    }
    void parsesThePortField()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        // The cast gives both sides the same type, which QCOMPARE requires.
        QCOMPARE(int(portpage::parsePort(text)), port);
    }

    void choosesAndShowsRows()
    {
        // The PIDs 10 to 15 serve as row labels: the checks below compare lists of PIDs to see
        // which rows were kept and in what order.
        const QList<NetConnection> all = {
            endpoint(0, 0, QStringLiteral("0.0.0.0"), 8080, TcpState::Listen, 10),
            endpoint(1, 1, QStringLiteral("::"), 8080, TcpState::Unknown, 11, QString()),
            endpoint(0, 1, QStringLiteral("::1"), 8080, TcpState::Established, 12),
            endpoint(0, 0, QStringLiteral("127.0.0.1"), 22, TcpState::Listen, 13),
            endpoint(0, 1, QStringLiteral("::"), 445, TcpState::Listen, 14),
            endpoint(1, 0, QStringLiteral("0.0.0.0"), 22, TcpState::Unknown, 15),
        };
        const auto pids = [](const QList<NetConnection> &rows) {
            QList<quint32> result;
            for (const NetConnection &row : rows)
                result << row.pid;
            return result;
        };
        // Port 8080 is the local port of the first three rows, and they keep their input order.
        // With the listen-only flag the UDP row 11 and the established row 12 drop out, which
        // leaves 10.
        QCOMPARE(pids(portpage::endpointsOnPort(all, 8080, false)), (QList<quint32>{10, 11, 12}));
        QCOMPARE(pids(portpage::endpointsOnPort(all, 8080, true)), (QList<quint32>{10}));
        QCOMPARE(pids(portpage::endpointsOnPort(all, 9, false)), QList<quint32>{});
        // Sorted by port: 22 (PID 13), 445 (PID 14), 8080 (PID 10). The UDP row on port 22 is left
        // out because it does not listen in the TCP sense.
        QCOMPARE(pids(portpage::listeners(all)), (QList<quint32>{13, 14, 10}));

        // The columns are protocol, local end, remote end, state, PID and name. IPv6 addresses
        // stand in brackets so that the port's colon can be told from the address's own, and an
        // empty name gets a text of its own.
        QCOMPARE(portpage::cells(all.at(0)), (QStringList{"TCP IPv4", "0.0.0.0:8080", "—", "监听中", "10", "app.exe"}));
        QCOMPARE(portpage::cells(all.at(1)), (QStringList{"UDP IPv6", "[::]:8080", "—", "—", "11", "(未知)"}));
        QCOMPARE(portpage::cells(all.at(2)),
                 (QStringList{"TCP IPv6", "[::1]:8080", "[::1]:443", "已建立", "12", "app.exe"}));
        NetConnection odd = all.at(2);
        // A state value the page has no text for must leave the cell empty, which differs from the
        // dash a UDP row shows.
        odd.state = static_cast<TcpState>(13);
        QCOMPARE(portpage::cells(odd).at(3), QString());

        QCOMPARE(portpage::portSummary(8080, 3), QStringLiteral("端口 8080:3 个占用项"));
        // A count of 0 gives a sentence of its own here, while the listener summary below simply
        // prints the number 0.
        QCOMPARE(portpage::portSummary(9, 0), QStringLiteral("端口 9:未发现占用进程"));
        QCOMPARE(portpage::listenerSummary(0), QStringLiteral("全部 TCP 监听端口:0 个"));
        // The name is wrapped in U+2068 and U+2069, the Unicode isolate marks, so right-to-left
        // characters in a program's name cannot reorder the PID and the text after it.
        QCOMPARE(portpage::killQuestion(QStringLiteral("app.exe"), 10),
                 QStringLiteral("确定要强制结束进程 \u2068app.exe\u2069 (PID 10) 吗?\n未保存的数据可能丢失。"));
        // The first argument is the PID to end and the second is this program's own. PID 0 has a
        // reason of its own, and an empty answer, as for PID 5 below, means that ending is
        // allowed.
        QCOMPARE(portpage::killRefusal(0, 99),
                 QStringLiteral("该连接已没有所属进程 (如 TIME_WAIT 等已关闭的连接),无需结束"));
        QCOMPARE(portpage::killRefusal(99, 99), QStringLiteral("不能结束 KelvoRanth 自身进程"));
        QCOMPARE(portpage::killRefusal(4, 99), QStringLiteral("不能结束系统关键进程"));
        QVERIFY(portpage::killRefusal(5, 99).isEmpty());
    }

    void nothingUntilAsked()
    {
        Page page;
        // Runs the event loop for a moment, so a query the page started by itself on showing would
        // have a chance to report before the spy is checked.
        QTest::qWait(50);
        QVERIFY(page.queried->isEmpty());
        QCOMPARE(page.table->rowCount(), 0);
        QCOMPARE(page.status(), QStringLiteral("输入端口号后点查询,或列出全部监听端口"));
    }

    void queriesTheHelpersPort()
    {
        auto holder = holdPort();
        QVERIFY(holder);
        const QString port = QString::number(holder->port);
        const QString pid = QString::number(holder->pid());
        const QString name = QFileInfo(krtest::helperProgram()).fileName();
        Page page;
        QVERIFY(page.query(port));
        // The helper holds one TCP and one UDP endpoint for each address family, so there are two
        // rows with IPv4 alone and four with IPv6.
        const int expected = holder->ipv6 ? 4 : 2;
        QCOMPARE(page.table->rowCount(), expected);
        // Placed after the row count, so the count is still tested under Wine, and after the
        // query, because the macro reads the PID column of the first row.
        skipWithoutOwners(page);
        QCOMPARE(page.status(), QStringLiteral("端口 %1:%2 个占用项").arg(port).arg(expected));
        QCOMPARE(page.rowTexts(page.rowOf(QStringLiteral("127.0.0.1:") + port, QStringLiteral("TCP IPv4"))),
                 (QStringList{"TCP IPv4", "127.0.0.1:" + port, "—", "监听中", pid, name}));
        QCOMPARE(page.rowTexts(page.rowOf(QStringLiteral("127.0.0.1:") + port, QStringLiteral("UDP IPv4"))),
                 (QStringList{"UDP IPv4", "127.0.0.1:" + port, "—", "—", pid, name}));
        if (holder->ipv6)
            QCOMPARE(page.rowTexts(page.rowOf(QStringLiteral("[::1]:") + port, QStringLiteral("TCP IPv6"))),
                     (QStringList{"TCP IPv6", "[::1]:" + port, "—", "监听中", pid, name}));
        // The first cell also carries the owner's PID as a number under Qt::UserRole, apart from
        // the text in the PID column.
        QCOMPARE(page.table->item(0, 0)->data(Qt::UserRole).toUInt(), holder->pid());

        // Listen only: the TCP listeners stay.
        page.find<QCheckBox>("ports-listen-only")->setChecked(true);
        QVERIFY(page.query(port));
        // The UDP half drops out, as UDP sockets have no listening state: four rows become two,
        // and two become one.
        QCOMPARE(page.table->rowCount(), expected / 2);
        for (const QStringList &row : page.rows())
            QCOMPARE(row.at(3), QStringLiteral("监听中"));
        // Clearing the box does not bring the hidden rows back: the checks below still find
        // expected / 2 rows, since the refused numbers load nothing new.
        page.find<QCheckBox>("ports-listen-only")->setChecked(false);

        // Bad numbers keep the table.
        for (const QString &bad : {QStringLiteral("0"), QStringLiteral("70000"), QStringLiteral("abc"), QString()}) {
            QVERIFY(page.query(bad));
            QCOMPARE(page.status(), QStringLiteral("请输入有效端口号 (1-65535)"));
            QCOMPARE(page.table->rowCount(), expected / 2);
        }

        // Every listener, in port order, the helper's among them.
        QTest::mouseClick(page.find<QPushButton>("ports-list-all"), Qt::LeftButton);
        // The list of all listeners ends with the same queried signal as a port query, so the same
        // wait serves both.
        QVERIFY(page.waitForQuery());
        QVERIFY(page.rowOf(QStringLiteral("127.0.0.1:") + port, QStringLiteral("TCP IPv4")) >= 0);
        // The count comes from the table itself, because other programs on the machine may be
        // listening too and their number cannot be known beforehand.
        QCOMPARE(page.status(), QStringLiteral("全部 TCP 监听端口:%1 个").arg(page.table->rowCount()));
        quint16 previous = 0;
        for (const QStringList &row : page.rows()) {
            QCOMPARE(row.at(3), QStringLiteral("监听中"));
            // Takes the part after the last colon, so "[::1]:8080" gives 8080 despite the colons
            // in the address.
            const quint16 rowPort = static_cast<quint16>(row.at(1).section(QLatin1Char(':'), -1).toUInt());
            // Equal neighbours are allowed, since one port can have a listener on several
            // addresses.
            QVERIFY(rowPort >= previous);
            previous = rowPort;
        }
    }

    void killsOnlyAfterYes()
    {
        auto holder = holdPort();
        QVERIFY(holder);
        const QString port = QString::number(holder->port);
        // Stored now because the holder's pid() no longer gives this number once the process has
        // ended, and the checks after the kill need it.
        const quint32 pid = holder->pid();
        Page page;
        QVERIFY(page.query(port));
        skipWithoutOwners(page);
        // Any row will do: the helper holds the queried port, so the first row names it as the
        // owner.
        page.table->setCurrentCell(0, 0);

        QString question;
        // Arranged before the click, since the box opens in answer to it. The question is stored
        // for the comparison that follows.
        krtest::answerMessageBox(QMessageBox::No, &question);
        QTest::mouseClick(page.find<QPushButton>("ports-kill"), Qt::LeftButton);
        QCOMPARE(question, QStringLiteral("确定要强制结束进程 \u2068%1\u2069 (PID %2) 吗?\n未保存的数据可能丢失。")
                               .arg(QFileInfo(krtest::helperProgram()).fileName())
                               .arg(pid));
        // Waiting in vain for 300 ms shows that the helper survived the No. The spy, emptied by
        // the query above, must then still be empty: declining does not refresh the page either.
        QVERIFY(!holder->waitForFinished(300));
        QVERIFY(page.queried->isEmpty());

        krtest::answerMessageBox(QMessageBox::Yes);
        QTest::mouseClick(page.find<QPushButton>("ports-kill"), Qt::LeftButton);
        QVERIFY(holder->waitForFinished(10000));
        // Nothing is clicked here: ending a process makes the page repeat its query by itself, and
        // the table is read only after that answer.
        QVERIFY(page.waitForQuery());
        // The port is free once its holder is gone, and tests running beside this one may take
        // it for their own connections at once: the query again shows no row of the ended
        // process, and says the port is free unless such a row came.
        for (int row = 0; row < page.table->rowCount(); ++row)
            QVERIFY(page.table->item(row, 4)->text() != QString::number(pid));
        // The status after a kill is this prefix followed by the usual summary of the repeated
        // query, so both results stand in one line.
        const QString ended = QStringLiteral("已强制结束进程 PID %1 · ").arg(pid);
        if (page.table->rowCount() == 0)
            QCOMPARE(page.status(), ended + QStringLiteral("端口 %1:未发现占用进程").arg(port));
        else
            QCOMPARE(page.status(),
                     ended + QStringLiteral("端口 %1:%2 个占用项").arg(port).arg(page.table->rowCount()));
        QVERIFY(colourIs(page.statusSheet(), theme::success()));

        // A new answer, nothing selected in it: nothing to end.
        QVERIFY(!page.find<QPushButton>("ports-kill")->isEnabled());
    }

    // "结束选中进程" acts on the selected row: disabled (and read as such) with none, and while a
    // query runs; a screen reader selects a row and presses it, and the question names that
    // row's process. A new answer chooses nothing again.
    void theKillButtonNeedsARow()
    {
        Page page;
        auto *kill = page.find<QPushButton>("ports-kill");
        QVERIFY(!kill->isEnabled());
        QVERIFY(krtest::accessibleOf(kill)->state().disabled);
        // Crafted rows go straight into the page through showRows without a query. The box is
        // answered No below, so nothing is done to these PIDs.
        const QList<NetConnection> rows = {
            endpoint(0, 0, QStringLiteral("127.0.0.1"), 80, TcpState::Listen, 999990, QStringLiteral("first.exe")),
            endpoint(0, 0, QStringLiteral("127.0.0.1"), 81, TcpState::Listen, 999991, QStringLiteral("second.exe"))};
        page.panel.showRows(rows);
        QVERIFY(!kill->isEnabled());

        // The second row is chosen on purpose: a page that acted on the first row whatever was
        // selected would name first.exe in the question.
        QVERIFY(krtest::selectRowAccessibly(page.table, 1));
        QVERIFY(kill->isEnabled());
        QVERIFY(!krtest::accessibleOf(kill)->state().disabled);
        QString question;
        krtest::answerMessageBox(QMessageBox::No, &question);
        QVERIFY(krtest::pressAccessibly(kill));
        // Retried while the event loop runs, because a press through the accessibility interface
        // may take effect after the call has returned.
        QTRY_COMPARE(question, portpage::killQuestion(QStringLiteral("second.exe"), 999991));

        // A new answer without the chosen row chooses no other in its place.
        page.panel.showRows({rows.first()});
        QCOMPARE(page.table->rowCount(), 1);
        QVERIFY(!page.table->selectionModel()->hasSelection());
        QVERIFY(!kill->isEnabled());

        // The row chosen earlier is back in the listing, yet its selection is not restored.
        page.panel.showRows(rows);
        QVERIFY(!kill->isEnabled());
        QVERIFY(krtest::selectRowAccessibly(page.table, 0));
        QVERIFY(kill->isEnabled());

        // A closed connection (TIME_WAIT) has no owning process: nothing to end, and the tip
        // says so rather than blaming a system process.
        page.panel.showRows(
            {rows.first(), endpoint(0, 0, QStringLiteral("127.0.0.1"), 82, TcpState::TimeWait, 0, QString())});
        QVERIFY(krtest::selectRowAccessibly(page.table, 1));
        QVERIFY(!kill->isEnabled());
        QVERIFY(krtest::accessibleOf(kill)->state().disabled);
        QCOMPARE(kill->toolTip(), portpage::killButtonTip(0));
        QVERIFY(!kill->toolTip().contains(QStringLiteral("系统进程")));
        QVERIFY(krtest::selectRowAccessibly(page.table, 0));
        QVERIFY(kill->isEnabled());
        // Row 0 is selected and can be ended at this point, so the disabled button checked below
        // can only come from the running query.
        QTest::mouseClick(page.find<QPushButton>("ports-list-all"), Qt::LeftButton);
        QVERIFY(page.panel.isQuerying());
        QVERIFY(!kill->isEnabled());
        // Lets the query finish before the page goes out of scope.
        QVERIFY(page.waitForQuery());
    }

    // Tab leaves a table that holds rows for "结束选中进程", Shift+Tab comes back: the arrow keys
    // choose the row.
    void tabLeavesTheTable()
    {
        Page page;
        page.panel.activateWindow();
        // A widget has keyboard focus only while its window is active, so each focus check below
        // depends on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&page.panel));
        page.panel.showRows(
            {endpoint(0, 0, QStringLiteral("127.0.0.1"), 80, TcpState::Listen, 999990, QStringLiteral("first.exe")),
             endpoint(0, 0, QStringLiteral("127.0.0.1"), 81, TcpState::Listen, 999991, QStringLiteral("second.exe"))});
        page.table->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(page.table->hasFocus());
        // The arrow key alone must select a row, which is what makes it reasonable for Tab to
        // leave the table instead of stepping through its cells.
        QTest::keyClick(page.table, Qt::Key_Down);
        QVERIFY(!page.table->selectionModel()->selectedRows().isEmpty());
        auto *kill = page.find<QPushButton>("ports-kill");
        QTest::keyClick(page.table, Qt::Key_Tab);
        QTRY_VERIFY(kill->hasFocus());
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the test has to send
        // that form.
        QTest::keyClick(kill, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(page.table->hasFocus());
        QTest::keyClick(page.table, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(!page.table->hasFocus());
    }

    void aPidRunningAnotherProgramIsNotEnded()
    {
        KR_REQUIRE_STANDIN(); // the helper runs another image in its own place
        const QString trigger = QDir::temp().filePath(QStringLiteral("exec-now"));
        // A file left by an earlier run would make the helper switch programs at once, before the
        // query has recorded the first one.
        QFile::remove(trigger);
        const QString sleeper = QStandardPaths::findExecutable(QStringLiteral("sleep"));
        QVERIFY(!sleeper.isEmpty());
        // These words tell the helper to replace itself with sleep for 60 seconds once the trigger
        // file exists. The PID stays the same while the program behind it changes, just as it
        // would look after a PID was reused.
        auto holder = holdPort({QStringLiteral("exec-when"), trigger, sleeper, QStringLiteral("60")});
        QVERIFY(holder);
        Page page;
        QVERIFY(page.query(QString::number(holder->port)));
        // The row is chosen while it still describes the helper; the switch comes only after that.
        page.table->setCurrentCell(0, 0);
        // The file's existence is the signal, so it stays empty. The temporary QFile closes it at
        // the end of the statement.
        QFile(trigger).open(QIODevice::WriteOnly);
        // Waits until the kernel names sleep as the image of this PID; clicking earlier could end
        // the helper properly. Both paths are made canonical because sleep may itself be a
        // symbolic link.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(QStringLiteral("/proc/%1/exe").arg(holder->pid())).canonicalFilePath(),
                                  QFileInfo(sleeper).canonicalFilePath(), 10000);

        QString failure;
        // The handler for the second box is set up inside the first, before Yes is clicked,
        // because that click is what leads to the failure box.
        krtest::whenModal<QMessageBox>([&failure](QMessageBox *question) {
            // The failure box follows the question.
            krtest::whenModal<QMessageBox>([&failure](QMessageBox *box) {
                failure = box->text();
                box->accept();
            });
            question->button(QMessageBox::Yes)->click();
        });
        QTest::mouseClick(page.find<QPushButton>("ports-kill"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!failure.isEmpty(), 10000);
        QCOMPARE(failure, QStringLiteral("PID %1 已不是查询时显示的进程 (进程已退出或 PID 已被重用),未结束任何进程")
                              .arg(holder->pid()));
        // The process is still running under the old PID, so the refusal really stopped the kill
        // and did not only report it.
        QVERIFY(!holder->waitForFinished(300));
    }

    void refusesThisProgramAndTheSystem()
    {
        Page page;
        const auto own = static_cast<quint32>(QCoreApplication::applicationPid());
        // One row for each kind of PID that may not be ended: this program's own, 4 and 0. The
        // first two leave the button usable and explain the refusal in the status; the last
        // disables it.
        page.panel.showRows(
            {endpoint(0, 0, QStringLiteral("127.0.0.1"), 80, TcpState::Listen, own),
             endpoint(0, 0, QStringLiteral("0.0.0.0"), 445, TcpState::Listen, 4, QStringLiteral("System")),
             endpoint(1, 0, QStringLiteral("0.0.0.0"), 5353, TcpState::Unknown, 0, QString())});
        const QStringList expected = {QStringLiteral("不能结束 KelvoRanth 自身进程"),
                                      QStringLiteral("不能结束系统关键进程")};
        for (int row = 0; row < 2; ++row) {
            // No question is asked: a box would be answered No and leave the status alone.
            QPointer<QTimer> unanswered = krtest::answerMessageBox(QMessageBox::No);
            page.table->setCurrentCell(row, 0);
            QTest::mouseClick(page.find<QPushButton>("ports-kill"), Qt::LeftButton);
            // The pointer clears itself when the timer is deleted, so a timer that still exists is
            // the sign that no box came up for it to answer.
            QVERIFY(unanswered);
            // Removed by hand so that it cannot answer a box in the next round.
            delete unanswered;
            QCOMPARE(page.status(), expected.at(row));
        }
        // A row without an owning process offers nothing to end.
        page.table->setCurrentCell(2, 0);
        QVERIFY(!page.find<QPushButton>("ports-kill")->isEnabled());
    }
};

// Provides the QApplication the widgets need and runs the slots. The moc file follows because a
// class with Q_OBJECT declared in a source file needs its generated code included there.
QTEST_MAIN(TestPortPanel)
#include "tst_portpanel.moc"
