// The network page's table, filter and texts without a window: every column's text, tool tip,
// colour and alignment for crafted endpoints, the risk label each row is judged with, the
// search and protocol filter, sorting, the counts and banner, the status line, the kill
// question and the two clipboard reports byte for byte.
#include <QAbstractItemModelTester>
#include <QBrush>
#include <QTest>

#include "ui/panels/network/netfilterproxy.h"
#include "ui/panels/network/netmonitormodel.h"
#include "ui/panels/network/netmonitortexts.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;
using Column = NetMonitorModel::Column;

namespace {

// Builds a TCP row with protocol 0, the value that marks TCP throughout these tests. Callers that
// omit the last arguments get a named process whose signature is not yet checked and whose path is
// empty, so a test about signatures or folders has to pass them itself.
NetConnection tcp(const QString &local, quint16 localPort, const QString &remote, quint16 remotePort, TcpState state,
                  quint32 pid = 1200, const QString &name = QStringLiteral("app.exe"),
                  SignatureStatus signature = SignatureStatus::NotChecked, const QString &path = QString())
{
    NetConnection c;
    c.protocol = 0;
    c.family = local.contains(QLatin1Char(':')) ? 1 : 0;
    c.localAddress = local;
    c.localPort = localPort;
    c.remoteAddress = remote;
    c.remotePort = remotePort;
    c.state = state;
    c.pid = pid;
    c.processName = name;
    c.processPath = path;
    c.signature = signature;
    return c;
}

// Builds a UDP row with protocol 1. The remote end, state, path and signature keep the defaults of
// NetConnection, because a UDP endpoint has none to set; the model is expected to show a dash for
// the remote end and the state.
NetConnection udp(const QString &local, quint16 port, quint32 pid = 900,
                  const QString &name = QStringLiteral("dns.exe"))
{
    NetConnection c;
    c.protocol = 1;
    c.family = local.contains(QLatin1Char(':')) ? 1 : 0;
    c.localAddress = local;
    c.localPort = port;
    c.pid = pid;
    c.processName = name;
    return c;
}

// Takes a C string, so callers holding a QString pass toLatin1().constData(). The temporary byte
// array lives until the end of the full expression, which is why that conversion stays inside the
// call and is not stored as a pointer first.
QColor colour(const char *name)
{
    return theme::fromHex(name);
}

// If the model returns no brush, value<QBrush>() yields a default brush, whose colour is black.
// This helper therefore cannot tell "no colour" from black, and cells() checks the variant's
// validity itself before relying on it.
QColor foreground(const NetMonitorModel &model, int row, int column)
{
    return model.data(model.index(row, column), Qt::ForegroundRole).value<QBrush>().color();
}

} // namespace

// Qt Test runs the private slots in the order declared and pairs each slot with the one of the
// same name plus "_data", calling the test once per row of that table. The tests build their own
// models, so none depends on what an earlier one left behind.
class TestNetMonitorModel : public QObject
{
    Q_OBJECT

private slots:
    void headersAndShape();
    void cells_data();
    void cells();
    void risk_data();
    void risk();
    void stateCellsAndTips_data();
    void stateCellsAndTips();
    void outOfRange();
    void filter_data();
    void filter();
    void sorting_data();
    void sorting();
    void summaryAndBanner();
    void peerPlaceFollowsTheRule_data();
    void peerPlaceFollowsTheRule();
    void statusLine();
    void killQuestionAndRefusals();
    void reports();
    void pathsToVerify();
};

// Checks the fixed shape of the table: seven titled columns, and a flat list whose rows have no
// children.
void TestNetMonitorModel::headersAndShape()
{
    NetMonitorModel model;
    // The tester listens to the model's signals and rechecks its structure on each change, so it
    // has to be attached before setConnections() and clearAll(). A change made without the
    // matching begin and end signals then fails this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QStringList headers = {QStringLiteral("协议"), QStringLiteral("本地端点"), QStringLiteral("远端端点"),
                                 QStringLiteral("状态"), QStringLiteral("PID"),      QStringLiteral("进程名"),
                                 QStringLiteral("风险")};
    QCOMPARE(model.columnCount(), 7);
    for (int section = 0; section < 7; ++section)
        QCOMPARE(model.headerData(section, Qt::Horizontal).toString(), headers.at(section));
    // Section 7 is one past the last column. Vertical headers and roles other than display must
    // also give an invalid variant, so that a view falls back to its own defaults.
    QVERIFY(!model.headerData(7, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    model.setConnections(
        {udp(QStringLiteral("0.0.0.0"), 53), tcp(QStringLiteral("127.0.0.1"), 80, {}, 0, TcpState::Listen)});
    QCOMPARE(model.rowCount(), 2);
    // A valid cell used as parent must report no rows and no columns. Returning the table's own
    // size here would make a tree view, or the model tester, descend into cells without end.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QCOMPARE(model.columnCount(model.index(0, 0)), 0);
    model.clearAll();
    QCOMPARE(model.rowCount(), 0);
}

// Every column of one row: display, tool tip, colour and alignment.
void TestNetMonitorModel::cells_data()
{
    // The column names given here must match the variable names in the QFETCH calls of cells(),
    // and the types must match exactly; a mismatch is found when the test runs, not when it is
    // compiled.
    QTest::addColumn<NetConnection>("connection");
    QTest::addColumn<QStringList>("texts");   // display of columns 0..6 (PID as text)
    QTest::addColumn<QStringList>("tips");    // tool tips of columns 0..6
    QTest::addColumn<QStringList>("colours"); // foreground of columns 0, 3, 5, 6 ("" none)

    // Stands for "nothing expected" in two places: an absent tool tip, since an invalid variant
    // converts to an empty string, and an absent colour, which cells() recognises with isEmpty().
    const QString none;
    // The tool tip wraps the process name in U+2068 and U+2069, the Unicode marks that isolate
    // text direction, so a right-to-left name cannot reorder the words around it. The cell itself
    // shows the name without these marks.
    QTest::newRow("udp v4") << udp(QStringLiteral("0.0.0.0"), 5353)
                            << QStringList{"UDP·v4", "0.0.0.0:5353", "—", "—", "900", "dns.exe", "UDP 端点"}
                            << QStringList{"UDP · IPv4",
                                           "本地端点: 0.0.0.0:5353\n本地端口: 5353",
                                           "UDP 行通常没有固定远端端点。",
                                           "UDP 是无连接协议,系统表中没有 TCP 状态。",
                                           none,
                                           "\u2068dns.exe\u2069",
                                           "UDP 端点没有连接状态和固定远端"}
                            << QStringList{theme::textSecondary(), theme::textSecondary(), none,
                                           theme::textSecondary()};
    // An IPv6 address is put in brackets before the port is added: "::1" and 53 become "[::1]:53".
    // Without them the port could not be told from a last group of the address.
    QTest::newRow("udp v6") << udp(QStringLiteral("::1"), 53)
                            << QStringList{"UDP·v6", "[::1]:53", "—", "—", "900", "dns.exe", "UDP 端点"}
                            << QStringList{"UDP · IPv6",
                                           "本地端点: [::1]:53\n本地端口: 53",
                                           "UDP 行通常没有固定远端端点。",
                                           "UDP 是无连接协议,系统表中没有 TCP 状态。",
                                           none,
                                           "\u2068dns.exe\u2069",
                                           "UDP 端点没有连接状态和固定远端"}
                            << QStringList{theme::textSecondary(), theme::textSecondary(), none,
                                           theme::textSecondary()};
    QTest::newRow("listener") << tcp(QStringLiteral("127.0.0.1"), 8080, QStringLiteral("0.0.0.0"), 0, TcpState::Listen)
                              << QStringList{"TCP·v4", "127.0.0.1:8080", "—", "监听中", "1200", "app.exe", "监听"}
                              << QStringList{"TCP · IPv4",
                                             "本地端点: 127.0.0.1:8080\n本地端口: 8080",
                                             "监听端口没有远端连接。",
                                             "监听中: 本地端口准备接收入站连接,当前没有固定远端。",
                                             none,
                                             "\u2068app.exe\u2069",
                                             "监听端口没有远端连接,无需远端风险判断"}
                              << QStringList{theme::success(), theme::textSecondary(), none, theme::textSecondary()};
    // The signature is still unchecked here, yet the row counts as normal: a loopback peer settles
    // the judgement before the signature matters.
    QTest::newRow("loopback established")
        << tcp(QStringLiteral("127.0.0.1"), 50000, QStringLiteral("127.0.0.1"), 8080, TcpState::Established)
        << QStringList{"TCP·v4", "127.0.0.1:50000", "127.0.0.1:8080", "已建立", "1200", "app.exe", "正常"}
        << QStringList{"TCP · IPv4",
                       "本地端点: 127.0.0.1:50000\n本地端口: 50000",
                       "远端端点: 127.0.0.1:8080\n远端端口: 8080",
                       "已建立: 本地进程正在与远端端点通信。",
                       none,
                       "\u2068app.exe\u2069",
                       "正常: 连本机/链路本地地址、连接已在拆除, 或进程签名可信。"}
        << QStringList{theme::success(), theme::success(), none, theme::success()};
    QTest::newRow("lan unsigned")
        << tcp(QStringLiteral("192.168.1.5"), 50001, QStringLiteral("192.168.1.20"), 445, TcpState::Established, 77,
               QStringLiteral("agent.exe"), SignatureStatus::Unsigned, QStringLiteral("C:/Tools/agent.exe"))
        << QStringList{"TCP·v4", "192.168.1.5:50001", "192.168.1.20:445", "已建立", "77", "agent.exe", "可疑"}
        << QStringList{"TCP · IPv4",
                       "本地端点: 192.168.1.5:50001\n本地端口: 50001",
                       "远端端点: 192.168.1.20:445\n远端端口: 445",
                       "已建立: 本地进程正在与远端端点通信。",
                       none,
                       "\u2068agent.exe\u2069",
                       "可疑: 进程未签名/签名不可信或位于临时目录, 且正与局域网活跃通信, 建议核查来源。"}
        << QStringList{theme::success(), theme::success(), none, theme::danger()};
    // SYN_SENT counts as active communication, so a public peer with an unchecked signature
    // already asks for attention before the connection is established. The cell keeps the
    // protocol's own state name, while the tool tip explains it in words.
    QTest::newRow("public not checked, ipv6")
        << tcp(QStringLiteral("2001:db8::5"), 50002, QStringLiteral("2606:4700::1111"), 443, TcpState::SynSent, 78,
               QStringLiteral("browser.exe"), SignatureStatus::NotChecked, QStringLiteral("C:/Apps/browser.exe"))
        << QStringList{"TCP·v6", "[2001:db8::5]:50002", "[2606:4700::1111]:443", "SYN_SENT", "78", "browser.exe",
                       "关注"}
        << QStringList{"TCP · IPv6",
                       "本地端点: [2001:db8::5]:50002\n本地端口: 50002",
                       "远端端点: [2606:4700::1111]:443\n远端端口: 443",
                       "握手中: TCP 正在建立连接。",
                       none,
                       "\u2068browser.exe\u2069",
                       "关注: 正与公网活跃通信, 但进程签名尚未核验, 稍候将自动验签定性。"}
        << QStringList{theme::success(), theme::warning(), none, theme::warning()};
    // PID 0 is displayed as a number like any other, but the empty name is replaced by a
    // placeholder, gets the warning colour and swaps its tool tip for advice on how to identify
    // the process.
    QTest::newRow("empty name")
        << tcp(QStringLiteral("10.0.0.2"), 50003, QStringLiteral("10.0.0.3"), 80, TcpState::TimeWait, 0, QString())
        << QStringList{"TCP·v4", "10.0.0.2:50003", "10.0.0.3:80", "TIME_WAIT", "0", "(未知)", "正常"}
        << QStringList{"TCP · IPv4",
                       "本地端点: 10.0.0.2:50003\n本地端口: 50003",
                       "远端端点: 10.0.0.3:80\n远端端口: 80",
                       "TIME_WAIT: 连接关闭后的等待状态,通常会自动消失。",
                       none,
                       "进程名未知,建议结合 PID 和进程路径继续核查。",
                       "正常: 连本机/链路本地地址、连接已在拆除, 或进程签名可信。"}
        << QStringList{theme::success(), theme::textSecondary(), theme::warning(), theme::success()};
    // A process whose name is literally the placeholder text is treated like one without a name:
    // same warning colour, same tool tip, and no isolation marks.
    QTest::newRow("literal unknown name")
        << tcp(QStringLiteral("10.0.0.2"), 50004, QStringLiteral("10.0.0.3"), 80, TcpState::CloseWait, 5,
               QStringLiteral("(未知)"))
        << QStringList{"TCP·v4", "10.0.0.2:50004", "10.0.0.3:80", "CLOSE_WAIT", "5", "(未知)", "正常"}
        << QStringList{"TCP · IPv4",
                       "本地端点: 10.0.0.2:50004\n本地端口: 50004",
                       "远端端点: 10.0.0.3:80\n远端端口: 80",
                       "关闭过渡态: TCP 正在释放连接资源。",
                       none,
                       "进程名未知,建议结合 PID 和进程路径继续核查。",
                       "正常: 连本机/链路本地地址、连接已在拆除, 或进程签名可信。"}
        << QStringList{theme::success(), theme::warning(), theme::warning(), theme::success()};
    // Value 13 has no text of its own, so the state cell and its tool tip are blank and the colour
    // falls back to the secondary one. Value 12, tested in stateCellsAndTips_data(), is the named
    // unknown state and is shown in the danger colour instead.
    QTest::newRow("state above 12") << tcp(QStringLiteral("10.0.0.2"), 50005, QStringLiteral("10.0.0.3"), 80,
                                           static_cast<TcpState>(13), 6)
                                    << QStringList{"TCP·v4", "10.0.0.2:50005", "10.0.0.3:80", "",
                                                   "6",      "app.exe",        "正常"}
                                    << QStringList{"TCP · IPv4",
                                                   "本地端点: 10.0.0.2:50005\n本地端口: 50005",
                                                   "远端端点: 10.0.0.3:80\n远端端口: 80",
                                                   "",
                                                   none,
                                                   "\u2068app.exe\u2069",
                                                   "正常: 连本机/链路本地地址、连接已在拆除, 或进程签名可信。"}
                                    << QStringList{theme::success(), theme::textSecondary(), none, theme::success()};
    // U+202E makes the text after it display from right to left, so the raw name "inv", U+202E,
    // "fdp.exe" would look like "invexe.pdf" on screen. The model replaces the character with the
    // visible text "<U+202E>" in both the cell and the tool tip.
    QTest::newRow("name with a bidi override")
        << tcp(QStringLiteral("127.0.0.1"), 50006, QStringLiteral("127.0.0.1"), 80, TcpState::Established, 7,
               QStringLiteral("inv\u202Efdp.exe"))
        << QStringList{"TCP·v4", "127.0.0.1:50006", "127.0.0.1:80", "已建立", "7", "inv<U+202E>fdp.exe", "正常"}
        << QStringList{"TCP · IPv4",
                       "本地端点: 127.0.0.1:50006\n本地端口: 50006",
                       "远端端点: 127.0.0.1:80\n远端端口: 80",
                       "已建立: 本地进程正在与远端端点通信。",
                       none,
                       "\u2068inv<U+202E>fdp.exe\u2069",
                       "正常: 连本机/链路本地地址、连接已在拆除, 或进程签名可信。"}
        << QStringList{theme::success(), theme::success(), none, theme::success()};
}

// Puts one connection into a fresh model and compares each column with the row's expectations,
// then checks which columns carry a colour or an alignment at all.
void TestNetMonitorModel::cells()
{
    QFETCH(NetConnection, connection);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, tips);
    QFETCH(QStringList, colours);

    NetMonitorModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setConnections({connection});
    for (int column = 0; column < 7; ++column) {
        const QVariant display = model.data(model.index(0, column));
        QCOMPARE(display.toString(), texts.at(column));
        QCOMPARE(model.data(model.index(0, column), Qt::ToolTipRole).toString(), tips.at(column));
    }
    // The PID is a number, so that the column sorts numerically.
    QCOMPARE(model.data(model.index(0, Column::Pid)).typeId(), QMetaType::UInt);

    // The order here must stay the same as in the "colours" lists of cells_data(), which are
    // addressed by position: entry 0 is Protocol, 1 State, 2 Process and 3 Risk.
    const int coloured[] = {Column::Protocol, Column::State, Column::Process, Column::Risk};
    for (int i = 0; i < 4; ++i) {
        const QVariant brush = model.data(model.index(0, coloured[i]), Qt::ForegroundRole);
        // An expected empty colour means the model returns no brush at all, leaving the text to
        // the view's palette. A brush that merely happens to look like the default text colour
        // would fail here.
        if (colours.at(i).isEmpty())
            QVERIFY2(!brush.isValid(), qPrintable(QString::number(coloured[i])));
        else
            QCOMPARE(foreground(model, 0, coloured[i]), colour(colours.at(i).toLatin1().constData()));
    }
    // The two endpoint columns and the PID are never coloured in these rows, whatever the state or
    // risk.
    for (const int column : {Column::Local, Column::Remote, Column::Pid})
        QVERIFY(!model.data(model.index(0, column), Qt::ForegroundRole).isValid());

    for (int column = 0; column < 7; ++column) {
        const QVariant alignment = model.data(model.index(0, column), Qt::TextAlignmentRole);
        // These four columns set their alignment explicitly, which matters most for the PID: it is
        // a number, and a number would otherwise invite a different alignment. The other three
        // return nothing and leave the choice to the view.
        const bool left =
            column == Column::Protocol || column == Column::State || column == Column::Pid || column == Column::Risk;
        if (left)
            QCOMPARE(alignment.value<Qt::Alignment>(), Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        else
            QVERIFY(!alignment.isValid());
    }
    QVERIFY(!model.data(model.index(0, 0), Qt::DecorationRole).isValid());
}

// The model judges each row once by the program's one risk rule; private LAN peers count as
// remote peers and are judged by the owner's signature and folder.
void TestNetMonitorModel::risk_data()
{
    // Varies one factor at a time: where the peer is, the connection's state, the owner's
    // signature and its folder. The expected label shows which factor decides when two of them
    // disagree.
    QTest::addColumn<NetConnection>("connection");
    QTest::addColumn<QString>("risk");
    const QString lan = QStringLiteral("192.168.3.4");
    const QString pub = QStringLiteral("203.0.113.9");
    const QString local = QStringLiteral("10.1.1.1");
    // The peer's place comes first: an unsigned program talking to its own machine stays normal.
    QTest::newRow("loopback unsigned") << tcp(local, 1, QStringLiteral("127.0.0.1"), 2, TcpState::Established, 1, "a",
                                              SignatureStatus::Unsigned, "C:/a.exe")
                                       << "正常";
    QTest::newRow("lan trusted") << tcp(local, 1, lan, 2, TcpState::Established, 1, "a", SignatureStatus::Trusted,
                                        "C:/a.exe")
                                 << "正常";
    QTest::newRow("lan not checked") << tcp(local, 1, lan, 2, TcpState::Established, 1, "a",
                                            SignatureStatus::NotChecked, "C:/a.exe")
                                     << "关注";
    QTest::newRow("public unsigned") << tcp(local, 1, pub, 2, TcpState::Established, 1, "a", SignatureStatus::Unsigned,
                                            "C:/a.exe")
                                     << "可疑";
    // Untrusted and Unsigned lead to the same label, and SynSent is judged like Established.
    QTest::newRow("public untrusted") << tcp(local, 1, pub, 2, TcpState::SynSent, 1, "a", SignatureStatus::Untrusted,
                                             "C:/a.exe")
                                      << "可疑";
    // Without a path there is no file whose signature could be verified, so the row asks for
    // attention instead of being called suspicious or normal.
    QTest::newRow("public unknown, no path")
        << tcp(local, 1, pub, 2, TcpState::Established, 1, "a", SignatureStatus::Unknown) << "关注";
    // The folder outranks the signature: a trusted program that runs from a temporary folder is
    // still suspicious. The folder is spelled "TEMP" in the path, so the row passes only if the
    // rule recognises the capitals.
    QTest::newRow("public trusted in temp") << tcp(local, 1, pub, 2, TcpState::SynSent, 1, "a",
                                                   SignatureStatus::Trusted, "C:/Users/u/AppData/Local/TEMP/x.exe")
                                            << "可疑";
    // The same unsigned owner and public peer that are suspicious while Established become normal
    // in TimeWait, because the connection is already being torn down.
    QTest::newRow("public time-wait unsigned")
        << tcp(local, 1, pub, 2, TcpState::TimeWait, 1, "a", SignatureStatus::Unsigned, "C:/a.exe") << "正常";
    // A remote text that cannot be parsed as an address is not judged, so even an unsigned owner
    // leaves the row normal.
    QTest::newRow("remote not an address") << tcp(local, 1, QStringLiteral("(ipv6-parse-failed)"), 2,
                                                  TcpState::Established, 1, "a", SignatureStatus::Unsigned, "C:/a.exe")
                                           << "正常";
}

// Asks for the label in three ways, through the cell, through riskAt() and through the free
// function. They have to agree because the table, the counts and the reports take it from
// different ones of these.
void TestNetMonitorModel::risk()
{
    QFETCH(NetConnection, connection);
    QFETCH(QString, risk);
    NetMonitorModel model;
    model.setConnections({connection});
    QCOMPARE(model.data(model.index(0, Column::Risk)).toString(), risk);
    QCOMPARE(model.riskAt(0), risk);
    QCOMPARE(netConnectionRiskLabel(connection), risk);
}

// Covers the states that cells_data() does not use by name. The numbers start at 0 for closed and
// are one lower than the MIB_TCP_STATE values of Windows, so a raw system value cannot be cast to
// TcpState unchanged.
void TestNetMonitorModel::stateCellsAndTips_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("colour");
    const QString closing = QStringLiteral("关闭过渡态: TCP 正在释放连接资源。");
    QTest::newRow("closed") << 0 << "已关闭"
                            << "已关闭: TCP 连接已经关闭。" << theme::textSecondary();
    QTest::newRow("syn rcvd") << 3 << "SYN_RCVD"
                              << "握手中: TCP 正在建立连接。" << theme::warning();
    QTest::newRow("fin wait 1") << 5 << "FIN_WAIT_1" << closing << theme::warning();
    QTest::newRow("fin wait 2") << 6 << "FIN_WAIT_2" << closing << theme::warning();
    QTest::newRow("closing") << 8 << "CLOSING" << closing << theme::warning();
    QTest::newRow("last ack") << 9 << "LAST_ACK" << closing << theme::warning();
    QTest::newRow("delete tcb") << 11 << "DELETE_TCB" << closing << theme::warning();
    // The unknown state is the one row here with the danger colour: unlike the closing states it
    // is not a phase that passes, but a value the system table gave and the program did not
    // recognise.
    QTest::newRow("unknown") << 12 << "UNKNOWN"
                             << "未知状态: 系统网络表返回了无法识别的 TCP 状态。" << theme::danger();
}

// Casts the number straight to TcpState, which lets the table cover states by value. Only the
// State column is checked, so the risk that results from this private peer plays no part.
void TestNetMonitorModel::stateCellsAndTips()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(QString, tip);
    QFETCH(QString, colour);
    NetMonitorModel model;
    model.setConnections(
        {tcp(QStringLiteral("10.0.0.1"), 1, QStringLiteral("10.0.0.2"), 2, static_cast<TcpState>(state))});
    QCOMPARE(model.data(model.index(0, Column::State)).toString(), text);
    QCOMPARE(model.data(model.index(0, Column::State), Qt::ToolTipRole).toString(), tip);
    QCOMPARE(foreground(model, 0, Column::State), theme::fromHex(colour.toLatin1().constData()));
}

// Checks the answers for rows that do not exist, as when a selection outlives a refresh that
// shortened the list.
void TestNetMonitorModel::outOfRange()
{
    NetMonitorModel model;
    model.setConnections({udp(QStringLiteral("0.0.0.0"), 53)});
    // The int() casts give the list a single element type, since the Qt roles and the model's own
    // SortRole belong to different enums. With one row in the model, row 1 is the first one past
    // the end.
    for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::ForegroundRole),
                           int(Qt::TextAlignmentRole), NetMonitorModel::SortRole}) {
        QVERIFY(!model.data(model.index(1, 0), role).isValid());
        QVERIFY(!model.data(QModelIndex(), role).isValid());
    }
    // at() answers a missing row with a blank connection instead of failing. Its PID 0 is also
    // what netpage::statusText() takes for "nothing selected", so a stale row number leads to a
    // status line without a selection.
    QCOMPARE(model.at(5).pid, 0u);
    QCOMPARE(model.at(-1).state, TcpState::Unknown);
    QCOMPARE(model.at(5).signature, SignatureStatus::NotChecked);
    QVERIFY(model.riskAt(5).isEmpty());
}

// The protocol number is -1 for both, 0 for TCP and 1 for UDP, the last two being the values of
// NetConnection::protocol. The PIDs must be listed in ascending order, because filter() sorts what
// it finds before comparing.
void TestNetMonitorModel::filter_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QList<quint32>>("pids");
    QTest::newRow("everything") << QString() << -1 << QList<quint32>{1, 2, 3, 4, 7777};
    QTest::newRow("tcp only") << QString() << 0 << QList<quint32>{1, 2, 3, 7777};
    QTest::newRow("udp only") << QString() << 1 << QList<quint32>{4};
    // The search works on the text the cell shows and ignores case: "udp·V4" finds the cell
    // "UDP·v4".
    QTest::newRow("protocol text") << "udp·V4" << -1 << QList<quint32>{4};
    QTest::newRow("state text") << "已建立" << -1 << QList<quint32>{2, 3};
    // The label is computed, not stored in the connection: PID 3 matches because it is unsigned
    // and has an established connection to a public address.
    QTest::newRow("risk label") << "可疑" << -1 << QList<quint32>{3};
    QTest::newRow("port") << ":8443" << -1 << QList<quint32>{2};
    QTest::newRow("pid") << "7777" << -1 << QList<quint32>{7777};
    QTest::newRow("name, any case") << "BROWSER" << -1 << QList<quint32>{2};
    // The row of PID 7777 has an empty name, and the search finds it by the placeholder that the
    // table shows in its place.
    QTest::newRow("unknown owner") << "(未知)" << -1 << QList<quint32>{7777};
    // Search and protocol filter must both accept a row. The two established connections are TCP
    // and the single UDP row has no state text, so nothing is left.
    QTest::newRow("search and udp filter") << "已建立" << 1 << QList<quint32>{};
}

// Runs one search and protocol choice over five fixed rows and compares the PIDs that remain. The
// PIDs differ from each other, so they serve as the identity of the rows.
void TestNetMonitorModel::filter()
{
    QFETCH(QString, search);
    QFETCH(int, protocol);
    QFETCH(QList<quint32>, pids);
    NetMonitorModel model;
    NetFilterProxy proxy;
    proxy.setSourceModel(&model);
    // The tester is attached to the proxy here, not to the model, so that the insertions and
    // removals caused by filtering are checked as well.
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setConnections({
        tcp(QStringLiteral("127.0.0.1"), 80, QStringLiteral("0.0.0.0"), 0, TcpState::Listen, 1, "web.exe"),
        tcp(QStringLiteral("10.0.0.2"), 50000, QStringLiteral("10.0.0.9"), 8443, TcpState::Established, 2,
            "browser.exe", SignatureStatus::Trusted, "C:/b.exe"),
        tcp(QStringLiteral("10.0.0.2"), 50001, QStringLiteral("203.0.113.7"), 443, TcpState::Established, 3,
            "agent.exe", SignatureStatus::Unsigned, "C:/a.exe"),
        udp(QStringLiteral("0.0.0.0"), 53, 4, "dns.exe"),
        tcp(QStringLiteral("10.0.0.2"), 50002, QStringLiteral("10.0.0.9"), 22, TcpState::TimeWait, 7777, QString()),
    });
    // A fixed string is matched literally. Treated as a regular expression, the parentheses of
    // "(未知)" would form a group and not be searched for as characters.
    proxy.setFilterFixedString(search);
    proxy.protocolFilter = protocol;
    // Assigning protocolFilter sends no notice to the proxy, so it has to be told to evaluate its
    // rows again. This call must come after the assignment; otherwise the rows would still reflect
    // the earlier filter.
    proxy.invalidate();
    QList<quint32> shown;
    // Row numbers of the proxy and of the model differ as soon as one row is hidden, so each is
    // mapped back to its source row before the PID is read.
    for (int row = 0; row < proxy.rowCount(); ++row)
        shown.append(model.at(proxy.mapToSource(proxy.index(row, 0)).row()).pid);
    std::sort(shown.begin(), shown.end());
    QCOMPARE(shown, pids);
}

// Each list is the expected order of the same three rows, and no two of them are equal in any
// column. Without ties the descending order is exactly the reverse, which sorting() relies on.
void TestNetMonitorModel::sorting_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QList<quint32>>("ascending"); // PIDs top to bottom
    QTest::newRow("protocol") << int(Column::Protocol) << QList<quint32>{20, 100, 3};
    QTest::newRow("local") << int(Column::Local) << QList<quint32>{20, 3, 100};
    // PID 3 is UDP and has no remote end; its dash sorts after both real endpoints.
    QTest::newRow("remote") << int(Column::Remote) << QList<quint32>{20, 100, 3};
    QTest::newRow("state") << int(Column::State) << QList<quint32>{100, 20, 3};
    // Tells numeric order from text order: as text, "100" comes before "20" and "20" before "3",
    // which would give the reverse of this list.
    QTest::newRow("pid as a number") << int(Column::Pid) << QList<quint32>{3, 20, 100};
    QTest::newRow("process") << int(Column::Process) << QList<quint32>{100, 3, 20};
    // The labels from top to bottom are "UDP 端点" for PID 3, "可疑" for the unsigned PID 100 and "正常"
    // for PID 20, whose connection is in TimeWait. Sorting by risk therefore groups equal labels
    // but does not put the suspicious rows first.
    QTest::newRow("risk") << int(Column::Risk) << QList<quint32>{3, 100, 20};
}

// Sets no filter, so it also depends on a new NetFilterProxy letting both protocols through: the
// lists expect the UDP row next to the two TCP rows.
void TestNetMonitorModel::sorting()
{
    QFETCH(int, column);
    QFETCH(QList<quint32>, ascending);
    NetMonitorModel model;
    NetFilterProxy proxy;
    proxy.setSourceModel(&model);
    model.setConnections({
        udp(QStringLiteral("::1"), 53, 3, "c.exe"),
        tcp(QStringLiteral("127.0.0.2"), 80, QStringLiteral("127.0.0.3"), 7, TcpState::TimeWait, 20, "d.exe"),
        tcp(QStringLiteral("::2"), 50000, QStringLiteral("2606:4700::1"), 443, TcpState::SynSent, 100, "a.exe",
            SignatureStatus::Unsigned, "C:/a.exe"),
    });
    // Captures the model and the proxy by reference, so the same lambda reads the new order after
    // each call of sort().
    const auto order = [&] {
        QList<quint32> pids;
        for (int row = 0; row < proxy.rowCount(); ++row)
            pids.append(model.at(proxy.mapToSource(proxy.index(row, 0)).row()).pid);
        return pids;
    };
    proxy.sort(column, Qt::AscendingOrder);
    QCOMPARE(order(), ascending);
    proxy.sort(column, Qt::DescendingOrder);
    QList<quint32> descending(ascending.crbegin(), ascending.crend());
    QCOMPARE(order(), descending);
}

// Feeds rows to countRow() and turns the sums into a banner, first for a calm list, then for
// suspicious public peers and finally for one on the LAN.
void TestNetMonitorModel::summaryAndBanner()
{
    netpage::Summary calm;
    const NetConnection listener = tcp(QStringLiteral("127.0.0.1"), 80, {}, 0, TcpState::Listen);
    // countRow() adds to the summary it is given and takes the risk label from the caller, so one
    // judgement can serve both the counts and the rest of the page. A new count needs a new
    // Summary.
    netpage::countRow(&calm, listener, netConnectionRiskLabel(listener));
    netpage::countRow(&calm, udp(QStringLiteral("0.0.0.0"), 53), QStringLiteral("UDP 端点"));
    QCOMPARE(calm.visible, 2);
    QCOMPARE(calm.udp, 1);
    QCOMPARE(calm.established, 0);
    QCOMPARE(calm.active, 0);
    // A closed connection waiting out TIME_WAIT, or one closing, is no active connection;
    // one being made is.
    netpage::Summary counted;
    for (const TcpState state : {TcpState::TimeWait, TcpState::CloseWait, TcpState::FinWait2, TcpState::SynSent,
                                 TcpState::Established, TcpState::Listen}) {
        // The peer is the same for all six states, which leaves the state as the one thing that
        // can make the counts differ: SynSent and Established give the 2 active rows, and
        // Established alone gives the 1 established.
        const NetConnection row = tcp(QStringLiteral("10.0.0.2"), 5, QStringLiteral("203.0.113.9"), 443, state);
        netpage::countRow(&counted, row, netConnectionRiskLabel(row));
    }
    QCOMPARE(counted.visible, 6);
    QCOMPARE(counted.active, 2);
    QCOMPARE(counted.established, 1);
    const netpage::Banner quiet = netpage::banner(calm);
    QVERIFY(!quiet.alert);
    QCOMPARE(quiet.title, QStringLiteral("风险监控 · 未发现可疑外联"));
    QCOMPARE(quiet.detail,
             QStringLiteral("已按「活跃通信 + 进程签名」判定, 未见未签名/不可信进程外联 (局域网地址同样判定)。"
                            "连本机/链路本地地址及已拆除的连接不计入风险。"));
    // The banner and the rule say the same: an unsigned program talking to a LAN address is
    // suspicious, and the calm banner does not claim LAN connections are left out.
    QCOMPARE(netConnectionRiskLabel(tcp(QStringLiteral("192.168.1.5"), 5, QStringLiteral("192.168.1.20"), 445,
                                        TcpState::Established, 8, QString(), SignatureStatus::Unsigned, "C:/x.exe")),
             QStringLiteral("可疑"));
    // "内网" is another word for a LAN. The calm text must not contain it, since LAN peers are
    // judged as well and the banner may not suggest that they are skipped.
    QVERIFY(!quiet.detail.contains(QStringLiteral("内网")));

    netpage::Summary alert;
    const NetConnection first = tcp(QStringLiteral("10.0.0.2"), 5, QStringLiteral("203.0.113.9"), 443,
                                    TcpState::Established, 8, QString(), SignatureStatus::Unsigned, "C:/x.exe");
    const NetConnection second = tcp(QStringLiteral("10.0.0.2"), 6, QStringLiteral("198.51.100.1"), 80,
                                     TcpState::Established, 9, "b.exe", SignatureStatus::Untrusted, "C:/b.exe");
    netpage::countRow(&alert, first, netConnectionRiskLabel(first));
    netpage::countRow(&alert, second, netConnectionRiskLabel(second));
    QCOMPARE(alert.suspicious, 2);
    QCOMPARE(alert.established, 2);
    const netpage::Banner loud = netpage::banner(alert);
    QVERIFY(loud.alert);
    QCOMPARE(loud.title, QStringLiteral("风险告警 · 发现 2 个可疑外联"));
    QCOMPARE(loud.detail,
             QStringLiteral("(未知进程) 未签名/签名不可信, 正与公网 203.0.113.9:443 活跃通信, 建议核查来源。"));

    // A LAN peer is judged by the same rule, and the words say where it is.
    netpage::Summary lan;
    const NetConnection nearby = tcp(QStringLiteral("192.168.1.5"), 7, QStringLiteral("192.168.1.20"), 445,
                                     TcpState::Established, 10, "agent.exe", SignatureStatus::Unsigned, "C:/a.exe");
    netpage::countRow(&lan, nearby, netConnectionRiskLabel(nearby));
    QCOMPARE(lan.suspicious, 1);
    QCOMPARE(netpage::banner(lan).detail,
             QStringLiteral(
                 "\u2068agent.exe\u2069 未签名/签名不可信, 正与局域网 192.168.1.20:445 活跃通信, 建议核查来源。"));
}

// Every text that names where the remote end is follows the risk judgement's own placing: a
// private (LAN) address is "局域网", any other judged address "公网".
void TestNetMonitorModel::peerPlaceFollowsTheRule_data()
{
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("risk");
    QTest::addColumn<QString>("tip");
    QTest::newRow("192.168/16") << "192.168.1.20"
                                << "可疑"
                                << "可疑: 进程未签名/签名不可信或位于临时目录, 且正与局域网活跃通信, 建议核查来源。";
    QTest::newRow("10/8, not checked") << "10.1.2.3"
                                       << "关注"
                                       << "关注: 正与局域网活跃通信, 但进程签名尚未核验, 稍候将自动验签定性。";
    QTest::newRow("172.16/12") << "172.31.255.1"
                               << "可疑"
                               << "可疑: 进程未签名/签名不可信或位于临时目录, 且正与局域网活跃通信, 建议核查来源。";
    QTest::newRow("172.32 is public")
        << "172.32.0.1"
        << "可疑"
        << "可疑: 进程未签名/签名不可信或位于临时目录, 且正与公网活跃通信, 建议核查来源。";
    // Unique-local addresses, fc00::/7, are the IPv6 counterpart of the private IPv4 ranges;
    // fd12::1 belongs to them.
    QTest::newRow("unique-local IPv6") << "fd12::1"
                                       << "关注"
                                       << "关注: 正与局域网活跃通信, 但进程签名尚未核验, 稍候将自动验签定性。";
    QTest::newRow("IPv4-mapped private")
        << "::ffff:192.168.0.9"
        << "可疑"
        << "可疑: 进程未签名/签名不可信或位于临时目录, 且正与局域网活跃通信, 建议核查来源。";
    QTest::newRow("public") << "203.0.113.9"
                            << "关注"
                            << "关注: 正与公网活跃通信, 但进程签名尚未核验, 稍候将自动验签定性。";
    QTest::newRow("global IPv6") << "2606:4700::1111"
                                 << "可疑"
                                 << "可疑: 进程未签名/签名不可信或位于临时目录, 且正与公网活跃通信, 建议核查来源。";
}

void TestNetMonitorModel::peerPlaceFollowsTheRule()
{
    QFETCH(QString, remote);
    QFETCH(QString, risk);
    QFETCH(QString, tip);
    // Works backwards from the expected label to the signature that produces it for an active
    // peer: Unsigned for "可疑", NotChecked for "关注". A data row with any other label would get
    // NotChecked and fail the comparison below.
    const SignatureStatus signature =
        risk == QStringLiteral("可疑") ? SignatureStatus::Unsigned : SignatureStatus::NotChecked;
    // The local address is chosen to match the peer's family, because tcp() sets the family from
    // the local address.
    const NetConnection connection =
        tcp(remote.contains(QLatin1Char(':')) ? QStringLiteral("::1") : QStringLiteral("10.0.0.2"), 5, remote, 443,
            TcpState::Established, 8, "a.exe", signature, "C:/a.exe");
    QCOMPARE(netConnectionRiskLabel(connection), risk);
    NetMonitorModel model;
    model.setConnections({connection});
    QCOMPARE(model.data(model.index(0, NetMonitorModel::Risk), Qt::ToolTipRole).toString(), tip);
    // The banner names a peer only when a row is suspicious, so the rows that merely ask for
    // attention stop at the tool tip.
    if (risk == QStringLiteral("可疑")) {
        netpage::Summary summary;
        netpage::countRow(&summary, connection, risk);
        QVERIFY(netpage::banner(summary).detail.contains(
            tip.contains(QStringLiteral("局域网")) ? QStringLiteral("正与局域网 ") : QStringLiteral("正与公网 ")));
    }
}

// The line shows a plain total when all rows are visible (40 of 40) and "3 / 40" when a filter
// hides some. The selected connection is appended only if there is one.
void TestNetMonitorModel::statusLine()
{
    QCOMPARE(netpage::statusText(40, 40, NetConnection(), QString()), QStringLiteral("共 40 个网络端点"));
    QCOMPARE(netpage::statusText(3, 40, NetConnection(), QString()), QStringLiteral("匹配 3 / 40 个网络端点"));
    const NetConnection listener = tcp(QStringLiteral("127.0.0.1"), 80, QStringLiteral("0.0.0.0"), 0, TcpState::Listen);
    QCOMPARE(netpage::statusText(3, 40, listener, QStringLiteral("监听")),
             QStringLiteral("匹配 3 / 40 个网络端点 · 已选 127.0.0.1:80 ↔ — · 风险 监听"));
    // A PID of 0 means that nothing is selected. The risk text is passed all the same, to show
    // that the PID alone decides and the label is then left out.
    NetConnection noPid = listener;
    noPid.pid = 0;
    QCOMPARE(netpage::statusText(0, 0, noPid, QStringLiteral("监听")), QStringLiteral("共 0 个网络端点"));
}

// Covers the texts around ending a process: the question put to the user, the refusals that come
// before it and the hint after a failure.
void TestNetMonitorModel::killQuestionAndRefusals()
{
    const NetConnection row =
        tcp(QStringLiteral("127.0.0.1"), 50000, QStringLiteral("127.0.0.1"), 80, TcpState::Established, 4321,
            "agent.exe", SignatureStatus::NotChecked, "C:/Tools/agent.exe");
    // The name and the path are text that the process's owner can choose, so both are wrapped in
    // isolation marks here. Otherwise a name with right-to-left characters could change how the
    // PID and the warning next to it read.
    const consent::Request request = netpage::killRequest(row);
    QCOMPARE(request.action, QStringLiteral("kill_process"));
    QCOMPARE(request.title, QStringLiteral("结束进程"));
    QCOMPARE(request.summary, QStringLiteral("即将强制结束进程「\u2068agent.exe\u2069」(PID 4321),此操作不可撤销。"));
    QCOMPARE(request.detail, QStringLiteral("关联连接: 127.0.0.1:50000 ↔ 127.0.0.1:80\n协议: TCP\n"
                                            "可执行路径: \u2068C:/Tools/agent.exe\u2069"));
    QVERIFY(request.reason.isEmpty());
    // An empty name is replaced before the marks are added, so the question still shows something
    // between the quotation marks, and the PID identifies the process.
    QCOMPARE(netpage::killRequest(udp(QStringLiteral("::1"), 53, 9, QString())).summary,
             QStringLiteral("即将强制结束进程「\u2068(未知)\u2069」(PID 9),此操作不可撤销。"));

    // The arguments are the process to end and the program's own PID. 77 and 77 are equal and
    // refused; 4, the System process of Windows, is refused whatever the own PID is; 78 gives an
    // empty text, which means that nothing stands in the way.
    QCOMPARE(netpage::killRefusal(77, 77), QStringLiteral("不能结束 KelvoRanth 自身进程"));
    QCOMPARE(netpage::killRefusal(4, 77), QStringLiteral("不能结束系统关键进程"));
    QVERIFY(netpage::killRefusal(78, 77).isEmpty());
    // The advice to restart as administrator is given when opening the process was denied, where
    // more rights can help. The failed TerminateProcess message below gets no hint.
    QCOMPARE(netpage::killFailureHint(QStringLiteral("PID 5 OpenProcess 失败 ([0x5] 拒绝访问),可能需要管理员权限")),
             QStringLiteral("常见原因:目标是受保护进程 / 系统服务。\n请以管理员身份重启 KelvoRanth 后重试。"));
    QVERIFY(netpage::killFailureHint(QStringLiteral("PID 5 TerminateProcess 失败 (x)")).isEmpty());
}

// Compares whole texts, so a changed separator, label or line break shows up here. Unlike the
// cells, the reports write the protocol as "UDP/IPv4" and the names without isolation marks.
void TestNetMonitorModel::reports()
{
    const NetConnection udpRow = udp(QStringLiteral("0.0.0.0"), 5353, 900, "dns.exe");
    QCOMPARE(netpage::connectionReport(udpRow, netConnectionRiskLabel(udpRow)),
             QStringLiteral("进程: dns.exe\nPID: 900\n协议: UDP/IPv4\n本地: 0.0.0.0:5353\n远端: —\n状态: —\n"
                            "风险: UDP 端点"));
    const NetConnection unnamed =
        tcp(QStringLiteral("::1"), 50000, QStringLiteral("::1"), 8080, TcpState::Established, 12, QString());
    QCOMPARE(netpage::connectionReport(unnamed, netConnectionRiskLabel(unnamed)),
             QStringLiteral("进程: (未知)\nPID: 12\n协议: TCP/IPv6\n本地: [::1]:50000\n远端: [::1]:8080\n状态: 已建立\n"
                            "风险: 正常"));

    const NetConnection listener =
        tcp(QStringLiteral("127.0.0.1"), 80, QStringLiteral("0.0.0.0"), 0, TcpState::Listen, 7, "web.exe");
    netpage::Summary summary;
    QStringList lines;
    // Each row is counted and turned into a line in the same pass, so the figures at the top of
    // the report and the list below it describe the same rows.
    for (const NetConnection &row : {listener, udpRow}) {
        netpage::countRow(&summary, row, netConnectionRiskLabel(row));
        lines.append(netpage::snapshotLine(row, netConnectionRiskLabel(row)));
    }
    // The 2 visible endpoints come from the summary, while 120 is the total passed in. The speeds
    // are given in KB/s: 1536 / 1024 is shown as 1.5 MB/s, and 0 stays "0 KB/s". The time is
    // passed as text, which keeps the result independent of the clock.
    QCOMPARE(
        netpage::snapshotReport(lines, summary, 120, 1536, 0, QStringLiteral("2026-12-15 17:30:00")),
        QStringLiteral("KelvoRanth 网络快照\n时间: 2026-12-15 17:30:00\n可见端点: 2 / 全部端点: 120\n已建立 TCP: 0\n"
                       "UDP 端点: 1\n可疑外联: 0\n下载速率: 1.5 MB/s\n上传速率: 0 KB/s\n\n可见连接:\n"
                       "TCP/IPv4 | 127.0.0.1:80 -> — | 监听中 | PID 7 | web.exe | 风险 监听\n"
                       "UDP/IPv4 | 0.0.0.0:5353 -> — | — | PID 900 | dns.exe | 风险 UDP 端点"));
}

// Checks which program files are picked for signature verification: those behind active
// connections to LAN or public peers, each path once.
void TestNetMonitorModel::pathsToVerify()
{
    // "a" appears twice with one path and is expected once; "b" counts because a LAN peer is
    // judged too. "c" drops out for its loopback peer, "d" because TimeWait is not active, "e"
    // because it has no path, and "f" because the callback below turns it down.
    const QList<NetConnection> rows = {
        tcp(QStringLiteral("10.0.0.2"), 1, QStringLiteral("203.0.113.9"), 443, TcpState::Established, 1, "a",
            SignatureStatus::NotChecked, "C:/a.exe"),
        tcp(QStringLiteral("10.0.0.2"), 2, QStringLiteral("198.51.100.9"), 443, TcpState::SynSent, 1, "a",
            SignatureStatus::NotChecked, "C:/a.exe"),
        tcp(QStringLiteral("10.0.0.2"), 3, QStringLiteral("192.168.0.9"), 443, TcpState::Established, 2, "b",
            SignatureStatus::NotChecked, "C:/b.exe"),
        tcp(QStringLiteral("10.0.0.2"), 4, QStringLiteral("127.0.0.1"), 443, TcpState::Established, 3, "c",
            SignatureStatus::NotChecked, "C:/c.exe"),
        tcp(QStringLiteral("10.0.0.2"), 5, QStringLiteral("203.0.113.9"), 443, TcpState::TimeWait, 4, "d",
            SignatureStatus::NotChecked, "C:/d.exe"),
        tcp(QStringLiteral("10.0.0.2"), 6, QStringLiteral("203.0.113.9"), 443, TcpState::Established, 5, "e",
            SignatureStatus::Unknown),
        tcp(QStringLiteral("10.0.0.2"), 7, QStringLiteral("203.0.113.9"), 443, TcpState::Established, 6, "f",
            SignatureStatus::Trusted, "C:/f.exe"),
    };
    const QStringList checked = {QStringLiteral("C:/f.exe")};
    // The callback returns true for a path that still needs checking, so results already known are
    // not requested again. The expected list follows the order in which the paths first appear in
    // the rows.
    QCOMPARE(netpage::pathsToVerify(rows, [&checked](const QString &path) { return !checked.contains(path); }),
             (QStringList{QStringLiteral("C:/a.exe"), QStringLiteral("C:/b.exe")}));
}

// Starts a QCoreApplication without a window system, so the test also runs on a machine without a
// display. This works as long as the test uses models and value types such as QBrush and QColor,
// and no widget.
QTEST_GUILESS_MAIN(TestNetMonitorModel)
#include "tst_netmonitormodel.moc"
