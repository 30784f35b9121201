// Theme colours, palettes, the mode decision and the system theme watcher, against the
// stand-in's registry.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "appcore/settingsservice.h"
#include "platform/regkey.h"
#include "platform/systemthemewatcher.h"
#include "standin.h"
#include "testenv.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;

Q_DECLARE_METATYPE(const char *(*)())

namespace {

using ColourFunction = const char *(*)();

const QString kPersonalize = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
const wchar_t kColorSet[] = L"ImmersiveColorSet";

void setSystemValue(int value)
{
    platform::RegKey key;
    QCOMPARE(key.create(HKEY_CURRENT_USER, kPersonalize), LONG(ERROR_SUCCESS));
    if (value < 0)
        key.deleteValue(QStringLiteral("AppsUseLightTheme"));
    else
        QCOMPARE(key.writeDword(QStringLiteral("AppsUseLightTheme"), DWORD(value)), LONG(ERROR_SUCCESS));
}

// Hands one Windows message to the program's receiver of system broadcasts, as the system
// sends it.
void deliver(UINT messageId, const wchar_t *parameter)
{
    krtest::standin::sendSystemMessage(messageId, 0, reinterpret_cast<LPARAM>(parameter));
}

} // namespace

class TestTheme : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        setSystemValue(-1);
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
    }

    void colours_data()
    {
        QTest::addColumn<ColourFunction>("function");
        QTest::addColumn<QString>("dark");
        QTest::addColumn<QString>("light");
        // clang-format off
        const struct { const char *name; ColourFunction function; const char *dark; const char *light; } rows[] = {
            {"slate50", theme::slate50, "#0F1419", "#F8FAFC"},
            {"slate100", theme::slate100, "#1A2028", "#F1F5F9"},
            {"slate200", theme::slate200, "#2A3340", "#E2E8F0"},
            {"slate300", theme::slate300, "#3A4555", "#CBD5E1"},
            {"slate400", theme::slate400, "#6B7280", "#94A3B8"},
            {"slate500", theme::slate500, "#9CA3AF", "#56657A"},
            {"slate600", theme::slate600, "#B5BCC8", "#475569"},
            {"slate800", theme::slate800, "#E5E7EB", "#1E293B"},
            {"slate900", theme::slate900, "#F3F4F6", "#0F172A"},
            {"primary", theme::primary, "#E5E7EB", "#0E1B2E"},
            {"primaryHover", theme::primaryHover, "#D1D5DB", "#1A2A42"},
            {"accent", theme::accent, "#3D9EFF", "#0067C0"},
            {"accentHover", theme::accentHover, "#5CB0FF", "#005AA8"},
            {"accentLight", theme::accentLight, "#1A3352", "#DEECF9"},
            {"accentTint", theme::accentTint, "#16242F", "#EAF4FC"},
            {"info", theme::info, "#E5E7EB", "#0E1B2E"},
            {"success", theme::success, "#5FCC5F", "#15803D"},
            {"warning", theme::warning, "#FFB347", "#C2410C"},
            {"danger", theme::danger, "#FF6B6B", "#C81E1E"},
            {"successLight", theme::successLight, "#14321F", "#DCFCE7"},
            {"successBorder", theme::successBorder, "#1F5A33", "#BBF7D0"},
            {"warningLight", theme::warningLight, "#3D2A14", "#FFEDD5"},
            {"warningBorder", theme::warningBorder, "#7A4E1F", "#FED7AA"},
            {"dangerLight", theme::dangerLight, "#3F1414", "#FEE2E2"},
            {"dangerBorder", theme::dangerBorder, "#7A2929", "#FECACA"},
            {"white", theme::white, "#FFFFFF", "#FFFFFF"},
            {"bgWindow", theme::bgWindow, "#1E1E1E", "#FFFFFF"},
            {"bgSurface", theme::bgSurface, "#252525", "#F8FAFC"},
            {"bgHover", theme::bgHover, "#2F2F2F", "#F1F5F9"},
            {"borderLight", theme::borderLight, "#3A3A3A", "#E2E8F0"},
            {"textPrimary", theme::textPrimary, "#E6E6E6", "#1E293B"},
            {"textSecondary", theme::textSecondary, "#ADADAD", "#56657A"},
            {"textMuted", theme::textMuted, "#999999", "#617086"},
            {"textDisabled", theme::textDisabled, "#707070", "#94A3B8"},
            {"textOnFill", theme::textOnFill, "#0F1419", "#FFFFFF"},
        };
        // clang-format on
        QCOMPARE(int(std::size(rows)), 35);
        for (const auto &row : rows)
            QTest::newRow(row.name) << row.function << QString::fromLatin1(row.dark) << QString::fromLatin1(row.light);
    }

    // Each call answers for the mode in force at that moment, with no other step between.
    void colours()
    {
        QFETCH(ColourFunction, function);
        QFETCH(QString, dark);
        QFETCH(QString, light);
        SettingsService &settings = Singleton<SettingsService>::instance();
        settings.setThemeMode(QStringLiteral("dark"));
        QCOMPARE(QString::fromLatin1(function()), dark);
        settings.setThemeMode(QStringLiteral("light"));
        QCOMPARE(QString::fromLatin1(function()), light);
        // The same text object for the whole run: callers keep the pointer.
        QCOMPARE(function(), function());
    }

    void palettes_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("dark");
        QTest::addColumn<QString>("light");
        const struct {
            const char *name;
            QPalette::ColorRole role;
            const char *dark;
            const char *light;
        } rows[] = {
            {"Window", QPalette::Window, "#1E1E1E", "#FFFFFF"},
            {"WindowText", QPalette::WindowText, "#E6E6E6", "#1E293B"},
            {"Base", QPalette::Base, "#2D2D2D", "#FFFFFF"},
            {"AlternateBase", QPalette::AlternateBase, "#252525", "#F8FAFC"},
            {"Text", QPalette::Text, "#E6E6E6", "#1E293B"},
            {"Button", QPalette::Button, "#3A3A3A", "#F1F5F9"},
            {"ButtonText", QPalette::ButtonText, "#E6E6E6", "#1E293B"},
            {"BrightText", QPalette::BrightText, "#FFFFFF", "#FFFFFF"},
            {"ToolTipBase", QPalette::ToolTipBase, "#3A3A3A", "#0F172A"},
            {"ToolTipText", QPalette::ToolTipText, "#E6E6E6", "#F8FAFC"},
            {"Highlight", QPalette::Highlight, "#3D9EFF", "#0067C0"},
            {"HighlightedText", QPalette::HighlightedText, "#0F1419", "#FFFFFF"},
            {"Link", QPalette::Link, "#5FB3FF", "#0067C0"},
            {"LinkVisited", QPalette::LinkVisited, "#BB86FC", "#7C3AED"},
            {"PlaceholderText", QPalette::PlaceholderText, "#999999", "#617086"},
        };
        for (const auto &row : rows) {
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
                QTest::addRow("%s/%d", row.name, int(group))
                    << int(group) << int(row.role) << QString::fromLatin1(row.dark) << QString::fromLatin1(row.light);
        }
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            QTest::addRow("disabled/%d", int(role))
                << int(QPalette::Disabled) << int(role) << QStringLiteral("#707070") << QStringLiteral("#94A3B8");
        QTest::newRow("disabled window keeps its colour") << int(QPalette::Disabled) << int(QPalette::Window)
                                                          << QStringLiteral("#1E1E1E") << QStringLiteral("#FFFFFF");
    }

    void palettes()
    {
        QFETCH(int, group);
        QFETCH(int, role);
        QFETCH(QString, dark);
        QFETCH(QString, light);
        const auto g = QPalette::ColorGroup(group);
        const auto r = QPalette::ColorRole(role);
        QCOMPARE(theme::darkPalette().color(g, r).name(QColor::HexRgb).toUpper(), dark);
        QCOMPARE(theme::lightPalette().color(g, r).name(QColor::HexRgb).toUpper(), light);
    }

    void modeDecision_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("systemValue"); // -1: value missing
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << "dark" << 1 << true;
        QTest::newRow("light") << "light" << 0 << false;
        QTest::newRow("system, light") << "system" << 1 << false;
        QTest::newRow("system, dark") << "system" << 0 << true;
        QTest::newRow("system, missing") << "system" << -1 << false;
    }

    void modeDecision()
    {
        QFETCH(QString, mode);
        QFETCH(int, systemValue);
        QFETCH(bool, dark);
        setSystemValue(systemValue);
        Singleton<SettingsService>::instance().setThemeMode(mode);
        // The system's setting is read when the look is applied, not at every colour.
        theme::applyToApplication();
        QCOMPARE(theme::isDarkMode(), dark);
        QCOMPARE(QString::fromLatin1(theme::accent()), QString::fromLatin1(dark ? "#3D9EFF" : "#0067C0"));
        if (mode == QLatin1String("system")) {
            setSystemValue(dark ? 1 : 0);
            QCOMPARE(theme::isDarkMode(), dark);
            theme::applyToApplication();
            QCOMPARE(theme::isDarkMode(), !dark);
        }
    }

    void fromHex()
    {
        QVERIFY(!theme::fromHex(nullptr).isValid());
        QVERIFY(!theme::fromHex("").isValid());
        QCOMPARE(theme::fromHex("#E2E8F0"), QColor(0xE2, 0xE8, 0xF0));
        QVERIFY(!theme::fromHex("#E2E8F").isValid());
    }

    void applyingPutsTheModeInForce()
    {
        SettingsService &settings = Singleton<SettingsService>::instance();
        settings.setThemeMode(QStringLiteral("dark"));
        theme::applyToApplication();
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x1E, 0x1E, 0x1E));
        QCOMPARE(qApp->styleSheet(), theme::applicationStyleSheet(true));
        settings.setThemeMode(QStringLiteral("light"));
        theme::applyToApplication();
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(qApp->styleSheet(), theme::applicationStyleSheet(false));
        // The light tool tip is the rule that widgets with sheets of their own get appended.
        QVERIFY(theme::applicationStyleSheet(false).contains(
            QLatin1String("QToolTip { background-color: #0F172A; color: #F8FAFC; border: none; border-radius: 6px; "
                          "padding: 6px 10px; }")));
    }

    void themeChangeMessage_data()
    {
        QTest::addColumn<QByteArray>("eventType");
        QTest::addColumn<uint>("messageId");
        QTest::addColumn<QString>("parameter"); // "<null>": no text
        QTest::addColumn<bool>("isChange");
        QTest::newRow("colour set") << QByteArray("windows_generic_MSG") << uint(WM_SETTINGCHANGE)
                                    << "ImmersiveColorSet" << true;
        QTest::newRow("other area") << QByteArray("windows_generic_MSG") << uint(WM_SETTINGCHANGE) << "Policy" << false;
        QTest::newRow("no text") << QByteArray("windows_generic_MSG") << uint(WM_SETTINGCHANGE) << "<null>" << false;
        QTest::newRow("prefix only") << QByteArray("windows_generic_MSG") << uint(WM_SETTINGCHANGE)
                                     << "ImmersiveColorSetX" << false;
        QTest::newRow("other message") << QByteArray("windows_generic_MSG") << uint(WM_SETTINGCHANGE + 1)
                                       << "ImmersiveColorSet" << false;
        QTest::newRow("X event") << QByteArray("xcb_generic_event_t") << uint(WM_SETTINGCHANGE) << "ImmersiveColorSet"
                                 << false;
    }

    void themeChangeMessage()
    {
        QFETCH(QByteArray, eventType);
        QFETCH(uint, messageId);
        QFETCH(QString, parameter);
        QFETCH(bool, isChange);
        const std::wstring text = parameter.toStdWString();
        MSG message{};
        message.message = messageId;
        message.lParam = parameter == QLatin1String("<null>") ? 0 : reinterpret_cast<LPARAM>(text.c_str());
        QCOMPARE(platform::isThemeChangeMessage(eventType, &message), isChange);
        QVERIFY(!platform::isThemeChangeMessage(eventType, nullptr));
    }

    // A colour-set message signals only when the system state really changed; other
    // messages are ignored even then.
    void watcherSignalsOnlyOnAChange()
    {
        setSystemValue(1);
        platform::SystemThemeWatcher watcher;
        watcher.install();
        QVERIFY(watcher.isInstalled());
        QSignalSpy spy(&watcher, &platform::SystemThemeWatcher::systemThemeChanged);
        deliver(WM_SETTINGCHANGE, kColorSet);
        QCOMPARE(spy.count(), 0);

        // Written without the registry's own notification reaching the watcher first: block
        // the event loop by not spinning it.
        setSystemValue(0);
        deliver(WM_SETTINGCHANGE, L"Policy");
        deliver(WM_SETTINGCHANGE, nullptr);
        QCOMPARE(spy.count(), 0);
        deliver(WM_SETTINGCHANGE, kColorSet);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        deliver(WM_SETTINGCHANGE, kColorSet);
        QCOMPARE(spy.count(), 1);
    }

    // On the stand-in the registry's change notification tells the watcher, as
    // "kr-standin reg set …Personalize AppsUseLightTheme 0" does to a running program.
    void registryChangeReachesTheWatcher()
    {
        KR_REQUIRE_STANDIN();
        setSystemValue(1);
        platform::SystemThemeWatcher watcher;
        watcher.install();
        QSignalSpy spy(&watcher, &platform::SystemThemeWatcher::systemThemeChanged);
        setSystemValue(0);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        setSystemValue(1);
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
    }

    // Installed twice, the watcher still looks once a message. The system flips back to light
    // as soon as the change to dark is told: a second look would see that and signal again.
    void installingTwiceListensOnce()
    {
        setSystemValue(1);
        platform::SystemThemeWatcher watcher;
        watcher.install();
        watcher.install();
        QSignalSpy spy(&watcher, &platform::SystemThemeWatcher::systemThemeChanged);
        connect(&watcher, &platform::SystemThemeWatcher::systemThemeChanged, this, [] { setSystemValue(1); });
        setSystemValue(0);
        deliver(WM_SETTINGCHANGE, kColorSet);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
