// The settings service against a settings store of its own: what a load makes of stored
// values, what each setter keeps, writes and announces, the protected MCP token and the
// autostart state that is asked for once.
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/headlessmcpmode.h"
#include "appcore/settingsservice.h"
#include "base/appidentity.h"
#include "platform/dpapi.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

using IntSetter = void (SettingsService::*)(int);
using IntGetter = int (SettingsService::*)() const;
using IntSignal = void (SettingsService::*)(int);

// Bundles the setter, getter and change signal of one integer setting, so that intSetters() can
// run the same checks on four settings. A call reads `(settings.*k.set)(value)`, with the service
// object supplied by the test.
struct IntKey {
    IntSetter set;
    IntGetter get;
    IntSignal changed;
};

// Picks the member pointers for a stored key. The memory threshold is the fall-through: a key that
// none of the tests above it matches ends up there, so a data row for a new integer setting needs
// a branch of its own here first.
IntKey intKey(const QString &key)
{
    if (key == QLatin1String("monitor/intervalMs"))
        return {&SettingsService::setMonitorIntervalMs, &SettingsService::monitorIntervalMs,
                &SettingsService::monitorIntervalMsChanged};
    if (key == QLatin1String("alert/ringBufferSize"))
        return {&SettingsService::setAlertRingBufferSize, &SettingsService::alertRingBufferSize,
                &SettingsService::alertRingBufferSizeChanged};
    if (key == QLatin1String("monitor/cpuThresholdPercent"))
        return {&SettingsService::setCpuThresholdPercent, &SettingsService::cpuThresholdPercent,
                &SettingsService::cpuThresholdPercentChanged};
    return {&SettingsService::setMemThresholdPercent, &SettingsService::memThresholdPercent,
            &SettingsService::memThresholdPercentChanged};
}

// Puts raw values into the settings store behind the service's back, without its range rules. Call
// it before constructing a SettingsService, since the service reads the store as it is built. The
// local QSettings goes out of scope at the end and hands its changes on.
void store(const QVariantMap &values)
{
    QSettings settings;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

// Reads a key straight from the store through a QSettings of its own, so a check on it shows what
// was written and not what a service holds in memory. A missing key gives an invalid QVariant,
// which toString() turns into an empty text and toInt() into 0.
QVariant stored(const QString &key)
{
    return QSettings().value(key);
}

// Builds a stored token in the form the service itself uses: the output of Dpapi::protect kept as
// Latin-1 text. tokenIsStoredProtected() walks the same way back with toLatin1() and
// Dpapi::unprotect.
QString protectedText(const QByteArray &plain)
{
    return QString::fromLatin1(platform::Dpapi::protect(plain));
}

// A generated token is exactly 64 lower-case hex digits. The anchors matter: without them a longer
// text with such a run inside would match too.
const QRegularExpression kTokenPattern(QStringLiteral("^[0-9a-f]{64}$"));

void answerSchtasks(const QString &mode)
{
    standin::ProgramAnswer answer;
    answer.mode = mode;
    standin::setProgramAnswer(QStringLiteral("schtasks.exe"), answer);
}

// The stand-in schtasks.exe without a logon task, answering in `mode`.
void freshSchtasks(const QString &mode)
{
    standin::installProgram(QStringLiteral("C:\\Windows\\System32\\schtasks.exe"));
    // autoStartAskedOnce() ends with the task still present, because its removal is refused there.
    // Without this line the next autostart test would start out switched on. When there is no
    // file, remove() merely returns false, which is fine here.
    QFile::remove(standin::driveC() + QStringLiteral("/Windows/System32/Tasks/KelvoRanth"));
    standin::clearCalls();
    answerSchtasks(mode);
}

} // namespace

// All tests share one settings store in a temporary folder, and init() empties it before each of
// them. Tests construct their services themselves, after they have prepared the store, because
// loading happens in the constructor.
class TestSettingsService : public QObject
{
    Q_OBJECT

    QTemporaryDir m_settingsDir;

private slots:
    // Redirects the settings paths before a QSettings exists, since setPath() has no effect on
    // objects already created. The application identity must be in place as well, because a
    // QSettings built without arguments finds its store by the organisation and application names.
    void initTestCase()
    {
        // A failure in initTestCase() keeps Qt Test from running the test functions at all, so no
        // test goes on with a settings path that was never created.
        QVERIFY(m_settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
        applyApplicationIdentity();
    }

    // Qt Test calls this before each test function and also before each data row. The rows rely on
    // it: load() counts the keys in the store, and intSetters() expects the defaults and a key
    // that is not there yet.
    void init()
    {
        QSettings settings;
        settings.clear();
        settings.sync();
    }

    // With an empty store the service answers with its defaults: 1000 ms, 1000 entries, 80 and 90
    // percent, no token, "light" and not minimized. Other tests build on these numbers, so a
    // changed default has to be followed up in the data rows of load_data() and intSetters_data().
    void firstRunWritesNothing()
    {
        SettingsService settings;
        QCOMPARE(settings.monitorIntervalMs(), 1000);
        QCOMPARE(settings.alertRingBufferSize(), 1000);
        QCOMPARE(settings.cpuThresholdPercent(), 80);
        QCOMPARE(settings.memThresholdPercent(), 90);
        QCOMPARE(settings.mcpHttpToken(), QString());
        QCOMPARE(settings.themeMode(), QStringLiteral("light"));
        QCOMPARE(settings.startMinimized(), false);
        // Checked last, after the getters have run, so neither constructing the service nor
        // reading from it may write a default. An empty token also stays empty here; making one is
        // left to HeadlessMcpMode::httpToken().
        QCOMPARE(QSettings().allKeys(), QStringList());
    }

    // Each row gives the stored values and then the six values expected after loading. A key
    // missing from the map is expected at its default, so "thresholds off" still lists 1000 and
    // 1000 for the interval and the ring buffer.
    void load_data()
    {
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("ring");
        QTest::addColumn<int>("cpu");
        QTest::addColumn<int>("mem");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("minimized");

        QTest::newRow("within range") << QVariantMap{{"monitor/intervalMs", 2500},
                                                     {"alert/ringBufferSize", 5000},
                                                     {"monitor/cpuThresholdPercent", 75},
                                                     {"monitor/memThresholdPercent", 95},
                                                     {"ui/themeMode", "dark"},
                                                     {"app/startMinimized", true}}
                                      << 2500 << 5000 << 75 << 95 << "dark" << true;
        // Low values are raised to the lower bound: interval 100 to 500, ring buffer 5 to 100. A
        // threshold of 1 is positive, so it becomes 50 and does not count as off.
        QTest::newRow("below range") << QVariantMap{{"monitor/intervalMs", 100},
                                                    {"alert/ringBufferSize", 5},
                                                    {"monitor/cpuThresholdPercent", 30},
                                                    {"monitor/memThresholdPercent", 1}}
                                     << 500 << 100 << 50 << 50 << "light" << false;
        // High values are cut to the upper bound: 99999 to 5000, 20000 to 10000, and both
        // thresholds to 100. The 101 sits just past the limit.
        QTest::newRow("above range") << QVariantMap{{"monitor/intervalMs", 99999},
                                                    {"alert/ringBufferSize", 20000},
                                                    {"monitor/cpuThresholdPercent", 150},
                                                    {"monitor/memThresholdPercent", 101}}
                                     << 5000 << 10000 << 100 << 100 << "light" << false;
        // Thresholds have a gap in their range: 0 means off and is kept, anything below 0 becomes
        // 0 as well, and only positive values are brought into 50 to 100. Clamping alone would
        // turn 0 into 50 and switch a disabled alert back on.
        QTest::newRow("thresholds off") << QVariantMap{{"monitor/cpuThresholdPercent", 0},
                                                       {"monitor/memThresholdPercent", -5}}
                                        << 1000 << 1000 << 0 << 0 << "light" << false;
        // A text that is no number ends up where a stored 0 would, not at the default: the
        // interval and ring buffer go to their lower bounds 500 and 100, and the thresholds to 0,
        // which is off.
        QTest::newRow("texts that are no number") << QVariantMap{{"monitor/intervalMs", "abc"},
                                                                 {"alert/ringBufferSize", "x"},
                                                                 {"monitor/cpuThresholdPercent", "high"},
                                                                 {"monitor/memThresholdPercent", ""}}
                                                  << 500 << 100 << 0 << 0 << "light" << false;
        // A settings file holds its values as text, so a number that arrives as a string has to
        // load like the number itself.
        QTest::newRow("numbers stored as text")
            << QVariantMap{{"monitor/intervalMs", "2000"}} << 2000 << 1000 << 80 << 90 << "light" << false;
        // The mode is compared without regard to case and held in lower case, so "SYSTEM" loads as
        // "system".
        QTest::newRow("mode in capitals")
            << QVariantMap{{"ui/themeMode", "SYSTEM"}} << 1000 << 1000 << 80 << 90 << "system" << false;
        QTest::newRow("unknown mode") << QVariantMap{{"ui/themeMode", "blue"}} << 1000 << 1000 << 80 << 90 << "light"
                                      << false;
        QTest::newRow("empty mode") << QVariantMap{{"ui/themeMode", ""}} << 1000 << 1000 << 80 << 90 << "light"
                                    << false;
        // Blanks are not trimmed from the mode: " dark" is an unknown mode and falls back to
        // "light", like "blue" and the empty text.
        QTest::newRow("mode with blanks")
            << QVariantMap{{"ui/themeMode", " dark"}} << 1000 << 1000 << 80 << 90 << "light" << false;
    }

    void load()
    {
        QFETCH(QVariantMap, values);
        // The store has to be filled before the service is constructed on the next line, since
        // that is when the values are read.
        store(values);
        SettingsService settings;
        QTEST(settings.monitorIntervalMs(), "interval");
        QTEST(settings.alertRingBufferSize(), "ring");
        QTEST(settings.cpuThresholdPercent(), "cpu");
        QTEST(settings.memThresholdPercent(), "mem");
        QTEST(settings.themeMode(), "mode");
        QTEST(settings.startMinimized(), "minimized");
        // The rule applies in memory only: the store keeps what it held.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            QCOMPARE(stored(it.key()).toString(), it.value().toString());
        // The loop above would not notice extra keys. The count does, for example when a default
        // for a missing key were written back during the load.
        QCOMPARE(QSettings().allKeys().size(), values.size());
    }

    // The setter compares after clamping. The stored 100 is loaded as 500, and setting 100 gives
    // 500 again, which is no change: no signal, and the 100 in the store is left alone. A
    // comparison with the raw argument would announce and write a value that is already in force.
    void clampedLoadThenSameSetterChangesNothing()
    {
        store({{"monitor/intervalMs", 100}});
        SettingsService settings;
        QCOMPARE(settings.monitorIntervalMs(), 500);
        QSignalSpy changed(&settings, &SettingsService::monitorIntervalMsChanged);
        settings.setMonitorIntervalMs(100);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(stored("monitor/intervalMs").toInt(), 100);
    }

    // Each row starts from an empty store, so `changes` says whether the clamped value differs
    // from the default. "interval below" asks for 100 and gets 500, which differs from 1000;
    // "interval unchanged" asks for the default itself.
    void intSetters_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("changes");

        QTest::newRow("interval below") << "monitor/intervalMs" << 100 << 500 << true;
        QTest::newRow("interval above") << "monitor/intervalMs" << 6000 << 5000 << true;
        QTest::newRow("interval within") << "monitor/intervalMs" << 750 << 750 << true;
        QTest::newRow("interval unchanged") << "monitor/intervalMs" << 1000 << 1000 << false;
        QTest::newRow("ring below") << "alert/ringBufferSize" << 0 << 100 << true;
        QTest::newRow("ring above") << "alert/ringBufferSize" << 20000 << 10000 << true;
        QTest::newRow("ring unchanged") << "alert/ringBufferSize" << 1000 << 1000 << false;
        QTest::newRow("cpu 30") << "monitor/cpuThresholdPercent" << 30 << 50 << true;
        QTest::newRow("cpu 1") << "monitor/cpuThresholdPercent" << 1 << 50 << true;
        QTest::newRow("cpu 0 off") << "monitor/cpuThresholdPercent" << 0 << 0 << true;
        // A negative threshold is off, just as when it is loaded: -5 becomes 0, while 1 and 30 in
        // the rows above become 50.
        QTest::newRow("cpu -5 off") << "monitor/cpuThresholdPercent" << -5 << 0 << true;
        QTest::newRow("cpu 150") << "monitor/cpuThresholdPercent" << 150 << 100 << true;
        QTest::newRow("cpu unchanged") << "monitor/cpuThresholdPercent" << 80 << 80 << false;
        QTest::newRow("mem 49") << "monitor/memThresholdPercent" << 49 << 50 << true;
        QTest::newRow("mem 0 off") << "monitor/memThresholdPercent" << 0 << 0 << true;
        QTest::newRow("mem 101") << "monitor/memThresholdPercent" << 101 << 100 << true;
        QTest::newRow("mem unchanged") << "monitor/memThresholdPercent" << 90 << 90 << false;
    }

    // Runs one setter through the pointers from intKey() and follows the value through the getter,
    // the signal, the store and a second service. The spy is attached after construction, so it
    // counts only what the setter announces.
    void intSetters()
    {
        QFETCH(QString, key);
        QFETCH(int, value);
        QFETCH(int, expected);
        QFETCH(bool, changes);
        const IntKey k = intKey(key);
        SettingsService settings;
        QSignalSpy changed(&settings, k.changed);
        (settings.*k.set)(value);
        QCOMPARE((settings.*k.get)(), expected);
        if (changes) {
            QCOMPARE(changed.count(), 1);
            // The signal carries the value after clamping, not the one asked for: for "ring above"
            // listeners hear 10000, not 20000.
            QCOMPARE(changed.at(0).at(0).toInt(), expected);
            QCOMPARE(stored(key), QVariant(expected));
            // A new object loads what was written.
            SettingsService reloaded;
            QCOMPARE((reloaded.*k.get)(), expected);
        } else {
            QCOMPARE(changed.count(), 0);
            // The key has to be absent altogether. Setting the default on a fresh store writes
            // nothing, so the setting goes on following the default.
            QVERIFY(!QSettings().contains(key));
        }
        // The same value again is no change.
        (settings.*k.set)(value);
        // For the clamped rows this asks again for the value outside the range. "cpu 150" clamps
        // to 100 a second time, equals what is held, and the count stays at 1.
        QCOMPARE(changed.count(), changes ? 1 : 0);
    }

    void themeMode()
    {
        SettingsService settings;
        QSignalSpy changed(&settings, &SettingsService::themeModeChanged);
        settings.setThemeMode(QStringLiteral("DARK"));
        QCOMPARE(settings.themeMode(), QStringLiteral("dark"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("dark"));
        QCOMPARE(stored("ui/themeMode").toString(), QStringLiteral("dark"));

        // "dark" and "Dark" equal the mode in force once lowered; "blue", the empty text and "
        // light" are no modes. The setter ignores an unknown mode and keeps the present one,
        // whereas loading one falls back to "light".
        for (const char *ignored : {"dark", "Dark", "blue", "", " light"})
            settings.setThemeMode(QString::fromLatin1(ignored));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(settings.themeMode(), QStringLiteral("dark"));
        QCOMPARE(stored("ui/themeMode").toString(), QStringLiteral("dark"));
    }

    // A re-evaluation announces the mode again, though it has not changed, but only while the mode
    // is "system". The counts: nothing in the default "light", 1 for the change to "dark" and
    // nothing for the re-evaluation there, then 1 for "system" and 1 for each of the two
    // re-evaluations, 4 in all.
    void reevaluateSystemThemeOnlyInSystemMode()
    {
        SettingsService settings;
        QSignalSpy changed(&settings, &SettingsService::themeModeChanged);
        settings.reevaluateSystemTheme();
        settings.setThemeMode(QStringLiteral("dark"));
        settings.reevaluateSystemTheme();
        QCOMPARE(changed.count(), 1);
        settings.setThemeMode(QStringLiteral("system"));
        settings.reevaluateSystemTheme();
        settings.reevaluateSystemTheme();
        QCOMPARE(changed.count(), 4);
        // Starts at 1 because the first signal is the change to "dark". The three after it, one
        // change and two re-evaluations, each carry "system".
        for (int i = 1; i < 4; ++i)
            QCOMPARE(changed.at(i).at(0).toString(), QStringLiteral("system"));
        QCOMPARE(stored("ui/themeMode").toString(), QStringLiteral("system"));
    }

    void startMinimized()
    {
        SettingsService settings;
        QSignalSpy changed(&settings, &SettingsService::startMinimizedChanged);
        // False is the default already, so setting it must not be announced.
        settings.setStartMinimized(false);
        QCOMPARE(changed.count(), 0);
        settings.setStartMinimized(true);
        settings.setStartMinimized(true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        QCOMPARE(stored("app/startMinimized").toBool(), true);
        QCOMPARE(SettingsService().startMinimized(), true);
    }

    // Follows a token from the setter into the store and back out through a new service. The block
    // ends the first service before the store is looked at, so the last check can only be met by
    // what was written.
    void tokenIsStoredProtected()
    {
        const QString token = SettingsService::generateRandomToken();
        {
            SettingsService settings;
            QSignalSpy changed(&settings, &SettingsService::mcpHttpTokenChanged);
            settings.setMcpHttpToken(token);
            settings.setMcpHttpToken(token);
            QCOMPARE(changed.count(), 1);
            QCOMPARE(changed.at(0).at(0).toString(), token);
            QCOMPARE(settings.mcpHttpToken(), token);
        }
        const QString raw = stored("mcp/httpToken").toString();
        // Comes before the check for clear text, because an empty value would pass that one
        // without a token having been stored at all.
        QVERIFY(!raw.isEmpty());
        QVERIFY2(!raw.contains(token), "the token must not be stored in clear");
        QCOMPARE(QString::fromUtf8(platform::Dpapi::unprotect(raw.toLatin1())), token);
        QCOMPARE(SettingsService().mcpHttpToken(), token);
    }

    // What the HTTP mode serves with, for each kind of stored token.
    void httpToken_data()
    {
        QTest::addColumn<QVariant>("storedValue");
        QTest::addColumn<bool>("generated");
        QTest::addColumn<QString>("token");

        // An invalid QVariant stands for a key that is not in the store; httpToken() then skips
        // store(). The next row differs in that the key exists with an empty text.
        QTest::newRow("none") << QVariant() << true << QString();
        QTest::newRow("empty text") << QVariant(QString()) << true << QString();
        QTest::newRow("blank text") << QVariant(QStringLiteral("   ")) << true << QString();
        // A token written into the store in clear is not served as it stands. It does not
        // unprotect, so it counts as no token and a new one is made, as in the damaged row below.
        QTest::newRow("clear text, not protected") << QVariant(QStringLiteral("abc123")) << true << QString();
        QTest::newRow("damaged") << QVariant(QStringLiteral("S1JEUAGnLzXAZrOpYXfQ6G81CETG")) << true << QString();
        // Whether a token is blank is decided on the unprotected text: the stored value here is
        // not blank, but what it protects is.
        QTest::newRow("protected blank") << QVariant(protectedText("  \t ")) << true << QString();
        QTest::newRow("protected") << QVariant(protectedText("my-token")) << false << "my-token";
        // Blanks around the token are trimmed after unprotecting, so " my-token\n" is served as
        // "my-token" and nothing new is generated.
        QTest::newRow("protected with blanks") << QVariant(protectedText(" my-token\n")) << false << "my-token";
    }

    void httpToken()
    {
        QFETCH(QVariant, storedValue);
        QFETCH(bool, generated);
        QFETCH(QString, token);
        if (storedValue.isValid())
            store({{"mcp/httpToken", storedValue}});

        SettingsService settings;
        bool made = false;
        const QString served = HeadlessMcpMode::httpToken(settings, &made);
        QCOMPARE(made, generated);
        if (generated) {
            // A generated token is not known beforehand, so only its form can be checked here. The
            // row's empty `token` column is not used in this branch.
            QVERIFY2(kTokenPattern.match(served).hasMatch(), qPrintable(served));
            // Kept at once, protected, for the next start.
            QCOMPARE(settings.mcpHttpToken(), served);
            QCOMPARE(QString::fromUtf8(platform::Dpapi::unprotect(stored("mcp/httpToken").toString().toLatin1())),
                     served);
        } else {
            QCOMPARE(served, token);
        }
        // The next start serves the same token without making one.
        SettingsService next;
        QCOMPARE(HeadlessMcpMode::httpToken(next, &made), served);
        // After a generated row `made` still holds true from the first call, so this also checks
        // that httpToken() sets the flag to false itself and does not merely leave it alone.
        QCOMPARE(made, false);
    }

    // The set drops duplicates, so a size of 20 means that all the tokens differ. With 64 hex
    // digits each, a chance repeat is out of the question in practice.
    void randomTokens()
    {
        QSet<QString> seen;
        for (int i = 0; i < 20; ++i) {
            const QString token = SettingsService::generateRandomToken();
            QVERIFY2(kTokenPattern.match(token).hasMatch(), qPrintable(token));
            seen.insert(token);
        }
        QCOMPARE(seen.size(), 20);
    }

    void autoStartAskedOnce()
    {
        KR_REQUIRE_STANDIN();
        freshSchtasks(QString());
        SettingsService settings;
        QCOMPARE(settings.autoStartEnabled(), false);
        QCOMPARE(settings.autoStartEnabled(), false);
        // Two questions, one run of schtasks.exe: the first answer is kept, and it is kept even
        // though it is false.
        QCOMPARE(standin::calls(QStringLiteral("program")).size(), 1);

        QSignalSpy changed(&settings, &SettingsService::autoStartChanged);
        const OpResult on = settings.setAutoStartEnabled(true);
        QVERIFY2(on.ok, qPrintable(on.message));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        // The switch runs schtasks.exe itself, so the recorded calls are dropped before counting.
        // The 0 below then shows that a successful switch leaves the new state known, without
        // another query.
        standin::clearCalls();
        QCOMPARE(settings.autoStartEnabled(), true);
        QCOMPARE(standin::calls(QStringLiteral("program")).size(), 0);

        // A refused switch hands back the platform's reason and leaves the state alone.
        answerSchtasks(QStringLiteral("refuse-delete"));
        const OpResult off = settings.setAutoStartEnabled(false);
        QVERIFY(!off.ok);
        QVERIFY(!off.message.isEmpty());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(settings.autoStartEnabled(), true);
        // The switch is the task's presence, never a stored key.
        QCOMPARE(QSettings().allKeys(), QStringList());
    }

    // A refused switch says nothing about whether a task exists. When the state was never asked
    // for, it has to stay unknown: remembering either the wanted or the opposite value would keep
    // the next autoStartEnabled() from asking.
    void failedSwitchBeforeAnyQueryLeavesTheStateUnknown()
    {
        KR_REQUIRE_STANDIN();
        freshSchtasks(QStringLiteral("refuse-create"));
        SettingsService settings;
        QSignalSpy changed(&settings, &SettingsService::autoStartChanged);
        const OpResult result = settings.setAutoStartEnabled(true);
        QVERIFY(!result.ok);
        QCOMPARE(changed.count(), 0);

        answerSchtasks(QString());
        // Drops the refused attempt from the record, so that the single call counted below is the
        // query made by autoStartEnabled().
        standin::clearCalls();
        QCOMPARE(settings.autoStartEnabled(), false);
        QCOMPARE(standin::calls(QStringLiteral("program")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSettingsService)
#include "tst_settingsservice.moc"
