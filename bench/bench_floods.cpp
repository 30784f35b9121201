// Floods and huge inputs that any program of the user can produce, fed to the pages with the
// program's style sheet: a journal record with a 1, 10 or 60 MB field, a journal file of
// 100 000 records, four 50 MB clipboard texts, 100 000 clipboard changes, a burst of 2 000
// changes 5 ms apart, 5 000 Run entries on the startup page, a 20 MB hosts file (and the
// network tools page's first show with a 100-byte one), a 7.2 MB AI reply as the page renders
// it and as the client receives it (the JSON of an HTTP answer from a loopback server), and a
// 20 MB file of AI sessions read on the AI page's first show. For each: the longest stall of the GUI thread, the memory
// when idle and at its peak, and whether what was recorded reads back. Targets: every stall at most 100 ms; the peak at
// most twice the idle figure plus the data kept after its caps; nothing recorded lost.
//   xvfb-run -a bench_floods [case …]
// Each case runs in a process of its own (the peak memory is the process's own high-water
// mark), with its own data folders.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

#include "ai/aichatstore.h"
#include "ai/aiprofileservice.h"
#include "ai/aiservice.h"
#include "appcore/operationlogservice.h"
#include "guistall.h"
#include "services/clipboardservice.h"
#include "services/systemtoolsservice.h"
#include "ui/panels/aichat/aichatpanel.h"
#include "ui/panels/clipboard/clipboardhistorypanel.h"
#include "ui/panels/nettools/nettoolspanel.h"
#include "ui/panels/oplog/operationlogmodel.h"
#include "ui/panels/oplog/operationlogpanel.h"
#include "ui/panels/startup/startupmodel.h"
#include "ui/panels/startup/startuppanel.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;

namespace {

// A field of /proc/self/status in megabytes (VmRSS now, VmHWM the peak).
double statusMb(const char *field)
{
    // Reads the kernel's text report for this process, so nothing of the measured program's own
    // state is involved. A file that can't be opened gives -1, as does a field that isn't listed.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Runs the event loop until `done` holds (checked every 10 ms) or `timeoutMs` has passed.
bool settleUntil(const std::function<bool()> &done, int timeoutMs)
{
    // The condition is tested before any waiting, so one that already holds returns true without
    // running the loop. It is also tested before the clock, so a condition met during the last 10
    // ms slice counts even if the time has just run out.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        krbench::settle(10);
    }
    return true;
}

// Divides by 1 048 576, not by a million: the 7200 * 1024 = 7 372 800 bytes used as a limit below
// would print as "7.0 MB".
QString mbText(qint64 bytes)
{
    return QString::number(bytes / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

// The length is in UTF-16 units of two bytes each, so 50 * 1024 * 1024 characters take 100 MB in
// memory.
QString filler(qsizetype chars, QChar fill)
{
    return QString(chars, fill);
}

// A text as another program hands it over: made on a thread of its own while the GUI thread
// runs on, so the stalls measured are this program's and not the making of the input (filling
// and faulting in 100 MB takes a second).
QString madeElsewhere(qsizetype chars, QChar fill)
{
    // Written by the maker thread through a reference, so nothing here may read it before wait()
    // has returned.
    QString text;
    std::unique_ptr<QThread> maker(QThread::create([&text, chars, fill] { text = filler(chars, fill); }));
    maker->start();
    settleUntil([&] { return maker->isFinished(); }, 600000);
    // The poll above can give up after ten minutes, and a QThread must not be destroyed while it
    // still runs. This wait joins the thread in either case, before the text is returned and the
    // unique_ptr deletes the thread object.
    maker->wait();
    return text;
}

// What a case reports besides stall and memory.
struct Outcome {
    // Last field of the tab-separated result line, so it must hold no tab: main would show only
    // the part before it.
    QString note;
    // Starts as false, so a case that compares nothing, as aiReply does, is printed as "kept".
    bool lost = false;
};

// Reads from the disk and not from the service's memory, so the check covers what was really
// written. A file that can't be opened gives an empty array, which the caller parses to zero
// records and so reports as lost.
QByteArray journalFile()
{
    QFile file(Singleton<OperationLogService>::instance().filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ---- the cases ------------------------------------------------------------------------------

Outcome journalField(qsizetype megabytes, krbench::StallMeter &meter, double &idle)
{
    // The page is shown and settled before the idle figure is taken, so its own widgets count as
    // idle memory and not as growth caused by the record.
    OperationLogPanel page;
    page.resize(1100, 700);
    page.show();
    krbench::settle(300);
    idle = statusMb("VmRSS:");
    meter.start();
    OperationRecord record;
    record.category = QStringLiteral("启动项");
    record.action = QStringLiteral("禁用");
    record.target = QStringLiteral("flood");
    // A megabyte here is 1 048 576 characters: the 60 MB case builds 62 914 560 of them, which
    // take one byte each in UTF-8 but two each, 120 MB in all, in the QString.
    record.detail = madeElsewhere(megabytes * 1024 * 1024, QLatin1Char('d'));
    // Runs from the event loop while settleUntil turns it, so the recording happens inside the
    // measured loop. The record is captured by reference and has to stay alive and unchanged until
    // then.
    QTimer::singleShot(0, &page, [&] { Singleton<OperationLogService>::instance().record(record); });
    // One row is expected because the process starts with an empty data folder. A timeout is not
    // reported here; the read-back below decides whether the record was lost.
    settleUntil([&] { return page.logModel()->rowCount() == 1; }, 180000);
    // Work that goes on after the row has appeared still falls inside the measurement.
    krbench::settle(2000);
    meter.stop();
    // Drops this function's hold on the huge text before the file is read and parsed, since that
    // reading also counts towards the peak that runCase takes afterwards.
    record.detail.clear();
    // Read back: the record stands in the file a fresh journal reads.
    const QJsonArray array = QJsonDocument::fromJson(journalFile()).array();
    Outcome outcome;
    // Only the record's presence and its target are checked. A detail shorter than the one sent is
    // not a loss; its kept length goes into the note. On an empty array first() gives an undefined
    // value, so the lookups yield empty strings.
    outcome.lost = array.size() != 1 || array.first().toObject().value(QStringLiteral("target")).toString() != "flood";
    outcome.note = QStringLiteral("file %1, detail kept %2 chars")
                       .arg(mbText(journalFile().size()))
                       .arg(array.first().toObject().value(QStringLiteral("detail")).toString().size());
    return outcome;
}

Outcome journalFileOf100k(krbench::StallMeter &meter, double &idle)
{
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                             .filePath(QStringLiteral("operation_log.json"));
    // The data folder of a new process doesn't exist yet, and opening a file for writing would not
    // create it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        // The inner block closes the file, which flushes the buffered tail before the size is
        // taken and the page reads it.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("[");
        for (int i = 0; i < 100000; ++i) {
            QJsonObject object{{QStringLiteral("time"), QStringLiteral("2026-03-01T08:05:09")},
                               {QStringLiteral("category"), QStringLiteral("服务")},
                               {QStringLiteral("action"), QStringLiteral("停止服务")},
                               {QStringLiteral("target"), QStringLiteral("条目 %1 · 一个不太短的对象名称").arg(i)},
                               {QStringLiteral("success"), true},
                               {QStringLiteral("detail"), QStringLiteral("撤销先前操作 · 一段说明文字 %1").arg(i)},
                               {QStringLiteral("source"), QStringLiteral("GUI")},
                               {QStringLiteral("undoable"), false},
                               {QStringLiteral("undoKind"), QString()},
                               {QStringLiteral("undoTargetId"), QString()},
                               {QStringLiteral("undoArg"), QString()},
                               {QStringLiteral("undoSeal"), QString()}};
            // The array is written piece by piece with a comma before each record but the first,
            // so it stays valid JSON without a document of 100 000 objects ever being held in
            // memory.
            if (i)
                file.write(",");
            file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
        }
        file.write("]");
    }
    const qint64 size = QFileInfo(path).size();
    OperationLogPanel page;
    page.resize(1100, 700);
    // The page is built but not yet shown, so the idle figure is taken before the first show,
    // which is the thing measured.
    idle = statusMb("VmRSS:");
    meter.start();
    QTimer::singleShot(0, &page, [&] { page.show(); });
    // The file holds 100 000 records, but the case waits for exactly 1000 rows in the model. If
    // the number of rows the page shows at first is changed, this figure has to follow, or the
    // case runs into its timeout and reports a loss.
    const bool loaded = settleUntil([&] { return page.logModel()->rowCount() == 1000; }, 60000);
    krbench::settle(1000);
    meter.stop();
    Outcome outcome;
    outcome.lost = !loaded;
    outcome.note = QStringLiteral("file %1, %2 rows shown").arg(mbText(size)).arg(page.logModel()->rowCount());
    return outcome;
}

Outcome clipboardHuge(krbench::StallMeter &meter, double &idle)
{
    ClipboardService &service = ClipboardService::instance();
    // Monitoring has to run before the first text is set, because the case waits for each text to
    // turn up in the service's list.
    service.startMonitoring();
    ClipboardHistoryPanel page;
    page.resize(1100, 700);
    page.show();
    krbench::settle(300);
    idle = statusMb("VmRSS:");
    meter.start();
    QString last;
    for (int i = 0; i < 4; ++i) {
        // Fills the four texts with a, b, c and d, so no text equals an earlier one and the first
        // characters are enough to tell them apart.
        last = madeElsewhere(50 * 1024 * 1024, QChar(u'a' + i));
        // Capturing by value shares the string's buffer, so the 100 MB are not copied for the
        // lambda.
        QTimer::singleShot(0, &page, [last] { QGuiApplication::clipboard()->setText(last); });
        // Compares the first 64 characters only: that is cheap enough for a check every 10 ms, and
        // it still matches if the service keeps a shortened text.
        settleUntil([&] { return !service.all().isEmpty() && service.all().first().text.startsWith(last.left(64)); },
                    60000);
        krbench::settle(1500);
    }
    // Lets go of the last text while the meter is still running, so the final settling goes on
    // without this function's reference to it.
    last.clear();
    krbench::settle(1500);
    meter.stop();
    // The lambda closes the history file as it returns. As in the journal cases, the check reads
    // the file and not the service's list.
    const QByteArray file = [] {
        QFile f(ClipboardService::filePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QJsonArray saved = QJsonDocument::fromJson(file).array();
    Outcome outcome;
    // All four items have to be in the file; how much of the newest text was kept is only told in
    // the note.
    outcome.lost = saved.size() != 4;
    outcome.note = QStringLiteral("history file %1, %2 items, newest %3 chars")
                       .arg(mbText(file.size()))
                       .arg(saved.size())
                       .arg(saved.first().toObject().value(QStringLiteral("text")).toString().size());
    return outcome;
}

// `count` changes, `perTick` of them every millisecond tick.
Outcome clipboardChanges(int count, int intervalMs, int perTick, krbench::StallMeter &meter, double &idle)
{
    ClipboardService &service = ClipboardService::instance();
    service.startMonitoring();
    ClipboardHistoryPanel page;
    page.resize(1100, 700);
    page.show();
    krbench::settle(300);
    idle = statusMb("VmRSS:");
    meter.start();
    // Shared by the timer's lambda and the wait below, both on the GUI thread, so it needs no
    // lock.
    int sent = 0;
    QTimer feeder;
    // At intervals of 1 and 5 ms the tolerance of Qt's default coarse timer would blur the rate,
    // so the precise type is asked for.
    feeder.setTimerType(Qt::PreciseTimer);
    feeder.setInterval(intervalMs);
    QObject::connect(&feeder, &QTimer::timeout, &page, [&] {
        // The changes of one tick follow each other without a return to the event loop. With 100
        // 000 changes at 7 per tick, 14 285 ticks send 99 995 and the last one sends 5, so the
        // feed takes at least about 14 s. The 2000 changes at one every 5 ms take at least 10 s.
        for (int i = 0; i < perTick && sent < count; ++i)
            QGuiApplication::clipboard()->setText(QStringLiteral("clip %1").arg(++sent));
        if (sent >= count)
            feeder.stop();
    });
    QElapsedTimer clock;
    clock.start();
    feeder.start();
    settleUntil([&] { return sent >= count; }, 600000);
    // Time until the last change was sent, without the settling after it. A figure well above the
    // nominal feeding time means that the ticks came late.
    const qint64 feedMs = clock.elapsed();
    // The last clip stays on the clipboard for 3 s.
    const QString last = QStringLiteral("clip %1").arg(count);
    krbench::settle(3000);
    meter.stop();
    Outcome outcome;
    const QList<ClipboardItem> items = service.all();
    // Only the newest item is compared, with the clip numbered `count`, because ++sent numbers the
    // clips from 1. How many of the earlier ones were recorded is left to the note.
    outcome.lost = items.isEmpty() || items.first().text != last;
    outcome.note = QStringLiteral("%1 changes in %2 ms, %3 recorded, newest \"%4\"")
                       .arg(count)
                       .arg(feedMs)
                       .arg(items.size())
                       .arg(items.isEmpty() ? QString() : items.first().text);
    return outcome;
}

Outcome startupEntries(krbench::StallMeter &meter, double &idle)
{
    QList<StartupItem> items;
    for (int i = 0; i < 5000; ++i) {
        StartupItem item;
        item.name = QStringLiteral("Flood entry %1").arg(i);
        item.command = QStringLiteral("\"C:\\Users\\u\\AppData\\Local\\Flood\\app%1.exe\" --tray").arg(i);
        item.exePath = QStringLiteral("C:\\Users\\u\\AppData\\Local\\Flood\\app%1.exe").arg(i);
        item.enabled = true;
        item.source = StartupSource::CurrentUser;
        items.append(item);
    }
    // Not shown before the listing: a shown page would list the machine's own entries.
    StartupPanel page;
    page.resize(1100, 740);
    // Renders the hidden page once, so the cost of its first layout and painting lies before the
    // idle figure and outside the measurement.
    page.grab();
    idle = statusMb("VmRSS:");
    meter.start();
    StartupEnumResult listing;
    listing.items = items;
    // Hands the listing straight to the page, so the case measures how the page takes in 5000
    // entries and not how they are enumerated. The listing is captured by reference and lives
    // until the function ends.
    QTimer::singleShot(0, &page, [&] { page.applyListing(listing); });
    krbench::settle(3000);
    meter.stop();
    Outcome outcome;
    outcome.note = QStringLiteral("%1 entries in the model").arg(page.startupModel()->rowCount());
    outcome.lost = page.startupModel()->rowCount() != 5000;
    return outcome;
}

Outcome hostsFile(qsizetype bytes, krbench::StallMeter &meter, double &idle)
{
    // The case overwrites whatever file this path names, so it must run only as a child of main,
    // which sets the data folders before the first service is used.
    const QString path = Singleton<SystemToolsService>::instance().hostsFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray content;
    content.reserve(bytes + 64);
    // Adds whole lines until the size is reached, so the result can run over by part of a line. A
    // line is 39 bytes plus the digits of its number: the 100-byte case gets three lines of 40,
    // 120 bytes, and the 64 spare bytes reserved above cover the overrun.
    for (int i = 0; content.size() < bytes; ++i)
        content += "0.0.0.0 tracker" + QByteArray::number(i) + ".example.com # blocked\r\n";
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
    }
    NetToolsPanel page;
    page.resize(1100, 700);
    idle = statusMb("VmRSS:");
    meter.start();
    QTimer::singleShot(0, &page, [&] { page.show(); });
    krbench::settle(3000);
    meter.stop();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    Outcome outcome;
    // Showing the page must leave the file as it was, byte for byte. It is opened without text
    // mode, so the \r\n line ends are compared unchanged.
    outcome.lost = file.readAll() != content;
    const auto *editor = page.findChild<QPlainTextEdit *>(QStringLiteral("nettools-hosts"));
    // The editor is found by its object name; -1 lines in the note means that no such editor was
    // found.
    outcome.note = QStringLiteral("file %1, editor holds %2 lines")
                       .arg(mbText(content.size()))
                       .arg(editor ? editor->blockCount() : -1);
    return outcome;
}

QString longReply();

Outcome aiReply(krbench::StallMeter &meter, double &idle)
{
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // Built before the idle figure is taken, so the reply's own memory is part of that figure.
    const QString reply = longReply();
    AiChatPanel page;
    page.resize(1120, 776);
    page.show();
    krbench::settle(300);
    idle = statusMb("VmRSS:");
    meter.start();
    // Calls the page's handler directly, without client or network, so only the page's share of
    // the work is measured; aiReplyJson covers the client's share.
    QTimer::singleShot(0, &page, [&] { page.onChatReply(reply); });
    krbench::settle(4000);
    meter.stop();
    Outcome outcome;
    outcome.note = QStringLiteral("reply %1 chars").arg(reply.size());
    return outcome;
}

QString longReply()
{
    QString reply;
    reply.reserve(7 * 1024 * 1024 + 4096);
    for (int i = 0; reply.size() < 7200 * 1024; ++i) {
        // Each section mixes heading, bold, inline code, link, list and a fenced block holding a
        // tag, so many kinds of markup repeat through the whole text. The single arg(i) replaces
        // all three %1, which makes every section different.
        reply +=
            QStringLiteral("## 第 %1 节\n\n说明 **重点** 与 `code` 以及 [链接](https://example.com/%1)。\n- 一项\n- "
                           "二项\n\n```\nint x = %1; // <tag>\n```\n\n")
                .arg(i);
    }
    return reply;
}

// The client alone (no page renders it): a chat answer of 7.2 MB of text from a server on
// loopback, from its arrival to the reply signal.
Outcome aiReplyJson(krbench::StallMeter &meter, double &idle)
{
    // 7.2 MB on the wire, under the client's 8 MB cap: the reply's characters take up to three
    // bytes each in UTF-8.
    QString text = longReply();
    // Each pass cuts a tenth of the characters until the UTF-8 form fits 7 372 800 bytes. The text
    // has no surrogate pairs, so a cut at any position leaves it valid, which the exact comparison
    // at the end relies on.
    while (text.toUtf8().size() > 7200 * 1024)
        text.truncate(text.size() * 9 / 10);
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("message")},
                                  {QStringLiteral("content"),
                                   QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                          {QStringLiteral("text"), text}}}}})
            .toJson(QJsonDocument::Compact);
    QTcpServer server;
    // No port is given, so the system picks a free one; the profile's address can be built only
    // after this call. The server runs on the GUI thread, so its own work also falls inside the
    // measured loop.
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, body] {
        QTcpSocket *socket = server.nextPendingConnection();
        // A request can arrive in several pieces. The shared buffer collects them across calls of
        // the lambda and is freed together with the socket's connection.
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, received, body] {
            *received += socket->readAll();
            const qsizetype end = received->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Header names may come in any case, so the head is lowered before the search.
            const QByteArray head = received->left(end).toLower();
            const qsizetype at = head.indexOf("content-length:");
            // Skips the 15 characters of "content-length:" and reads up to the line end. A request
            // without the header counts as one without a body.
            const qsizetype length = at < 0 ? 0 : head.mid(at + 15).split('\r').value(0).trimmed().toLongLong();
            // The 4 is the blank line after the head: with a head of 200 bytes and a body of 500,
            // the answer waits until 704 bytes have come in.
            if (received->size() < end + 4 + length)
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Closes only after the pending bytes are written, so the large answer is not cut off.
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    AiProfile profile;
    profile.name = QStringLiteral("bench");
    profile.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    profile.apiKey = QStringLiteral("sk-bench");
    profile.model = QStringLiteral("bench-model");
    AiProfileService &profiles = Singleton<AiProfileService>::instance();
    // The profile with the loopback address has to be the active one before sendChat is called.
    profiles.setActiveProfile(profiles.upsertProfile(profile));
    AiService &client = Singleton<AiService>::instance();
    QString received;
    QString failed;
    // The client is a singleton that outlives this function. With the local server as context,
    // both connections end with it and can't write to the local strings later.
    QObject::connect(&client, &AiService::chatReply, &server, [&](const QString &text) { received = text; });
    QObject::connect(&client, &AiService::chatFailed, &server, [&](const QString &text) { failed = text; });
    krbench::settle(300);
    idle = statusMb("VmRSS:");
    meter.start();
    QTimer::singleShot(0, &server, [&] { client.sendChat(QStringLiteral("写一份很长的报告"), {}, QString()); });
    // Waits for either signal, so a refused or failed request ends the case at once and not after
    // a minute.
    settleUntil([&] { return !received.isEmpty() || !failed.isEmpty(); }, 60000);
    krbench::settle(500);
    meter.stop();
    Outcome outcome;
    // The full text is compared. After a failure `received` is still empty, so the case counts as
    // lost and the note carries the start of the error message.
    outcome.lost = received != text;
    outcome.note = failed.isEmpty()
                       ? QStringLiteral("answer %1, reply %2 chars").arg(mbText(body.size())).arg(received.size())
                       : failed.left(200);
    return outcome;
}

// The AI page's first show with 20 MB of stored sessions: the list says they are being read,
// then holds them all.
Outcome aiSessions(krbench::StallMeter &meter, double &idle)
{
    constexpr int kSessions = 40;
    QList<ChatSessionRecord> sessions;
    // 256 * 1024 characters of two bytes are 512 KB, and 40 sessions of that make the 20 MB. Until
    // they are stored, the sessions share this one buffer.
    const QString turnText = filler(256 * 1024, QChar(u'会'));
    for (int i = 0; i < kSessions; ++i) {
        ChatSessionRecord session;
        session.id = i + 1;
        session.title = QStringLiteral("会话 %1").arg(i + 1);
        session.updatedAt = QDateTime::currentDateTime();
        session.turns = {ChatTurnRecord{QStringLiteral("user"), QStringLiteral("问题 %1").arg(i), QString()},
                         ChatTurnRecord{QStringLiteral("assistant"), turnText, QString()}};
        sessions.append(session);
    }
    AiChatStore &store = Singleton<AiChatStore>::instance();
    // The sessions are stored before the page is built, so its first show finds them waiting.
    store.saveAll(sessions);
    sessions.clear();
    const qint64 size = QFileInfo(store.filePath()).size();
    AiChatPanel page;
    page.resize(1120, 776);
    idle = statusMb("VmRSS:");
    // Looked up before the page is shown, so the page has to create the list, under this name, in
    // its constructor.
    auto *list = page.findChild<QListWidget *>(QStringLiteral("ai-session-list"));
    meter.start();
    QTimer::singleShot(0, &page, [&] { page.show(); });
    // A partly filled list doesn't count: all 40 rows have to appear within a minute.
    const bool listed = settleUntil([&] { return list->count() == kSessions; }, 60000);
    krbench::settle(1000);
    meter.stop();
    Outcome outcome;
    outcome.lost = !listed;
    outcome.note = QStringLiteral("file %1, %2 sessions listed").arg(mbText(size)).arg(list->count());
    return outcome;
}

// Runs one case in this process. Each case starts the meter and takes the idle figure itself,
// after its own preparation. An unknown name returns 2, which the parent prints as "failed (exit
// 2)".
int runCase(const QString &name)
{
    krbench::StallMeter meter;
    double idle = 0;
    Outcome outcome;
    if (name == QLatin1String("journal-field-1MB"))
        outcome = journalField(1, meter, idle);
    else if (name == QLatin1String("journal-field-10MB"))
        outcome = journalField(10, meter, idle);
    else if (name == QLatin1String("journal-field-60MB"))
        outcome = journalField(60, meter, idle);
    else if (name == QLatin1String("journal-file-100k"))
        outcome = journalFileOf100k(meter, idle);
    else if (name == QLatin1String("clipboard-4x50MB"))
        outcome = clipboardHuge(meter, idle);
    else if (name == QLatin1String("clipboard-100k-changes"))
        outcome = clipboardChanges(100000, 1, 7, meter, idle);
    else if (name == QLatin1String("clipboard-2000-at-5ms"))
        outcome = clipboardChanges(2000, 5, 1, meter, idle);
    else if (name == QLatin1String("startup-5000-run"))
        outcome = startupEntries(meter, idle);
    else if (name == QLatin1String("hosts-20MB"))
        outcome = hostsFile(20 * 1024 * 1024, meter, idle);
    else if (name == QLatin1String("hosts-100B"))
        outcome = hostsFile(100, meter, idle);
    else if (name == QLatin1String("ai-reply-7MB"))
        outcome = aiReply(meter, idle);
    else if (name == QLatin1String("ai-reply-json-7MB"))
        outcome = aiReplyJson(meter, idle);
    else if (name == QLatin1String("ai-sessions-20MB"))
        outcome = aiSessions(meter, idle);
    else
        return 2;
    // The line the parent process reads: name, stall, idle, peak, state and note, split by tabs,
    // so order and separators have to match main. The peak is taken after the case has returned
    // and so includes its read-back.
    QTextStream(stdout) << "RESULT " << name << '\t' << QString::number(meter.longestMs(), 'f', 1) << '\t'
                        << QString::number(idle, 'f', 0) << '\t' << QString::number(statusMb("VmHWM:"), 'f', 0) << '\t'
                        << (outcome.lost ? "LOST" : "kept") << '\t' << outcome.note << '\n';
    return 0;
}

// Run in this order when no names are given. A new case needs an entry here and a branch in
// runCase; without the entry it runs only when named.
const QStringList kCases = {
    QStringLiteral("journal-field-1MB"),
    QStringLiteral("journal-field-10MB"),
    QStringLiteral("journal-field-60MB"),
    QStringLiteral("journal-file-100k"),
    QStringLiteral("clipboard-4x50MB"),
    QStringLiteral("clipboard-100k-changes"),
    QStringLiteral("clipboard-2000-at-5ms"),
    QStringLiteral("startup-5000-run"),
    QStringLiteral("hosts-20MB"),
    QStringLiteral("hosts-100B"),
    QStringLiteral("ai-reply-7MB"),
    QStringLiteral("ai-reply-json-7MB"),
    QStringLiteral("ai-sessions-20MB"),
};

} // namespace

// Plays two roles: started with "--case" and a name it runs that case, otherwise it starts itself
// once per case and prints the table.
int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--case") == 0) {
        // Data folders of its own: the user's journal, clipboard history and hosts are never touched.
        QTemporaryDir home;
        // Set before QApplication and any service exist, so that none of them picks up the user's
        // folders. Each variable gets a folder named after itself below the temporary one, which
        // is removed when this block ends, after the application object is gone.
        for (const char *name :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "KELVORANTH_STANDIN_ROOT"})
            qputenv(name, home.path().toLocal8Bit() + '/' + name);
        // Without a display the child falls back to Qt's offscreen platform; a platform chosen by
        // the caller is kept.
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        theme::applyToApplication();
        return runCase(QString::fromLocal8Bit(argv[2]));
    }

    // The parent opens no window, so a core application is enough and it needs no display.
    QCoreApplication app(argc, argv);
    QStringList cases = app.arguments().mid(1);
    if (cases.isEmpty())
        cases = kCases;
    QTextStream out(stdout);
    out << "case                      longest stall   idle MB   peak MB   recorded   notes\n";
    out.flush();
    for (const QString &name : cases) {
        QProcess child;
        // Warnings of the child go straight to the terminal, while its standard output is kept for
        // the result line.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--case"), name});
        // A case that hangs past five minutes is reported so.
        if (!child.waitForFinished(300000)) {
            child.kill();
            // Waits for the killed child to end, so it can't disturb the next case's figures.
            child.waitForFinished();
            out << name.leftJustified(26) << "did not finish within 300 s\n";
            out.flush();
            continue;
        }
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        // Searches for the marker, since other output may stand before the result line. A child
        // that crashed or didn't know the case printed none.
        const qsizetype at = output.indexOf(QStringLiteral("RESULT "));
        if (at < 0) {
            out << name.leftJustified(26) << "failed (exit " << child.exitCode() << ")\n";
            out.flush();
            continue;
        }
        // The 7 is the length of "RESULT ". Missing fields would come out as empty columns,
        // because value() accepts an index past the end.
        const QStringList fields = output.mid(at + 7).trimmed().split(QLatin1Char('\t'));
        // The widths 26, 13, 10, 10 and 11 match the columns of the heading printed above, so both
        // have to be changed together.
        out << fields.value(0).leftJustified(26) << (fields.value(1) + QStringLiteral(" ms")).rightJustified(13)
            << fields.value(2).rightJustified(10) << fields.value(3).rightJustified(10)
            << fields.value(4).rightJustified(11) << "   " << fields.value(5) << '\n';
        out.flush();
    }
    return 0;
}
