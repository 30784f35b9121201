// The program's receiver of the system's broadcasts: what a message tells, when a resume is
// acted on, and (on Windows) the hidden top-level window that hears the broadcasts once,
// with no other window of the program made and beside a window whose messages pass the
// application's native event filters, as the toolkit's own windows do.
#include <windows.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include "platform/regkey.h"
#include "platform/resumedebounce.h"
#include "platform/systembroadcasts.h"
#include "platform/systemthemewatcher.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;
using platform::ResumeInput;
using platform::ResumeStep;
using platform::SystemEvent;

namespace {

const wchar_t kColorSet[] = L"ImmersiveColorSet";

void setSystemDark(bool dark)
{
    platform::RegKey key;
    QCOMPARE(key.create(HKEY_CURRENT_USER,
                        QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize")),
             LONG(ERROR_SUCCESS));
    QCOMPARE(key.writeDword(QStringLiteral("AppsUseLightTheme"), dark ? 0 : 1), LONG(ERROR_SUCCESS));
}

QList<SystemEvent> eventsOf(const QSignalSpy &spy)
{
    QList<SystemEvent> events;
    for (const QList<QVariant> &arguments : spy)
        events.append(arguments.at(0).value<SystemEvent>());
    return events;
}

#ifdef Q_OS_WIN
// A top-level window whose procedure hands every message to the application's native event
// filters before answering it, as the toolkit does for its own windows (the main window once
// it is shown): a broadcast reaches it as well as the receiver's window.
class FilteredWindow
{
public:
    FilteredWindow()
    {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &FilteredWindow::procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"KrTestFilteredWindow";
        RegisterClassExW(&windowClass);
        m_window = CreateWindowExW(0, L"KrTestFilteredWindow", L"filtered", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                   nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~FilteredWindow() { DestroyWindow(m_window); }
    HWND handle() const { return m_window; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        MSG msg = {};
        msg.hwnd = window;
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        qintptr result = 0;
        if (QAbstractEventDispatcher::instance()->filterNativeEvent(QByteArrayLiteral("windows_generic_MSG"), &msg,
                                                                    &result))
            return result;
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND m_window = nullptr;
};

void broadcast(UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR answer = 0;
    QVERIFY(SendMessageTimeoutW(HWND_BROADCAST, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &answer) != 0);
}
#endif

} // namespace

class TestSystemBroadcasts : public QObject
{
    Q_OBJECT

private slots:
    void systemEvents_data()
    {
        QTest::addColumn<uint>("message");
        QTest::addColumn<quint64>("wParam");
        QTest::addColumn<QString>("text"); // WM_SETTINGCHANGE's parameter; "<null>": none
        QTest::addColumn<SystemEvent>("event");
        QTest::newRow("resume") << uint(WM_POWERBROADCAST) << quint64(PBT_APMRESUMEAUTOMATIC) << "<null>"
                                << SystemEvent::ResumeAutomatic;
        QTest::newRow("resume, user there")
            << uint(WM_POWERBROADCAST) << quint64(PBT_APMRESUMESUSPEND) << "<null>" << SystemEvent::ResumeSuspend;
        QTest::newRow("suspend") << uint(WM_POWERBROADCAST) << quint64(PBT_APMSUSPEND) << "<null>" << SystemEvent::None;
        QTest::newRow("power status") << uint(WM_POWERBROADCAST) << quint64(0xA) << "<null>" << SystemEvent::None;
        QTest::newRow("lock") << uint(WM_WTSSESSION_CHANGE) << quint64(WTS_SESSION_LOCK) << "<null>"
                              << SystemEvent::SessionLock;
        QTest::newRow("unlock") << uint(WM_WTSSESSION_CHANGE) << quint64(WTS_SESSION_UNLOCK) << "<null>"
                                << SystemEvent::SessionUnlock;
        QTest::newRow("logon") << uint(WM_WTSSESSION_CHANGE) << quint64(0x5) << "<null>" << SystemEvent::None;
        QTest::newRow("colour set") << uint(WM_SETTINGCHANGE) << quint64(0) << "ImmersiveColorSet"
                                    << SystemEvent::ColorSetChanged;
        QTest::newRow("other area") << uint(WM_SETTINGCHANGE) << quint64(0) << "Environment" << SystemEvent::None;
        QTest::newRow("longer name") << uint(WM_SETTINGCHANGE) << quint64(0) << "ImmersiveColorSetX"
                                     << SystemEvent::None;
        QTest::newRow("no area") << uint(WM_SETTINGCHANGE) << quint64(0) << "<null>" << SystemEvent::None;
        QTest::newRow("resume code, other message")
            << uint(WM_SETTINGCHANGE + 1) << quint64(PBT_APMRESUMEAUTOMATIC) << "<null>" << SystemEvent::None;
    }

    void systemEvents()
    {
        QFETCH(uint, message);
        QFETCH(quint64, wParam);
        QFETCH(QString, text);
        QFETCH(SystemEvent, event);
        const std::wstring area = text.toStdWString();
        const LPARAM lParam = text == QLatin1String("<null>") ? 0 : reinterpret_cast<LPARAM>(area.c_str());
        QCOMPARE(platform::systemEventOf(message, WPARAM(wParam), lParam), event);
    }

    // Events: a ResumeAutomatic, s ResumeSuspend, l lock, u unlock, t settle timer.
    // Steps: . nothing, T start the timer, A act.
    void resumeDebounce_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("steps");
        QTest::newRow("resume without lock: act after settling") << "at"
                                                                 << "TA";
        QTest::newRow("both broadcasts of one resume act once") << "ast"
                                                                << "T.A";
        QTest::newRow("user arrives after the act") << "ats"
                                                    << "TA.";
        QTest::newRow("a late timer acts no more") << "att"
                                                   << "TA.";
        QTest::newRow("locked on sleep: act on the unlock") << "lastu"
                                                            << "....A";
        QTest::newRow("unlocked before settling: act on the unlock") << "au"
                                                                     << "TA";
        QTest::newRow("locked just after the resume") << "altu"
                                                      << "T..A";
        QTest::newRow("stale timer after the unlock") << "laut"
                                                      << "..A.";
        QTest::newRow("woke twice before the unlock") << "laaus"
                                                      << "...A.";
        QTest::newRow("a resume while settling starts over") << "aat"
                                                             << "TTA";
        QTest::newRow("each resume acts once") << "astast"
                                               << "T.AT.A";
        QTest::newRow("lock and unlock without sleep") << "lu"
                                                       << "..";
        QTest::newRow("unlock after the act") << "atlu"
                                              << "TA..";
        QTest::newRow("the first word of a resume missed") << "st"
                                                           << "TA";
        QTest::newRow("timer without a resume") << "t"
                                                << ".";
    }

    void resumeDebounce()
    {
        QFETCH(QString, events);
        QFETCH(QString, steps);
        platform::ResumeDebounce debounce;
        QString taken;
        for (const QChar event : events) {
            ResumeInput input = ResumeInput::SettleTimer;
            switch (event.toLatin1()) {
            case 'a':
                input = ResumeInput::ResumeAutomatic;
                break;
            case 's':
                input = ResumeInput::ResumeSuspend;
                break;
            case 'l':
                input = ResumeInput::SessionLock;
                break;
            case 'u':
                input = ResumeInput::SessionUnlock;
                break;
            default:
                break;
            }
            switch (debounce.feed(input)) {
            case ResumeStep::Nothing:
                taken += QLatin1Char('.');
                break;
            case ResumeStep::StartTimer:
                taken += QLatin1Char('T');
                break;
            case ResumeStep::Act:
                taken += QLatin1Char('A');
                break;
            }
        }
        QCOMPARE(taken, steps);
    }

    void theReceiverHandsOnWhatItHears()
    {
        platform::SystemBroadcasts *broadcasts = platform::SystemBroadcasts::instance();
        QVERIFY(broadcasts);
        QCOMPARE(platform::SystemBroadcasts::instance(), broadcasts);
        QSignalSpy spy(broadcasts, &platform::SystemBroadcasts::systemEvent);
        krtest::standin::simulateResume();
        krtest::standin::setSessionLocked(true);
        krtest::standin::setSessionLocked(false);
        krtest::standin::sendSystemMessage(WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(kColorSet));
        krtest::standin::sendSystemMessage(WM_POWERBROADCAST, PBT_APMSUSPEND);
        QCOMPARE(eventsOf(spy),
                 (QList<SystemEvent>{SystemEvent::ResumeAutomatic, SystemEvent::ResumeSuspend, SystemEvent::SessionLock,
                                     SystemEvent::SessionUnlock, SystemEvent::ColorSetChanged}));
    }

    // A program started in the tray has made no window of its own: the light or dark setting
    // still reaches the theme watcher.
    void theThemeWatcherHearsTheSettingWithoutAWindow()
    {
        KR_REQUIRE_THROWAWAY_MACHINE(); // switches the user's light or dark setting
        setSystemDark(false);
        platform::SystemThemeWatcher watcher;
        watcher.install();
        QVERIFY(watcher.isInstalled());
        QSignalSpy spy(&watcher, &platform::SystemThemeWatcher::systemThemeChanged);
        setSystemDark(true);
        krtest::standin::sendSystemMessage(WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(kColorSet));
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        setSystemDark(false);
    }

#ifdef Q_OS_WIN
    // The window itself: top-level (a message-only window gets no broadcast), never shown, and
    // kept out of the taskbar and the task switcher.
    void theWindowIsAHiddenTopLevelToolWindow()
    {
        const HWND window = platform::SystemBroadcasts::instance()->window();
        QVERIFY(IsWindow(window));
        QVERIFY(!IsWindowVisible(window));
        QCOMPARE(GetAncestor(window, GA_PARENT), GetDesktopWindow());
        QVERIFY(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
        QVERIFY(!(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW));
        DWORD process = 0;
        QCOMPARE(GetWindowThreadProcessId(window, &process), GetCurrentThreadId());
        QCOMPARE(process, GetCurrentProcessId());
    }

    // Broadcast to every top-level window, as the system does: the receiver hears each one
    // once, also while another window of the program passes its messages to the filters.
    void aBroadcastCountsOnce()
    {
        KR_REQUIRE_THROWAWAY_MACHINE(); // it is sent to every window of the desktop
        platform::SystemBroadcasts *broadcasts = platform::SystemBroadcasts::instance();
        QSignalSpy spy(broadcasts, &platform::SystemBroadcasts::systemEvent);
        broadcast(WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(kColorSet));
        QCOMPARE(eventsOf(spy), QList<SystemEvent>{SystemEvent::ColorSetChanged});

        FilteredWindow shown;
        QVERIFY(shown.handle());
        spy.clear();
        broadcast(WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(kColorSet));
        broadcast(WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"));
        QCOMPARE(eventsOf(spy), QList<SystemEvent>{SystemEvent::ColorSetChanged});
    }
#endif
};

QTEST_GUILESS_MAIN(TestSystemBroadcasts)
#include "tst_systembroadcasts.moc"
