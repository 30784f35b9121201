// The system-wide hotkey: the key table both halves share, the object's identifiers and
// registrations, and the real thing. On Linux against a private X display: passive grabs on
// the root window, keys pressed by xdotool, the lock keys, held keys and another client that
// holds the chord first. On Windows RegisterHotKey on a message-only window, with WM_HOTKEY
// posted to that window, in the toolkit's loop and in a modal loop of the system's kind.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "platform/globalhotkey.h"
#include "platform/hotkeykeys.h"
#include "xdisplay.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <xcb/xcb.h>
#endif

using namespace kelvoranth;
using platform::GlobalHotkey;

Q_DECLARE_METATYPE(Qt::Key)

namespace {

// Chords no desktop and no window manager here uses (not Ctrl+Alt with a function key: the X
// keyboard map makes those switch the virtual terminal, and clients never see them).
const QKeySequence kChordA(QStringLiteral("Ctrl+Alt+J"));
const QKeySequence kChordB(QStringLiteral("Ctrl+Alt+K"));

// Counts key presses as they arrive, ahead of the hotkeys' own filters (it is installed after
// them, so it runs first) and without taking them.
class PressProbe : public QAbstractNativeEventFilter
{
public:
    PressProbe() { qApp->installNativeEventFilter(this); }
    ~PressProbe() override { qApp->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
#ifdef Q_OS_WIN
        if (eventType == "windows_generic_MSG" && static_cast<MSG *>(message)->message == WM_HOTKEY)
            ids.append(int(static_cast<MSG *>(message)->wParam));
#else
        if (eventType == "xcb_generic_event_t" &&
            (static_cast<xcb_generic_event_t *>(message)->response_type & 0x7f) == XCB_KEY_PRESS)
            ++presses;
#endif
        return false;
    }
    int presses = 0;
    QList<int> ids;
};

#ifdef Q_OS_WIN
// The message-only window the hotkeys are registered on (made with the first registration).
HWND hotkeyWindow()
{
    return FindWindowExW(HWND_MESSAGE, nullptr, L"KelvoRanthMessageWindow", L"KelvoRanth hotkeys");
}

// What the modal loops of a window move, a menu or a system dialog do: take every message of
// the thread and dispatch it, without the toolkit's native event filters.
void runForeignModalLoop()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}
#endif

} // namespace

class TestGlobalHotkey : public QObject
{
    Q_OBJECT

    krtest::XDisplay *display() const { return krtest::XDisplay::current(); }

    // Whether hotkeys can be registered here at all: a Windows desktop, or the X display.
    void needDesktop()
    {
#ifndef Q_OS_WIN
        if (!display() || !display()->unavailable().isEmpty())
            QSKIP(qPrintable(QStringLiteral("no X display: ") + (display() ? display()->unavailable() : QString())));
#endif
    }

    // Presses the chord once as a user would (X: xdotool; Windows: the message the system
    // posts for it to the window it is registered on).
    void press(const GlobalHotkey &hotkey, const QString &xdotoolChord)
    {
#ifdef Q_OS_WIN
        Q_UNUSED(xdotoolChord);
        QVERIFY(PostMessageW(hotkeyWindow(), WM_HOTKEY, WPARAM(hotkey.hotkeyId()), 0));
#else
        Q_UNUSED(hotkey);
        QVERIFY(display()->tool(QStringLiteral("xdotool"), {QStringLiteral("key"), xdotoolChord}) !=
                QLatin1String("<failed>"));
#endif
    }

private slots:
    void modifierFlags_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<quint32>("flags");
        QTest::newRow("none") << int(Qt::NoModifier) << 0u;
        QTest::newRow("Alt") << int(Qt::AltModifier) << 1u;
        QTest::newRow("Ctrl") << int(Qt::ControlModifier) << 2u;
        QTest::newRow("Shift") << int(Qt::ShiftModifier) << 4u;
        QTest::newRow("Meta") << int(Qt::MetaModifier) << 8u;
        QTest::newRow("Ctrl+Alt") << int(Qt::ControlModifier | Qt::AltModifier) << 3u;
        QTest::newRow("all four") << int(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier)
                                  << 15u;
        QTest::newRow("keypad ignored") << int(Qt::KeypadModifier | Qt::ControlModifier) << 2u;
        QTest::newRow("group switch ignored") << int(Qt::GroupSwitchModifier) << 0u;
    }

    void modifierFlags()
    {
        QFETCH(int, modifiers);
        QFETCH(quint32, flags);
        QCOMPARE(platform::hotkeyModifierFlags(Qt::KeyboardModifiers(modifiers)), flags);
    }

    void keys_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<quint32>("virtualKey");
        QTest::addColumn<quint32>("keysym");
        QTest::newRow("A") << Qt::Key_A << 65u << 0x61u;
        QTest::newRow("U") << Qt::Key_U << 85u << 0x75u;
        QTest::newRow("Z") << Qt::Key_Z << 90u << 0x7au;
        QTest::newRow("0") << Qt::Key_0 << 48u << 0x30u;
        QTest::newRow("9") << Qt::Key_9 << 57u << 0x39u;
        QTest::newRow("Space") << Qt::Key_Space << 32u << 0x20u;
        QTest::newRow("F1") << Qt::Key_F1 << 112u << 0xffbeu;
        QTest::newRow("F12") << Qt::Key_F12 << 123u << 0xffc9u;
        QTest::newRow("F24") << Qt::Key_F24 << 135u << 0xffd5u;
        QTest::newRow("Escape") << Qt::Key_Escape << 27u << 0xff1bu;
        QTest::newRow("Tab") << Qt::Key_Tab << 9u << 0xff09u;
        QTest::newRow("Return") << Qt::Key_Return << 13u << 0xff0du;
        QTest::newRow("Home") << Qt::Key_Home << 36u << 0xff50u;
        QTest::newRow("End") << Qt::Key_End << 35u << 0xff57u;
        QTest::newRow("Left") << Qt::Key_Left << 37u << 0xff51u;
        QTest::newRow("Up") << Qt::Key_Up << 38u << 0xff52u;
        QTest::newRow("Right") << Qt::Key_Right << 39u << 0xff53u;
        QTest::newRow("Down") << Qt::Key_Down << 40u << 0xff54u;
        // Unsupported: no code, no symbol.
        QTest::newRow("keypad Enter") << Qt::Key_Enter << 0u << 0u;
        QTest::newRow("Backspace") << Qt::Key_Backspace << 0u << 0u;
        QTest::newRow("Insert") << Qt::Key_Insert << 0u << 0u;
        QTest::newRow("Delete") << Qt::Key_Delete << 0u << 0u;
        QTest::newRow("PageUp") << Qt::Key_PageUp << 0u << 0u;
        QTest::newRow("PageDown") << Qt::Key_PageDown << 0u << 0u;
        QTest::newRow("Backtab") << Qt::Key_Backtab << 0u << 0u;
        QTest::newRow("comma") << Qt::Key_Comma << 0u << 0u;
        QTest::newRow("minus") << Qt::Key_Minus << 0u << 0u;
        QTest::newRow("F25") << Qt::Key_F25 << 0u << 0u;
        QTest::newRow("a modifier alone") << Qt::Key_Control << 0u << 0u;
    }

    void keys()
    {
        QFETCH(Qt::Key, key);
        QFETCH(quint32, virtualKey);
        QFETCH(quint32, keysym);
        QCOMPARE(platform::hotkeyVirtualKey(key), virtualKey);
        QCOMPARE(platform::x11KeysymForVirtualKey(virtualKey), keysym);
    }

    void identifiersAreNeverReused()
    {
        int first = 0;
        {
            GlobalHotkey a;
            GlobalHotkey b;
            first = a.hotkeyId();
            QVERIFY(first >= 1);
            QCOMPARE(b.hotkeyId(), first + 1);
            a.registerHotkey(kChordA);
            a.registerHotkey(QKeySequence());
            QCOMPARE(a.hotkeyId(), first);
        }
        GlobalHotkey c;
        QCOMPARE(c.hotkeyId(), first + 2);
    }

    void unsupportedKeysAreRefused_data()
    {
        QTest::addColumn<QKeySequence>("sequence");
        QTest::addColumn<QString>("warning");
        QTest::newRow("Delete") << QKeySequence(Qt::CTRL | Qt::Key_Delete)
                                << "GlobalHotkey: 不支持的 Qt::Key Key_Delete for shortcut Ctrl+Del";
        QTest::newRow("Page Up") << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_PageUp)
                                 << "GlobalHotkey: 不支持的 Qt::Key Key_PageUp for shortcut Ctrl+Alt+PgUp";
        QTest::newRow("comma") << QKeySequence(Qt::CTRL | Qt::Key_Comma)
                               << "GlobalHotkey: 不支持的 Qt::Key Key_Comma for shortcut Ctrl+,";
        QTest::newRow("keypad Enter") << QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Enter)
                                      << "GlobalHotkey: 不支持的 Qt::Key Key_Enter for shortcut Ctrl+Num+Enter";
    }

    void unsupportedKeysAreRefused()
    {
        QFETCH(QKeySequence, sequence);
        QFETCH(QString, warning);
        GlobalHotkey hotkey;
        QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
        QVERIFY(!hotkey.registerHotkey(sequence));
        QVERIFY(!hotkey.isRegistered());
        QVERIFY(hotkey.currentShortcut().isEmpty());
    }

    void registerAndUnregister()
    {
        needDesktop();
        GlobalHotkey hotkey;
        QVERIFY(hotkey.registerHotkey(kChordA));
        QVERIFY(hotkey.isRegistered());
        QCOMPARE(hotkey.currentShortcut(), kChordA);
        hotkey.unregisterHotkey();
        QVERIFY(!hotkey.isRegistered());
        QCOMPARE(hotkey.currentShortcut(), kChordA); // kept
        hotkey.unregisterHotkey();                   // nothing to do
        QVERIFY(!hotkey.isRegistered());

        // The chord is free again, for this object or another.
        GlobalHotkey other;
        QVERIFY(other.registerHotkey(kChordA));
        other.unregisterHotkey();

        // An empty sequence unregisters, says nothing and keeps the stored one.
        QVERIFY(hotkey.registerHotkey(kChordB));
        QVERIFY(!hotkey.registerHotkey(QKeySequence()));
        QVERIFY(!hotkey.isRegistered());
        QCOMPARE(hotkey.currentShortcut(), kChordB);
        QVERIFY(other.registerHotkey(kChordB));
    }

    void aChordHeldElsewhereIsRefused()
    {
        needDesktop();
        GlobalHotkey first;
        GlobalHotkey second;
        QVERIFY(first.registerHotkey(kChordA));
        QTest::ignoreMessage(QtWarningMsg,
                             "GlobalHotkey: RegisterHotKey 失败,可能与其他应用冲突 | shortcut= Ctrl+Alt+J "
                             "lastError= 1409");
        QVERIFY(!second.registerHotkey(kChordA));
        QVERIFY(!second.isRegistered());
        QVERIFY(second.currentShortcut().isEmpty());
        // A refused re-registration leaves the object unregistered, its old chord released.
        QVERIFY(second.registerHotkey(kChordB));
        QTest::ignoreMessage(QtWarningMsg,
                             "GlobalHotkey: RegisterHotKey 失败,可能与其他应用冲突 | shortcut= Ctrl+Alt+J "
                             "lastError= 1409");
        QVERIFY(!second.registerHotkey(kChordA));
        QVERIFY(!second.isRegistered());
        QCOMPARE(second.currentShortcut(), kChordB);
        GlobalHotkey third;
        QVERIFY(third.registerHotkey(kChordB));
    }

    void onlyTheFirstChordCounts()
    {
        needDesktop();
        GlobalHotkey twoChords;
        const QKeySequence sequence(QStringLiteral("Ctrl+Alt+J, Ctrl+Alt+K"));
        QVERIFY(twoChords.registerHotkey(sequence));
        QCOMPARE(twoChords.currentShortcut(), sequence);
        GlobalHotkey first;
        GlobalHotkey second;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("RegisterHotKey 失败.*Ctrl\\+Alt\\+J ")));
        QVERIFY(!first.registerHotkey(kChordA));
        QVERIFY(second.registerHotkey(kChordB));

        QSignalSpy triggered(&twoChords, &GlobalHotkey::triggered);
        press(twoChords, QStringLiteral("ctrl+alt+j"));
        QTRY_COMPARE(triggered.count(), 1);
    }

    void eachHotkeyTriggersOnlyItself()
    {
        needDesktop();
        GlobalHotkey b;
        GlobalHotkey a;
        QVERIFY(b.registerHotkey(kChordB));
        // Registered last, a's filter sees every message first: it must leave b's alone.
        QVERIFY(a.registerHotkey(kChordA));
        QSignalSpy aSpy(&a, &GlobalHotkey::triggered);
        QSignalSpy bSpy(&b, &GlobalHotkey::triggered);
        press(b, QStringLiteral("ctrl+alt+k"));
        QTRY_COMPARE(bSpy.count(), 1);
        QCOMPARE(aSpy.count(), 0);
        press(a, QStringLiteral("ctrl+alt+j"));
        QTRY_COMPARE(aSpy.count(), 1);
        QCOMPARE(bSpy.count(), 1);
        // After unregistering nothing more arrives (the other one still works).
        a.unregisterHotkey();
        press(b, QStringLiteral("ctrl+alt+k"));
        QTRY_COMPARE(bSpy.count(), 2);
        QCOMPARE(aSpy.count(), 1);
    }

#ifdef Q_OS_WIN
    // A hotkey message of an identifier nobody here registered passes every filter, once.
    void foreignIdentifiersPassThrough()
    {
        GlobalHotkey a;
        QVERIFY(a.registerHotkey(kChordA));
        PressProbe probe; // installed last: runs first, so it sees every message
        QSignalSpy spy(&a, &GlobalHotkey::triggered);
        QVERIFY(PostMessageW(hotkeyWindow(), WM_HOTKEY, WPARAM(a.hotkeyId() + 1000), 0));
        QVERIFY(PostMessageW(hotkeyWindow(), WM_HOTKEY, WPARAM(a.hotkeyId()), 0));
        QTRY_COMPARE(probe.ids.size(), 2);
        QTRY_COMPARE(spy.count(), 1);
        QCoreApplication::processEvents(); // nothing queued behind them comes back to the filters
        QCOMPARE(probe.ids, (QList<int>{a.hotkeyId() + 1000, a.hotkeyId()}));
    }

    // Registered on a window of the GUI thread, never without one: a modal loop that is not the
    // toolkit's dispatches the press to that window, which hands it to the hotkey once. A
    // press posted to the thread itself (what a registration without a window gets) is lost
    // in such a loop.
    void pressesReachTheHotkeyInsideModalLoops()
    {
        GlobalHotkey a;
        QVERIFY(a.registerHotkey(kChordA));
        const HWND window = hotkeyWindow(); // found among the message-only windows
        QVERIFY(window);
        QCOMPARE(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
        QSignalSpy spy(&a, &GlobalHotkey::triggered);
        PressProbe probe;

        QVERIFY(PostMessageW(window, WM_HOTKEY, WPARAM(a.hotkeyId()), 0));
        runForeignModalLoop();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(probe.ids, QList<int>{a.hotkeyId()});

        QVERIFY(PostThreadMessageW(GetCurrentThreadId(), WM_HOTKEY, WPARAM(a.hotkeyId()), 0));
        runForeignModalLoop();
        QCOMPARE(spy.count(), 1);

        // Back in the toolkit's loop a press still counts once.
        QVERIFY(PostMessageW(window, WM_HOTKEY, WPARAM(a.hotkeyId()), 0));
        QTRY_COMPARE(spy.count(), 2);
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 2);
        QCOMPARE(probe.ids, (QList<int>{a.hotkeyId(), a.hotkeyId()}));
    }
#else
    // Caps Lock and Num Lock count as modifiers to the X server: the hotkey must answer with
    // either or both on.
    void locksDoNotMatter()
    {
        needDesktop();
        GlobalHotkey hotkey;
        QVERIFY(hotkey.registerHotkey(kChordA));
        QSignalSpy spy(&hotkey, &GlobalHotkey::triggered);
        const QStringList locks{QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock"), QStringLiteral("Num_Lock"),
                                QStringLiteral("Caps_Lock")};
        int expected = 0;
        for (const QString &lock : locks) {
            QVERIFY(display()->tool(QStringLiteral("xdotool"), {QStringLiteral("key"), lock}) !=
                    QLatin1String("<failed>"));
            press(hotkey, QStringLiteral("ctrl+alt+j"));
            ++expected;
            QTRY_COMPARE(spy.count(), expected);
        }
    }

    // Holding the keys repeats the key press at the server; the hotkey triggers once.
    void heldKeysTriggerOnce()
    {
        needDesktop();
        GlobalHotkey hotkey;
        QVERIFY(hotkey.registerHotkey(kChordA));
        QSignalSpy spy(&hotkey, &GlobalHotkey::triggered);
        PressProbe probe;
        const auto xdotool = [this](const QStringList &arguments) {
            return display()->tool(QStringLiteral("xdotool"), arguments) != QLatin1String("<failed>");
        };
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+j")}));
        // The server's auto-repeat sends the held key again and again.
        QTRY_VERIFY_WITH_TIMEOUT(probe.presses >= 4, 10000);
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("j")}));
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt")}));
        QCOMPARE(spy.count(), 1);
        // Released, the next press is a new one.
        press(hotkey, QStringLiteral("ctrl+alt+j"));
        QTRY_COMPARE(spy.count(), 2);
        // Modifiers let go before the key: the release still counts.
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+j")}));
        QTRY_COMPARE(spy.count(), 3);
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt")}));
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("j")}));
        press(hotkey, QStringLiteral("ctrl+alt+j"));
        QTRY_COMPARE(spy.count(), 4);
    }

    // Another program's grab of the chord refuses ours, as the system refuses RegisterHotKey.
    void anotherClientHoldsTheChord()
    {
        needDesktop();
        QProcess holder;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display()->display()));
        holder.setProcessEnvironment(environment);
        // J with Control and Mod1 (Alt on the server's default keyboard map).
        holder.start(QStringLiteral(KR_TEST_HELPER),
                     {QStringLiteral("x11-grab-key"), QStringLiteral("0x6a"), QStringLiteral("0x0c")});
        QVERIFY(holder.waitForStarted());
        QTRY_VERIFY(holder.canReadLine());
        QCOMPARE(holder.readLine().trimmed(), QByteArray("grabbed"));

        GlobalHotkey hotkey;
        QTest::ignoreMessage(QtWarningMsg,
                             "GlobalHotkey: RegisterHotKey 失败,可能与其他应用冲突 | shortcut= Ctrl+Alt+J "
                             "lastError= 1409");
        QVERIFY(!hotkey.registerHotkey(kChordA));
        QVERIFY(!hotkey.isRegistered());

        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished());
        QVERIFY(hotkey.registerHotkey(kChordA));
        QSignalSpy spy(&hotkey, &GlobalHotkey::triggered);
        press(hotkey, QStringLiteral("ctrl+alt+j"));
        QTRY_COMPARE(spy.count(), 1);
    }
#endif
};

KR_TEST_MAIN_ON_X_DISPLAY(TestGlobalHotkey, true)
#include "tst_globalhotkey.moc"
