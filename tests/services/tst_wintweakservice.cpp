// The shell switches against the registry (the stand-in's HKCU, or the Wine prefix's):
// what each row reads for every stored form, exactly what switching writes, failed writes,
// and the Explorer restart: only the system's shell is ended, a shell that comes back by
// itself is left alone, one that does not is started unelevated, and nothing happens without
// a running shell to take the user's token from.
#include <windows.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

#include "appcore/operationlogservice.h"
#include "appcore/undoaction.h"
#include "platform/regkey.h"
#include "platform/shellpower.h"
#include "services/wintweakservice.h"
#include "standin.h"
#include "standinshell.h"
#include "testenv.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

// Parent key of every value that keyOf() does not send to the keyboard key.
const QString kAdvanced = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced");
const QString kKeyboard = QStringLiteral("Control Panel\\Keyboard");
// The classic menu switch is not a named value under one of the two keys above: its test opens
// this key and reads the value with no name.
const QString kClassicMenu =
    QStringLiteral("Software\\Classes\\CLSID\\{86ca1aa0-34aa-4e8b-a509-50c905bae2a2}\\InprocServer32");

// The path as Windows spells it. Tests pass it through standin::hostPath() before comparing it
// with a recorded start.
const QString kExplorer = QStringLiteral("C:\\Windows\\explorer.exe");

// Filters the recorded program starts by file name alone, so an explorer.exe started from any
// folder counts; tests that care about the folder compare "path" as well. The record reaches back
// to the last clearCalls(), which is why the tests clear it just before the action they measure.
QList<QJsonObject> explorerStarts()
{
    QList<QJsonObject> starts;
    for (const QJsonObject &call : standin::calls(QStringLiteral("program")))
        if (call.value(QStringLiteral("program")).toString() == QLatin1String("explorer.exe"))
            starts.append(call);
    return starts;
}

WinTweakService &tweaks()
{
    return Singleton<WinTweakService>::instance();
}

OperationLogService &journal()
{
    return Singleton<OperationLogService>::instance();
}

// Falls back to the Advanced key for every id but one, so it must not be asked about
// "classic-context-menu", which keeps its state elsewhere.
QString keyOf(const QString &id)
{
    return id == QLatin1String("numlock-on-boot") ? kKeyboard : kAdvanced;
}

// Results are ignored on purpose: a key that cannot be opened or a value that is not there already
// gives callers the "missing" state they want.
void removeValue(const QString &key, const QString &name)
{
    platform::RegKey open;
    if (open.open(HKEY_CURRENT_USER, key, KEY_WRITE) == ERROR_SUCCESS)
        open.deleteValue(name);
}

// A failed QCOMPARE marks the running test as failed but returns only from this helper, so the
// calling test function carries on with its next line. The macro's bare return is also why the
// helpers that use it return void.
void storeDword(const QString &key, const QString &name, DWORD value)
{
    platform::RegKey open;
    QCOMPARE(open.create(HKEY_CURRENT_USER, key), LONG(ERROR_SUCCESS));
    QCOMPARE(open.writeDword(name, value), LONG(ERROR_SUCCESS));
}

void storeString(const QString &key, const QString &name, const QString &value)
{
    platform::RegKey open;
    QCOMPARE(open.create(HKEY_CURRENT_USER, key), LONG(ERROR_SUCCESS));
    QCOMPARE(open.writeString(name, value), LONG(ERROR_SUCCESS));
}

// The stored value as type and text ("dword:1", "sz:2147483650", "missing").
QString stored(const QString &key, const QString &name)
{
    // A missing key and a missing value give the same answer, as a switch that was never touched
    // may lack either.
    platform::RegKey open;
    if (open.open(HKEY_CURRENT_USER, key) != ERROR_SUCCESS)
        return QStringLiteral("missing");
    DWORD type = 0;
    if (open.valueType(name, &type) != ERROR_SUCCESS)
        return QStringLiteral("missing");
    // The type is asked for before the data, so a number kept as text cannot pass for a DWORD: 1
    // gives "dword:1" in one form and "sz:1" in the other.
    if (type == REG_DWORD) {
        DWORD value = 0;
        open.readDword(name, &value);
        return QStringLiteral("dword:%1").arg(value);
    }
    QString text;
    open.readString(name, &text);
    // A type other than REG_SZ shows up as its number, so a value written with the wrong string
    // type fails the comparison: REG_EXPAND_SZ, which is 2, would give "2:text".
    return QStringLiteral("%1:%2").arg(type == REG_SZ ? QStringLiteral("sz") : QString::number(type), text);
}

} // namespace

class TestWinTweakService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The switches are the user's own shell settings.
        KR_REQUIRE_THROWAWAY_MACHINE();
    }

    // Runs before every test function and every data row. It drops armed faults and recorded calls
    // only; registry values, journal records and the shell wait time carry over from the row
    // before.
    void init()
    {
        standin::clearFaults();
        standin::clearCalls();
    }

    void theTable()
    {
        const QList<TweakItem> &items = tweaks().items();
        QStringList ids;
        for (const TweakItem &item : items)
            ids.append(item.id);
        // Compares the order as well as the ids, so a row that is added, removed or moved in the
        // table has to be changed here too.
        QCOMPARE(ids, (QStringList{QStringLiteral("show-file-ext"), QStringLiteral("show-hidden-files"),
                                   QStringLiteral("taskbar-left-align"), QStringLiteral("hide-taskbar-widgets"),
                                   QStringLiteral("clock-show-seconds"), QStringLiteral("numlock-on-boot"),
                                   QStringLiteral("classic-context-menu")}));
        const TweakItem *numLock = tweaks().find(QStringLiteral("numlock-on-boot"));
        // find() answers with a pointer that is null for an unknown id, so it is checked before
        // the fields are read.
        QVERIFY(numLock);
        QCOMPARE(numLock->title, QStringLiteral("开机锁定 NumLock"));
        QCOMPARE(numLock->category, QStringLiteral("键盘"));
        QCOMPARE(numLock->settingsPath, QStringLiteral("HKEY_CURRENT_USER\\Control Panel\\Keyboard"));
        QVERIFY(!numLock->needsExplorerRestart);
        const TweakItem *menu = tweaks().find(QStringLiteral("classic-context-menu"));
        QVERIFY(menu);
        QCOMPARE(menu->description, QStringLiteral("取消 Win11 \"显示更多选项\"二级菜单,直接展开完整右键菜单"));
        QCOMPARE(menu->kind, int(TweakItem::Custom));
        // A custom row carries neither a settings path nor an on value, so its state cannot be
        // read by comparing a stored value with the row's own data.
        QVERIFY(menu->settingsPath.isEmpty() && !menu->onValue.isValid());
        // Ids are matched with their case.
        QVERIFY(!tweaks().find(QStringLiteral("Show-File-Ext")));
    }

    // On is not always 1: three rows name something to hide or to move, so their on state is 0,
    // and hidden files use 2 for off instead of 0. The keyboard row is stored as text, and its two
    // numbers, 2 apart, are both above 2147483647, the largest signed 32-bit value. The classic
    // menu has a test of its own because keyOf() and stored() do not fit it.
    void switching_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("valueName");
        QTest::addColumn<QString>("on");
        QTest::addColumn<QString>("off");
        QTest::newRow("file extensions") << "show-file-ext"
                                         << "HideFileExt"
                                         << "dword:0"
                                         << "dword:1";
        QTest::newRow("hidden files") << "show-hidden-files"
                                      << "Hidden"
                                      << "dword:1"
                                      << "dword:2";
        QTest::newRow("left align") << "taskbar-left-align"
                                    << "TaskbarAl"
                                    << "dword:0"
                                    << "dword:1";
        QTest::newRow("widgets") << "hide-taskbar-widgets"
                                 << "TaskbarDa"
                                 << "dword:0"
                                 << "dword:1";
        QTest::newRow("clock seconds") << "clock-show-seconds"
                                       << "ShowSecondsInSystemClock"
                                       << "dword:1"
                                       << "dword:0";
        QTest::newRow("num lock") << "numlock-on-boot"
                                  << "InitialKeyboardIndicators"
                                  << "sz:2147483650"
                                  << "sz:2147483648";
    }

    void switching()
    {
        QFETCH(QString, id);
        QFETCH(QString, valueName);
        QFETCH(QString, on);
        QFETCH(QString, off);
        const QString key = keyOf(id);
        // Set up before the first switch, so that it counts each of the three calls below.
        QSignalSpy changed(&tweaks(), &WinTweakService::tweakChanged);

        QVERIFY(tweaks().setEnabled(id, true));
        // The registry is read directly before the service is asked, so an error made alike in its
        // writing and its reading cannot hide itself.
        QCOMPARE(stored(key, valueName), on);
        QVERIFY(tweaks().isEnabled(id));
        // Written again even when it already holds the value.
        QVERIFY(tweaks().setEnabled(id, true));
        QCOMPARE(stored(key, valueName), on);

        QVERIFY(tweaks().setEnabled(id, false));
        QCOMPARE(stored(key, valueName), off);
        QVERIFY(!tweaks().isEnabled(id));

        // Three calls, three signals: switching on what is already on is announced like any other
        // switch. The signals at 0 and 2 are the first switch on and the final switch off.
        QCOMPARE(changed.size(), 3);
        QCOMPARE(changed.at(0), (QVariantList{id, true}));
        QCOMPARE(changed.at(2), (QVariantList{id, false}));
    }

    void eachSwitchIsJournalled()
    {
        const QString id = QStringLiteral("show-hidden-files");
        // Puts the row in the off state first, then empties the journal of this step, so the
        // record count below starts from zero and the next call is a real change.
        QVERIFY(tweaks().setEnabled(id, false));
        journal().clear();
        // The journal hears of the switch after the page does.
        QStringList order;
        // Both slots run directly inside the emitting call on this thread, so the list shows the
        // order in which the two signals were sent.
        QMetaObject::Connection first =
            connect(&tweaks(), &WinTweakService::tweakChanged, this, [&] { order.append(QStringLiteral("changed")); });
        QMetaObject::Connection second = connect(&journal(), &OperationLogService::recorded, this,
                                                 [&] { order.append(QStringLiteral("recorded")); });
        QVERIFY(tweaks().setEnabled(id, true));
        // The slots refer to the local list and would also hear the later switches of this test,
        // so they are cut off once the one switch has been observed.
        disconnect(first);
        disconnect(second);
        QCOMPARE(order, (QStringList{QStringLiteral("changed"), QStringLiteral("recorded")}));

        QCOMPARE(journal().records().size(), 1);
        // Taken as a copy, since the undo below adds another record to the same list while this
        // one is still in use.
        const OperationRecord on = journal().records().last();
        QVERIFY(on.time.isValid());
        // The absolute difference accepts a record up to a minute away on either side of now.
        QVERIFY(qAbs(on.time.secsTo(QDateTime::currentDateTime())) < 60);
        QCOMPARE(on.category, QStringLiteral("系统优化"));
        QCOMPARE(on.action, QStringLiteral("启用"));
        QCOMPARE(on.target, QStringLiteral("显示隐藏文件"));
        QVERIFY(on.success);
        QCOMPARE(on.detail, QStringLiteral("显示隐藏属性的文件和文件夹"));
        QCOMPARE(on.source, QStringLiteral("GUI"));
        QVERIFY(on.undoable);
        QCOMPARE(on.undoKind, QStringLiteral("tweak"));
        QCOMPARE(on.undoTargetId, id);
        // The argument names the state to go back to, not the one just set: a record of switching
        // on carries "off", and one of switching off carries "on".
        QCOMPARE(on.undoArg, QStringLiteral("off"));

        // The journal page's undo: read back through the undo contract and switched back.
        const UndoAction::Parsed undo = UndoAction::fromRecord(on);
        QVERIFY2(undo.ok, qPrintable(undo.error));
        QCOMPARE(undo.action.kind, UndoAction::Kind::Tweak);
        // Undo has no path of its own into the registry. It is an ordinary switch, so it is
        // journalled as well, and the count goes from 1 to 2.
        QVERIFY(tweaks().setEnabled(undo.action.target, undo.action.switchOn));
        QCOMPARE(stored(kAdvanced, QStringLiteral("Hidden")), QStringLiteral("dword:2"));
        QVERIFY(!tweaks().isEnabled(id));
        QCOMPARE(journal().records().size(), 2);
        const OperationRecord off = journal().records().last();
        QCOMPARE(off.action, QStringLiteral("关闭"));
        QCOMPARE(off.undoArg, QStringLiteral("on"));
        // An undo can itself be undone: the record left by switching off parses to a switch back
        // on.
        QVERIFY(UndoAction::fromRecord(off).action.switchOn);

        // The classic menu row is journalled the same way.
        QVERIFY(tweaks().setEnabled(QStringLiteral("classic-context-menu"), true));
        QCOMPARE(journal().records().last().undoTargetId, QStringLiteral("classic-context-menu"));
        QCOMPARE(journal().records().last().undoArg, QStringLiteral("off"));
        QVERIFY(tweaks().setEnabled(QStringLiteral("classic-context-menu"), false));
    }

    // A row counts as on only when the stored value equals its on value, not whenever it is
    // non-zero: seconds 7 reads as off. A missing value is read as the row's default, which is off
    // in every row here. For a DWORD row the text "0" is accepted as the number 0, while the
    // keyboard text has to match in full, so "2" is off.
    void readingStoredForms_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("form"); // "missing", "dword:N" or "sz:text"
        QTest::addColumn<bool>("on");
        QTest::newRow("hidden files missing reads as 2") << "show-hidden-files"
                                                         << "missing" << false;
        QTest::newRow("hidden files 1") << "show-hidden-files"
                                        << "dword:1" << true;
        QTest::newRow("hidden files 0") << "show-hidden-files"
                                        << "dword:0" << false;
        QTest::newRow("extensions missing reads as 1") << "show-file-ext"
                                                       << "missing" << false;
        QTest::newRow("extensions 0") << "show-file-ext"
                                      << "dword:0" << true;
        QTest::newRow("extensions as text") << "show-file-ext"
                                            << "sz:0" << true;
        QTest::newRow("seconds missing reads as 0") << "clock-show-seconds"
                                                    << "missing" << false;
        QTest::newRow("seconds 1") << "clock-show-seconds"
                                   << "dword:1" << true;
        QTest::newRow("seconds 7") << "clock-show-seconds"
                                   << "dword:7" << false;
        QTest::newRow("num lock on") << "numlock-on-boot"
                                     << "sz:2147483650" << true;
        QTest::newRow("num lock short form") << "numlock-on-boot"
                                             << "sz:2" << false;
        QTest::newRow("num lock off") << "numlock-on-boot"
                                      << "sz:2147483648" << false;
        QTest::newRow("num lock missing") << "numlock-on-boot"
                                          << "missing" << false;
    }

    void readingStoredForms()
    {
        QFETCH(QString, id);
        QFETCH(QString, form);
        QFETCH(bool, on);
        const TweakItem *item = tweaks().find(id);
        QVERIFY(item);
        const QString key = keyOf(id);
        // Clears what an earlier row or test left behind. The "missing" form then needs no branch
        // of its own below, and an old value of another type cannot linger.
        removeValue(key, item->valueName);
        // The prefix chooses the registry type and is cut off before the value is stored: mid(6)
        // turns "dword:7" into "7", and mid(3) turns "sz:2" into "2".
        if (form.startsWith(QLatin1String("dword:")))
            storeDword(key, item->valueName, form.mid(6).toUInt());
        else if (form.startsWith(QLatin1String("sz:")))
            storeString(key, item->valueName, form.mid(3));
        QCOMPARE(tweaks().isEnabled(id), on);
    }

    void classicContextMenu()
    {
        const QString id = QStringLiteral("classic-context-menu");
        // Starts from off, so that the switch below has to create the key itself and cannot pass
        // on one left from an earlier run.
        QVERIFY(tweaks().setEnabled(id, false));
        QVERIFY(!tweaks().isEnabled(id));
        QVERIFY(tweaks().setEnabled(id, true));
        QVERIFY(tweaks().isEnabled(id));
        platform::RegKey key;
        QCOMPARE(key.open(HKEY_CURRENT_USER, kClassicMenu), LONG(ERROR_SUCCESS));
        // Filled with a text that is not expected back, so the comparison shows that readString()
        // really replaced it.
        QString value = QStringLiteral("x");
        QCOMPARE(key.readString(QString(), &value), LONG(ERROR_SUCCESS));
        QCOMPARE(value, QString());
        // Gives up the test's own handle before the switch goes off, so nothing here still holds
        // the key open.
        key.close();
        QVERIFY(tweaks().setEnabled(id, false));
        // Asks the platform function and not the service, as a second opinion on the state.
        QVERIFY(!platform::classicContextMenuEnabled());
    }

    void unknownIds()
    {
        // Counted and not cleared, because records of earlier tests may still be in the journal.
        const qsizetype journalled = journal().records().size();
        QSignalSpy changed(&tweaks(), &WinTweakService::tweakChanged);
        // An unknown id is an ordinary false and not an error: no signal, no record, and a switch
        // that reads as off.
        QVERIFY(!tweaks().setEnabled(QStringLiteral("no-such-tweak"), true));
        QVERIFY(!tweaks().isEnabled(QStringLiteral("no-such-tweak")));
        QVERIFY(!tweaks().find(QString()));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(journal().records().size(), journalled);
    }

    // Each row names the registry function that its write has to go through: setting a DWORD,
    // setting a string, or creating the key before any value is written. The custom row is made to
    // fail at creating its key.
    void failedWrites_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("function");
        QTest::newRow("dword refused") << "hide-taskbar-widgets" << QByteArray("RegSetValueExW");
        QTest::newRow("key refused") << "show-file-ext" << QByteArray("RegCreateKeyExW");
        QTest::newRow("string refused") << "numlock-on-boot" << QByteArray("RegSetValueExW");
        QTest::newRow("classic menu refused") << "classic-context-menu" << QByteArray("RegCreateKeyExW");
    }

    void failedWrites()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, id);
        QFETCH(QByteArray, function);
        // Switched off while no fault is armed. This call sends a signal and adds a record of its
        // own, so the spy and the count come after it, and the fault is armed last so that it
        // meets the switch under test.
        QVERIFY(tweaks().setEnabled(id, false));
        QSignalSpy changed(&tweaks(), &WinTweakService::tweakChanged);
        const qsizetype journalled = journal().records().size();
        standin::failNext(function.constData(), ERROR_ACCESS_DENIED);
        QVERIFY(!tweaks().setEnabled(id, true));
        // The earlier off state has to survive the refused write, and neither the page nor the
        // journal may hear of a switch that did not happen.
        QVERIFY(!tweaks().isEnabled(id));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(journal().records().size(), journalled);
    }

    // Nothing came back within the wait: the Windows folder's shell is started, unelevated,
    // and only the system's shell was ended.
    void restartStartsTheShellWhenNoneCameBack()
    {
        KR_REQUIRE_STANDIN();
        // Has the shell's file name but lies outside the Windows folder. It must outlive the
        // restart, which shows that the shell is not picked by name alone.
        krtest::StandinShell elsewhere;
        QVERIFY(elsewhere.start(QStringLiteral("C:\\Users\\Public\\explorer.exe")));
        krtest::StandinShell shell;
        QVERIFY(shell.start());
        standin::clearCalls();
        // Short, so the wait runs out quickly and the service has to start the shell itself. The
        // setting stays in the shared service, so each restart test sets the one it needs.
        tweaks().setShellReturnWaitMs(300);
        // restartExplorer() blocks for the whole wait, so it runs on a pool thread, while
        // QTRY_VERIFY keeps this thread's event loop going and the end of the child processes can
        // be noticed.
        QFuture<bool> restart = QtConcurrent::run([] { return tweaks().restartExplorer(); });
        QTRY_VERIFY_WITH_TIMEOUT(restart.isFinished(), 20000);
        QVERIFY(restart.result());
        QTRY_VERIFY(!shell.running());
        QVERIFY(elsewhere.running());
        QTRY_COMPARE(explorerStarts().size(), 1);
        const QJsonObject started = explorerStarts().first();
        QCOMPARE(started.value(QStringLiteral("path")).toString(), standin::hostPath(kExplorer));
        QCOMPARE(started.value(QStringLiteral("args")).toArray().size(), 0);
        QCOMPARE(started.value(QStringLiteral("env")).toObject().value(QStringLiteral("KELVORANTH_STANDIN_ELEVATED")),
                 QJsonValue(QStringLiteral("0")));
        // The system's taskkill ends by name in every session: it is not used.
        for (const QJsonObject &call : standin::calls(QStringLiteral("program")))
            QVERIFY(call.value(QStringLiteral("program")).toString() != QLatin1String("taskkill.exe"));
    }

    // The system brings the shell back by itself: the restart is done without a second one
    // (the wait is far longer than the test lets it run, so only the shell's return ends it).
    void restartLeavesAShellThatCameBackByItself()
    {
        KR_REQUIRE_STANDIN();
        krtest::StandinShell shell;
        krtest::StandinShell comeback;
        QVERIFY(shell.start());
        // Must be in place before the restart begins, or the end of the first shell could go
        // unnoticed and nothing would come back.
        krtest::bringBackWhenEnded(shell, comeback);
        standin::clearCalls();
        tweaks().setShellReturnWaitMs(120000);
        QFuture<bool> restart = QtConcurrent::run([] { return tweaks().restartExplorer(); });
        QTRY_VERIFY_WITH_TIMEOUT(restart.isFinished(), 30000);
        QVERIFY(restart.result());
        QVERIFY(!shell.running());
        QVERIFY(comeback.running());
        // The shell that came back is recorded as a start too, so one is the right number; a start
        // by the service would make it two.
        QCOMPARE(explorerStarts().size(), 1); // the system's own
    }

    // Two pages ask at once: one restart runs, the second request waits for it and shares its
    // outcome instead of ending the shell the first one started.
    void restartsAskedAtOnceRunOnce()
    {
        KR_REQUIRE_STANDIN();
        krtest::StandinShell shell;
        QVERIFY(shell.start());
        standin::clearCalls();
        // Leaves the second request enough time to arrive while the first is still waiting, yet
        // runs out well within the test's limit, after which the shell is started.
        tweaks().setShellReturnWaitMs(3000);
        QFuture<WinTweakService::ShellRestart> first = QtConcurrent::run([] { return tweaks().restartShell(); });
        // The first has ended the shell and now waits for it to come back.
        QTRY_VERIFY_WITH_TIMEOUT(!shell.running(), 20000);
        QFuture<WinTweakService::ShellRestart> second = QtConcurrent::run([] { return tweaks().restartShell(); });
        QTRY_VERIFY_WITH_TIMEOUT(first.isFinished() && second.isFinished(), 30000);
        QCOMPARE(first.result(), WinTweakService::ShellRestart::Restarted);
        QCOMPARE(second.result(), WinTweakService::ShellRestart::Restarted);
        // A second restart of its own would have ended a shell again and raised this to two.
        QCOMPARE(standin::calls(QStringLiteral("TerminateProcess")).size(), 1);
        QTRY_COMPARE(explorerStarts().size(), 1);
    }

    // No shell runs, so no unelevated token can be saved: nothing is ended, nothing started.
    void restartWithoutAShellEndsAndStartsNothing()
    {
        KR_REQUIRE_STANDIN();
        // Makes the program available, so an empty list of starts below means that the service
        // chose not to start it, not that there was nothing to start.
        QVERIFY(!standin::installProgram(kExplorer).isEmpty());
        // An explorer.exe in another folder is no source for the token: with only this one
        // running, the restart still has to report failure.
        krtest::StandinShell elsewhere;
        QVERIFY(elsewhere.start(QStringLiteral("C:\\Users\\Public\\explorer.exe")));
        standin::clearCalls();
        tweaks().setShellReturnWaitMs(300);
        QVERIFY(!tweaks().restartExplorer());
        QVERIFY(elsewhere.running());
        QVERIFY(standin::calls(QStringLiteral("TerminateProcess")).isEmpty());
        QVERIFY(explorerStarts().isEmpty());
    }

    // A caller that ended the shell itself hands over the token it saved before; the service
    // waits and reports. Without a token it starts nothing and reports the failure.
    void shellBroughtBackFromTheService_data()
    {
        QTest::addColumn<bool>("withShell");
        QTest::newRow("token saved from the running shell") << true;
        QTest::newRow("no shell, no token") << false;
    }
    void shellBroughtBackFromTheService()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(bool, withShell);
        QVERIFY(!standin::installProgram(kExplorer).isEmpty());
        krtest::StandinShell shell;
        if (withShell)
            QVERIFY(shell.start());
        // Taken while the shell still runs, since its process is where the token comes from; taken
        // after the kill below it would be invalid in both rows. It is shared because the service
        // goes on using it after bringShellBack() has returned.
        auto token = std::make_shared<platform::SavedShellToken>(platform::SavedShellToken::take());
        QCOMPARE(token->isValid(), withShell);
        shell.process().kill();
        // Waits until the process is really gone, so the service cannot mistake the old shell for
        // one that came back.
        shell.process().waitForFinished();
        standin::clearCalls();
        tweaks().setShellReturnWaitMs(300);
        // The outcome arrives only through this signal, so the spy has to listen before the call
        // is made.
        QSignalSpy started(&tweaks(), &WinTweakService::shellStarted);
        tweaks().bringShellBack(token, {shell.pid()});
        QVERIFY(started.wait(20000));
        QCOMPARE(started.first().first().toBool(), withShell);
        if (withShell) {
            // Polled, because the new process may be recorded a little after the signal arrives.
            QTRY_COMPARE(explorerStarts().size(), 1);
            QCOMPARE(explorerStarts().first().value(QStringLiteral("path")).toString(), standin::hostPath(kExplorer));
        } else {
            QVERIFY(explorerStarts().isEmpty());
        }
    }
};

QTEST_MAIN(TestWinTweakService)
#include "tst_wintweakservice.moc"
