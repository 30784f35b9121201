// Text stays readable in both looks: the contrast ratio (relative luminance as the Web Content
// Accessibility Guidelines define it) of every text colour against every background it is
// drawn on, at least 4.5:1. The pairs come from the theme's own table of named colours and their
// uses, from the two palettes, and from the rules of the shared style sheets that set both a
// text and a background colour, so a colour or a rule added later is checked as well. Text of a
// control that is off is left out: it is meant to recede. The placeholders of the text fields
// and the sidebar's small texts are measured on the widgets themselves, as they are painted.
#include <QApplication>
#include <QHash>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

#include <cmath>

#include "appcore/settingsservice.h"
#include "base/appidentity.h"
#include "desktopfont.h"
#include "ui/panels/settings/profileeditdialog.h"
#include "ui/shell/badgelabel.h"
#include "ui/shell/commandbar.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pageregistry.h"
#include "ui/shell/sidebar.h"
#include "ui/shell/sidebaritems.h"
#include "ui/theme/theme.h"
#include "ui/widgets/datatablestyle.h"
#include "ui/widgets/pageframe.h"

using namespace kelvoranth;

namespace {

constexpr double kTextRatio = 4.5;

double contrast(const QColor &a, const QColor &b)
{
    return theme::contrastRatio(a, b);
}

QColor hex(const char *text)
{
    return QColor(QLatin1String(text));
}

struct Pair {
    QString text;
    QString background;
    QColor textColour;
    QColor backgroundColour;
};

QString describe(const QList<Pair> &failing)
{
    QStringList lines;
    for (const Pair &pair : failing)
        lines << QStringLiteral("%1 %2 on %3 %4: %5:1")
                     .arg(pair.text, pair.textColour.name(QColor::HexRgb).toUpper(), pair.background,
                          pair.backgroundColour.name(QColor::HexRgb).toUpper())
                     .arg(contrast(pair.textColour, pair.backgroundColour), 0, 'f', 2);
    return lines.join(QLatin1Char('\n'));
}

QList<Pair> failing(const QList<Pair> &pairs, double ratio = kTextRatio)
{
    QList<Pair> below;
    for (const Pair &pair : pairs) {
        if (contrast(pair.textColour, pair.backgroundColour) < ratio)
            below << pair;
    }
    return below;
}

// Each colour of the table used as `use` on each one used as any of `behind`, in one look.
QList<Pair> usePairs(bool dark, unsigned use, unsigned behind)
{
    int count = 0;
    const theme::NamedColour *colours = theme::namedColours(&count);
    QList<Pair> pairs;
    for (int u = 0; u < count; ++u) {
        if (!(colours[u].uses & use))
            continue;
        for (int b = 0; b < count; ++b) {
            if (colours[b].uses & behind)
                pairs << Pair{QLatin1String(colours[u].name), QLatin1String(colours[b].name),
                              hex(dark ? colours[u].dark : colours[u].light),
                              hex(dark ? colours[b].dark : colours[b].light)};
        }
    }
    return pairs;
}

// Every pair the theme's table implies in one look: each text colour on each surface and on
// the tints that carry it, the main text on every tint, textOnFill on every fill.
QList<Pair> namedColourPairs(bool dark)
{
    int count = 0;
    const theme::NamedColour *colours = theme::namedColours(&count);
    QHash<QString, const theme::NamedColour *> byName;
    for (int i = 0; i < count; ++i)
        byName.insert(QLatin1String(colours[i].name), &colours[i]);
    const auto value = [dark](const theme::NamedColour *colour) { return hex(dark ? colour->dark : colour->light); };
    const auto pair = [&](const theme::NamedColour *text, const theme::NamedColour *background) {
        return Pair{QLatin1String(text->name), QLatin1String(background->name), value(text), value(background)};
    };
    const theme::NamedColour *onFill = byName.value(QStringLiteral("textOnFill"));
    const theme::NamedColour *mainText = byName.value(QStringLiteral("textPrimary"));
    QList<Pair> pairs;
    for (int b = 0; b < count; ++b) {
        const theme::NamedColour *background = &colours[b];
        if (background->uses & theme::UseSurface) {
            for (int t = 0; t < count; ++t) {
                if (colours[t].uses & theme::UseText)
                    pairs << pair(&colours[t], background);
            }
        }
        if (background->uses & theme::UseTint) {
            pairs << pair(mainText, background);
            if (const theme::NamedColour *own = byName.value(QLatin1String(background->tintText)))
                pairs << pair(own, background);
        }
        if (background->uses & theme::UseFill)
            pairs << pair(onFill, background);
    }
    return pairs;
}

// The palette's text roles on the backgrounds they are painted on.
QList<Pair> palettePairs(const QPalette &palette)
{
    const struct {
        const char *text;
        QPalette::ColorRole textRole;
        const char *background;
        QPalette::ColorRole backgroundRole;
    } roles[] = {
        {"WindowText", QPalette::WindowText, "Window", QPalette::Window},
        {"Text", QPalette::Text, "Base", QPalette::Base},
        {"Text", QPalette::Text, "AlternateBase", QPalette::AlternateBase},
        {"PlaceholderText", QPalette::PlaceholderText, "Base", QPalette::Base},
        {"Link", QPalette::Link, "Base", QPalette::Base},
        {"LinkVisited", QPalette::LinkVisited, "Base", QPalette::Base},
        {"ButtonText", QPalette::ButtonText, "Button", QPalette::Button},
        {"ToolTipText", QPalette::ToolTipText, "ToolTipBase", QPalette::ToolTipBase},
        {"HighlightedText", QPalette::HighlightedText, "Highlight", QPalette::Highlight},
    };
    QList<Pair> pairs;
    for (const auto &role : roles)
        pairs << Pair{QLatin1String(role.text), QLatin1String(role.background), palette.color(role.textRole),
                      palette.color(role.backgroundRole)};
    return pairs;
}

// The text and background of every rule of a style sheet that sets a text colour, the
// background coming from the same rule or, for a state (":hover"), from the plain selector's
// rule. Rules of disabled states are left out, as is a rule whose background is not a colour
// (transparent: the parent's shows through).
QList<Pair> sheetPairs(const QString &name, const QString &sheet, const QPalette &palette)
{
    static const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^}]*)\\}"));
    static const QRegularExpression background(QStringLiteral("(?:^|;)\\s*background(?:-color)?\\s*:\\s*([^;]+)"));
    static const QRegularExpression text(QStringLiteral("(?:^|;)\\s*color\\s*:\\s*([^;]+)"));
    const auto colourOf = [&palette](QString value) {
        value = value.trimmed();
        if (value == QLatin1String("palette(base)"))
            return palette.color(QPalette::Base);
        if (value == QLatin1String("palette(window)"))
            return palette.color(QPalette::Window);
        // "transparent" and the like: the parent's background shows through, not known here.
        const QColor parsed = QColor::isValidColorName(value) ? QColor::fromString(value) : QColor();
        return parsed.isValid() && parsed.alpha() == 255 ? parsed : QColor();
    };
    QHash<QString, QString> backgrounds;
    QList<Pair> pairs;
    auto rules = rule.globalMatch(sheet);
    while (rules.hasNext()) {
        const auto match = rules.next();
        const QString declarations = match.captured(2);
        const QStringList selectors = match.captured(1).split(QLatin1Char(','));
        const auto ownBackground = background.match(declarations);
        const auto ownText = text.match(declarations);
        for (QString selector : selectors) {
            selector = selector.trimmed();
            if (ownBackground.hasMatch())
                backgrounds.insert(selector, ownBackground.captured(1));
            if (!ownText.hasMatch() || selector.contains(QLatin1String(":disabled")))
                continue;
            QString behind = ownBackground.hasMatch() ? ownBackground.captured(1) : QString();
            if (behind.isEmpty()) {
                const qsizetype state = selector.indexOf(QLatin1Char(':'));
                const QString plain = selector.left(state);
                behind = backgrounds.value(plain);
                // A sub-control's state ("::item:selected") falls back to the sub-control's rule.
                if (behind.isEmpty() && selector.lastIndexOf(QLatin1Char(':')) > state + 1)
                    behind = backgrounds.value(selector.left(selector.lastIndexOf(QLatin1Char(':'))));
            }
            const QColor textColour = colourOf(ownText.captured(1));
            const QColor backgroundColour = colourOf(behind);
            if (!textColour.isValid() || !backgroundColour.isValid())
                continue;
            pairs << Pair{QStringLiteral("%1: %2 text").arg(name, selector), QStringLiteral("its background"),
                          textColour, backgroundColour};
        }
    }
    return pairs;
}

// Puts a look in force as the start of the program does.
void useLook(bool dark)
{
    Singleton<SettingsService>::instance().setThemeMode(dark ? QStringLiteral("dark") : QStringLiteral("light"));
    theme::applyToApplication();
}

// The sidebar built next shows every group open.
void openEverySidebarGroup()
{
    QSettings().setValue(QStringLiteral("sidebar/expandedGroups"),
                         QStringList{QStringLiteral("diag"), QStringLiteral("file"), QStringLiteral("sysproc"),
                                     QStringLiteral("security"), QStringLiteral("network"), QStringLiteral("tools")});
}

// What a colour drawn with some transparency shows on `under`.
QColor over(const QColor &top, const QColor &under)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
                            float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

// The fill behind `widget` as painted in the picture of `top`: the commonest colour inside it,
// `inset` pixels from its edges (text, borders and icons are thin, the fill is most of it).
QColor fillBehind(const QImage &picture, const QWidget *widget, const QWidget *top, int inset)
{
    const qreal ratio = picture.devicePixelRatio();
    const QRect area = QRect(widget->mapTo(top, QPoint(0, 0)), widget->size()).adjusted(inset, inset, -inset, -inset);
    const QRect pixels =
        QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toAlignedRect() & picture.rect();
    QHash<QRgb, int> counts;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            ++counts[picture.pixel(x, y)];
    }
    QRgb commonest = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            commonest = it.key();
        }
    }
    return QColor::fromRgb(commonest);
}

// The pixel in `area` of the picture that stands out most from `fill`.
QColor strongestInk(const QImage &picture, const QRect &area, const QColor &fill)
{
    const qreal ratio = picture.devicePixelRatio();
    const QRect pixels =
        QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toAlignedRect() & picture.rect();
    QColor strongest = fill;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor pixel = QColor::fromRgb(picture.pixel(x, y));
            if (contrast(pixel, fill) > contrast(strongest, fill))
                strongest = pixel;
        }
    }
    return strongest;
}

// The placeholder of every shown text field under `top`, in the colour its field draws it
// with, on the fill painted behind it. Each field once, by its name.
void placeholderPairs(QWidget *top, QList<Pair> *pairs, QStringList *measured)
{
    QCoreApplication::sendPostedEvents();
    const QImage picture = top->grab().toImage();
    for (QWidget *field : top->findChildren<QWidget *>()) {
        const QString placeholder = field->property("placeholderText").toString();
        const QString name = field->objectName().isEmpty() ? placeholder : field->objectName();
        if (placeholder.isEmpty() || !field->isVisibleTo(top) || measured->contains(name))
            continue;
        const QColor background = fillBehind(picture, field, top, 4);
        const QColor hint = over(field->palette().color(QPalette::PlaceholderText), background);
        *pairs << Pair{QStringLiteral("%1 placeholder \"%2\"").arg(name, placeholder), QStringLiteral("its field"),
                       hint, background};
        *measured << name;
    }
}

} // namespace

class TestContrast : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        applyApplicationIdentity();
        krtest::useDesktopFont();
    }

    void sidebarSmallText_data() { namedColours_data(); }

    // The sidebar's small texts: the number of items beside each group's title, and the chips
    // ("AI", a count, the alert count) in the colours they are painted with.
    void sidebarSmallText()
    {
        QFETCH(bool, dark);
        useLook(dark);
        openEverySidebarGroup();
        Sidebar sidebar;
        sidebar.resize(200, 1000);
        sidebar.setBadgeText(QStringLiteral("startup"), QStringLiteral("12"));
        sidebar.setBadgeAlertState(QStringLiteral("alerts"), QStringLiteral("3"), true);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QCoreApplication::sendPostedEvents();
        const QImage picture = sidebar.grab().toImage();
        // Each text in its colour, and the strongest pixel of it as painted: small strokes come
        // out lighter than their colour, and their cores must still reach the ratio.
        QList<Pair> pairs;
        int counts = 0;
        for (SidebarGroupButton *group : sidebar.findChildren<SidebarGroupButton *>()) {
            QVERIFY(!group->count().isEmpty());
            const QString name = QStringLiteral("the count of %1").arg(group->text().trimmed());
            const QColor fill = fillBehind(picture, group, &sidebar, 2);
            // The count stands left of the arrow, in the room the title leaves.
            const QRect count(group->width() - SidebarGroupButton::kTrailingRoom, 0,
                              SidebarGroupButton::kTrailingRoom - 22, group->height());
            pairs << Pair{name, QStringLiteral("the sidebar"), group->countColour(), fill}
                  << Pair{name + QStringLiteral(" as painted"), QStringLiteral("the sidebar"),
                          strongestInk(picture, count.translated(group->mapTo(&sidebar, QPoint(0, 0))), fill), fill};
            ++counts;
        }
        QCOMPARE(counts, 6);
        QStringList chips;
        for (BadgeLabel *badge : sidebar.findChildren<BadgeLabel *>()) {
            if (!badge->isVisibleTo(&sidebar))
                continue;
            const QString panel = badge->property("panelId").toString();
            const QString name = QStringLiteral("the chip \"%1\" of %2").arg(badge->text(), panel);
            // Inside the pill, clear of its rounded ends.
            const QRect inside = QRect(badge->mapTo(&sidebar, QPoint(0, 0)), badge->size()).adjusted(5, 3, -5, -3);
            pairs << Pair{name, QStringLiteral("its fill"), badge->foreground(), badge->background()}
                  << Pair{name + QStringLiteral(" as painted"), QStringLiteral("its fill"),
                          strongestInk(picture, inside, badge->background()), badge->background()};
            chips << panel;
        }
        QCOMPARE(chips.size(), 4); // AI twice, a count, an alert
        const QList<Pair> below = failing(pairs);
        QVERIFY2(below.isEmpty(), qPrintable(describe(below)));
    }

    void sidebarScrollHandle_data() { namedColours_data(); }

    // With every group open at the smallest window's height the sidebar's column scrolls: its
    // handle is painted, as tall as its least height at least, 3:1 against the sidebar behind it.
    void sidebarScrollHandle()
    {
        QFETCH(bool, dark);
        useLook(dark);
        openEverySidebarGroup();
        Sidebar sidebar;
        sidebar.resize(200, 760);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QCoreApplication::sendPostedEvents();
        auto *area = sidebar.findChild<QScrollArea *>();
        QVERIFY(area);
        QScrollBar *bar = area->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible() && bar->maximum() > 0);
        const QImage picture = sidebar.grab().toImage();
        const QColor fill =
            fillBehind(picture, sidebar.findChild<QWidget *>(QStringLiteral("sidebar-logo")), &sidebar, 2);
        QCOMPARE(fill, hex(theme::bgSurface()));
        const QRect track(bar->mapTo(&sidebar, QPoint(0, 0)), bar->size());
        const qreal ratio = picture.devicePixelRatio();
        const QRect pixels =
            QRectF(QPointF(track.topLeft()) * ratio, QSizeF(track.size()) * ratio).toAlignedRect() & picture.rect();
        int seen = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                seen += contrast(QColor::fromRgb(picture.pixel(x, y)), fill) >= 3.0 ? 1 : 0;
        const QColor ink = strongestInk(picture, track, fill);
        QVERIFY2(seen >= int(2 * 28 * ratio * ratio),
                 qPrintable(QStringLiteral("%1 pixels of the handle at 3:1 (strongest %2 on %3: %4:1)")
                                .arg(seen)
                                .arg(ink.name(), fill.name())
                                .arg(contrast(ink, fill), 0, 'f', 2)));
    }

    // The parts of a control that must be found to be used (a scroll handle, also under the
    // mouse) stand out 3:1 at least from every surface they are drawn on.
    void controlGraphics_data() { namedColours_data(); }
    void controlGraphics()
    {
        QFETCH(bool, dark);
        const QList<Pair> pairs = usePairs(dark, theme::UseGraphic, theme::UseSurface);
        QVERIFY(pairs.size() >= 10);
        const QList<Pair> below = failing(pairs, 3.0);
        QVERIFY2(below.isEmpty(), qPrintable(describe(below)));
    }

    void placeholders_data() { namedColours_data(); }

    // A field's placeholder is often its only label: every search and port field of every page,
    // of the sidebar, of the command bar and of the AI profile dialog, as the field paints it.
    void placeholders()
    {
        QFETCH(bool, dark);
        useLook(dark);
        QList<Pair> pairs;
        QStringList measured;
        {
            MainWindow window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            for (const PageEntry &entry : defaultPages()) {
                for (const QString &id : entry.ids) {
                    window.activatePanel(id);
                    placeholderPairs(&window, &pairs, &measured);
                }
            }
        }
        CommandBar bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        placeholderPairs(&bar, &pairs, &measured);
        bar.hide();
        // The AI settings' profile dialog: its fields, and the model box's own field.
        ProfileEditDialog profile{QString()};
        profile.show();
        QVERIFY(QTest::qWaitForWindowExposed(&profile));
        placeholderPairs(&profile, &pairs, &measured);
        for (const char *name :
             {"sidebar-search", "commandbar-search", "ports-port", "process-search", "service-search", "network-search",
              "clipboard-search", "virus-path", "profile-name", "claude-sonnet-4-6"})
            QVERIFY2(measured.contains(QLatin1String(name)), name);
        const QList<Pair> below = failing(pairs);
        QVERIFY2(below.isEmpty(), qPrintable(describe(below)));
    }

    void namedColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void namedColours()
    {
        QFETCH(bool, dark);
        const QList<Pair> pairs = namedColourPairs(dark);
        // Every use of the table takes part: surfaces, tints and fills each carry text.
        QVERIFY(pairs.size() > 80);
        const QList<Pair> below = failing(pairs);
        QVERIFY2(below.isEmpty(), qPrintable(describe(below)));
    }

    // The focus ring stands out, 3:1 at least, from every surface and tint it may be drawn on
    // (a non-text contrast: it carries no text).
    void focusRing_data() { namedColours_data(); }
    void focusRing()
    {
        QFETCH(bool, dark);
        const QList<Pair> pairs = usePairs(dark, theme::UseFocus, theme::UseSurface | theme::UseTint);
        QVERIFY(pairs.size() > 5);
        const QList<Pair> below = failing(pairs, 3.0);
        QVERIFY2(below.isEmpty(), qPrintable(describe(below)));
    }

    // The table the check walks is the one the colour functions answer from.
    void tableIsWhatTheFunctionsAnswer()
    {
        int count = 0;
        const theme::NamedColour *colours = theme::namedColours(&count);
        const struct {
            const char *name;
            const char *(*function)();
        } probes[] = {{"accent", theme::accent},
                      {"textMuted", theme::textMuted},
                      {"textOnFill", theme::textOnFill},
                      {"bgHover", theme::bgHover}};
        SettingsService &settings = Singleton<SettingsService>::instance();
        for (const auto &probe : probes) {
            const theme::NamedColour *entry = nullptr;
            for (int i = 0; i < count; ++i) {
                if (qstrcmp(colours[i].name, probe.name) == 0)
                    entry = &colours[i];
            }
            QVERIFY2(entry, probe.name);
            settings.setThemeMode(QStringLiteral("dark"));
            QCOMPARE(probe.function(), entry->dark);
            settings.setThemeMode(QStringLiteral("light"));
            QCOMPARE(probe.function(), entry->light);
        }
        // Every tint names a text colour of the table.
        for (int i = 0; i < count; ++i) {
            if (!(colours[i].uses & theme::UseTint))
                continue;
            bool found = false;
            for (int j = 0; j < count; ++j)
                found = found || (colours[i].tintText && qstrcmp(colours[i].tintText, colours[j].name) == 0);
            QVERIFY2(found, colours[i].name);
        }
    }

    void palettes_data() { namedColours_data(); }

    void palettes()
    {
        QFETCH(bool, dark);
        const QList<Pair> below = failing(palettePairs(dark ? theme::darkPalette() : theme::lightPalette()));
        QVERIFY2(below.isEmpty(), qPrintable(describe(below)));
    }

    void sharedSheets_data() { namedColours_data(); }

    // The application's sheet and the sheets the pages share, filled in the look's colours.
    void sharedSheets()
    {
        QFETCH(bool, dark);
        Singleton<SettingsService>::instance().setThemeMode(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        const QPalette palette = dark ? theme::darkPalette() : theme::lightPalette();
        const pageframe::Sheets &sheets = pageframe::sheets();
        const pageframe::RunSheets &runSheets = pageframe::runSheets();
        const struct {
            const char *name;
            QString sheet;
        } shown[] = {
            {"application", theme::applicationStyleSheet(dark)},
            {"data table", tablestyle::dataTableStyleSheet()},
            {"search field", sheets.searchEdit},
            {"filter box", sheets.comboBox},
            {"refresh", sheets.refreshButton},
            {"outline button", sheets.outlineButton},
            {"danger button", sheets.dangerButton},
            {"explain button", sheets.explainButton},
            {"list button", sheets.listButton},
            {"list remove", sheets.listRemove},
            {"start button", runSheets.startButton},
            {"cancel button", runSheets.cancelButton},
            {"quiet button", runSheets.quietButton},
            {"card button", pageframe::cardButtonSheet()},
            {"outlined button", pageframe::outlinedButtonSheet("6px 14px")},
        };
        QList<Pair> pairs;
        for (const auto &entry : shown)
            pairs << sheetPairs(QLatin1String(entry.name), entry.sheet, palette);
        // The rules are read: menus, tool tips, hovers and selections are among them.
        QVERIFY(pairs.size() > 20);
        const QList<Pair> below = failing(pairs);
        QVERIFY2(below.isEmpty(), qPrintable(describe(below)));
    }

    // The ratio itself, on pairs whose values are known.
    void ratio_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<double>("expected");
        QTest::newRow("black on white") << "#000000"
                                        << "#FFFFFF" << 21.0;
        QTest::newRow("same colour") << "#3D9EFF"
                                     << "#3D9EFF" << 1.0;
        QTest::newRow("white on a bright blue") << "#FFFFFF"
                                                << "#3D9EFF" << 2.79;
        QTest::newRow("order does not matter") << "#3D9EFF"
                                               << "#FFFFFF" << 2.79;
        QTest::newRow("grey hint on white") << "#94A3B8"
                                            << "#FFFFFF" << 2.56;
    }

    void ratio()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(double, expected);
        QCOMPARE(std::round(contrast(QColor(first), QColor(second)) * 100) / 100, expected);
    }
};

QTEST_MAIN(TestContrast)
#include "tst_contrast.moc"
