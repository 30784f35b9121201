/*
 * Settles whether the look is dark or light and turns that choice into colours for the program.
 * The stored theme mode decides first, and the system's setting, kept in one atomic, decides when
 * the mode names neither look. The colour functions ask again on each call, so they follow a
 * change at once, while the application's palette and style sheet stay as they are until
 * applyToApplication runs. That function works in a fixed order: system setting, mode, colour
 * scheme, ring style, palette, sheet. The contrast arithmetic at the end is what the focus ring
 * uses to choose its colour.
 */
#include "ui/theme/theme.h"

#include <QApplication>
#include <QStyle>
#include <QStyleHints>
#include <QWidget>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "appcore/settingsservice.h"
#include "platform/systemthemewatcher.h"
#include "ui/theme/focusringstyle.h"

namespace kelvoranth::theme {

namespace {

// The mode is looked up on each call, so the result belongs to the look in force at that moment.
// Code that keeps the pointer or a colour made from it keeps the old look after a switch and has
// to ask again.
const char *pick(const char *dark, const char *light)
{
    return isDarkMode() ? dark : light;
}

// One palette role with its colour in each look; buildPalette reads one column or the other.
struct RoleColour {
    QPalette::ColorRole role;
    const char *dark;
    const char *light;
};

// A role missing here keeps whatever a default-constructed QPalette gives it, in both looks. The
// dark highlight is a bright blue, so its text is nearly black, while the light look puts white on
// a deep blue: change a highlight and its text together.
constexpr RoleColour kPaletteRoles[] = {
    {QPalette::Window, "#1E1E1E", "#FFFFFF"},
    {QPalette::WindowText, "#E6E6E6", "#1E293B"},
    {QPalette::Base, "#2D2D2D", "#FFFFFF"},
    {QPalette::AlternateBase, "#252525", "#F8FAFC"},
    {QPalette::Text, "#E6E6E6", "#1E293B"},
    {QPalette::Button, "#3A3A3A", "#F1F5F9"},
    {QPalette::ButtonText, "#E6E6E6", "#1E293B"},
    {QPalette::BrightText, "#FFFFFF", "#FFFFFF"},
    {QPalette::ToolTipBase, "#3A3A3A", "#0F172A"},
    {QPalette::ToolTipText, "#E6E6E6", "#F8FAFC"},
    {QPalette::Highlight, "#3D9EFF", "#0067C0"},
    {QPalette::HighlightedText, "#0F1419", "#FFFFFF"},
    {QPalette::Link, "#5FB3FF", "#0067C0"},
    {QPalette::LinkVisited, "#BB86FC", "#7C3AED"},
    {QPalette::PlaceholderText, "#999999", "#617086"},
};

// Takes the look as an argument instead of asking isDarkMode, so either palette can be built
// whatever the mode in force.
QPalette buildPalette(bool dark)
{
    QPalette palette;
    for (const RoleColour &entry : kPaletteRoles)
        palette.setBrush(entry.role, QColor(QLatin1String(dark ? entry.dark : entry.light)));
    // The same pair of values as textDisabled in the colour table below; nothing ties the two
    // together, so change both.
    const QColor disabled(QLatin1String(dark ? "#707070" : "#94A3B8"));
    // Has to come after the loop above: setBrush without a group writes the active, inactive and
    // disabled groups alike, and would put the full text colour back over these greys.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setBrush(QPalette::Disabled, role, disabled);
    return palette;
}

// The colours are written out here and do not come from the colour table: a new accent, for
// example, has to be changed in this text as well. A focused combo box gets a border one pixel
// thicker and a padding one pixel smaller (1 + 4 = 2 + 3 down, 1 + 8 = 2 + 7 across), so its
// content does not shift when the focus arrives. The checked radio button's dot is a gradient that
// holds the accent to half the radius and fades out by 0.58, which smooths its edge.
const char kDarkStyleSheet[] = R"(QMessageBox, QInputDialog { background: #1E1E1E; }
QMessageBox QLabel, QInputDialog QLabel { background: transparent; color: #E6E6E6; }
QToolTip { background-color: #3A3A3A; color: #E6E6E6; border: 1px solid #555555; padding: 4px 6px; }
QMenu { background: #2D2D2D; color: #E6E6E6; border: 1px solid #555555; }
QMenu::item:selected { background: #3D9EFF; color: #0F1419; }
QMenu::separator { height: 1px; background: #555555; margin: 4px 8px; }
QScrollBar:vertical { background: transparent; width: 10px; }
QScrollBar::handle:vertical { background: #555555; border-radius: 5px; min-height: 30px; }
QScrollBar::handle:vertical:hover { background: #6E6E6E; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; }
QScrollBar::handle:horizontal { background: #555555; border-radius: 5px; min-width: 30px; }
QScrollBar::handle:horizontal:hover { background: #6E6E6E; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }
QCheckBox { color: #E6E6E6; spacing: 6px; padding: 2px 4px; }
QCheckBox::indicator { width: 16px; height: 16px; border: 1.5px solid #5A5A5A; border-radius: 4px; background: #2D2D2D; }
QCheckBox::indicator:hover { border-color: #3D9EFF; }
QCheckBox::indicator:checked { background: #3D9EFF; border-color: #3D9EFF; image: url(:/icons/misc/check-white.svg); }
QCheckBox::indicator:disabled { background: #333333; border-color: #444444; }
QRadioButton { color: #E6E6E6; spacing: 6px; }
QRadioButton::indicator { width: 16px; height: 16px; border: 1.5px solid #5A5A5A; border-radius: 8px; background: #2D2D2D; }
QRadioButton::indicator:hover { border-color: #3D9EFF; }
QRadioButton::indicator:checked { border-color: #3D9EFF; background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 #3D9EFF, stop:0.5 #3D9EFF, stop:0.58 #2D2D2D, stop:1 #2D2D2D); }
QRadioButton::indicator:disabled { background: #333333; border-color: #444444; }
QComboBox { combobox-popup: 0; background: #2D2D2D; color: #E6E6E6; border: 1px solid #555555; border-radius: 6px; padding: 4px 8px; min-height: 20px; }
QComboBox:hover { border-color: #6E6E6E; }
QComboBox:focus { border: 2px solid #3D9EFF; padding: 3px 7px; }
QComboBox::drop-down { border: none; width: 22px; }
QComboBox::down-arrow { image: url(:/icons/misc/chevron-down.svg); width: 14px; height: 14px; }
QComboBox QAbstractItemView { border: 1px solid #555555; border-radius: 8px; background: #2D2D2D; padding: 4px; outline: none; }
QComboBox QAbstractItemView::item { min-height: 18px; padding: 1px 8px; margin: 1px 2px; border-radius: 6px; color: #E6E6E6; }
QComboBox QAbstractItemView::item:hover { background: #3A3A3A; }
QComboBox QAbstractItemView::item:selected { background: #1E3A5F; color: #5FB3FF; }
)";

// Replaces the dark sheet whole, so a rule present in only one of the two has no counterpart in
// the other look. The scroll handles have a margin of 2 in a bar of 12, which leaves 8 across:
// their radius of 4 is half of that and makes the ends round. A change of width or margin needs a
// new radius.
const char kLightStyleSheet[] = R"(QMessageBox, QInputDialog { background: #FFFFFF; }
QMessageBox QLabel, QInputDialog QLabel { background: transparent; color: #1E293B; }
QToolTip { background-color: #0F172A; color: #F8FAFC; border: none; border-radius: 6px; padding: 6px 10px; }
QMenu { background: #FFFFFF; color: #334155; border: 1px solid #E2E8F0; border-radius: 8px; padding: 4px; }
QMenu::item { padding: 6px 16px; border-radius: 6px; }
QMenu::item:selected { background: #F1F5F9; color: #0067C0; }
QMenu::item:disabled { color: #94A3B8; }
QMenu::separator { height: 1px; background: #E2E8F0; margin: 4px 8px; }
QScrollBar:vertical { background: #EDEFF2; width: 12px; border-radius: 6px; margin: 0; }
QScrollBar::handle:vertical { background: #C4CAD3; border-radius: 4px; min-height: 36px; margin: 2px; }
QScrollBar::handle:vertical:hover { background: #9CA3AF; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
QScrollBar:horizontal { background: #EDEFF2; height: 12px; border-radius: 6px; margin: 0; }
QScrollBar::handle:horizontal { background: #C4CAD3; border-radius: 4px; min-width: 36px; margin: 2px; }
QScrollBar::handle:horizontal:hover { background: #9CA3AF; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }
QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }
QCheckBox { color: #334155; spacing: 6px; padding: 2px 4px; }
QCheckBox::indicator { width: 16px; height: 16px; border: 1.5px solid #CBD5E1; border-radius: 4px; background: #FFFFFF; }
QCheckBox::indicator:hover { border-color: #0067C0; }
QCheckBox::indicator:checked { background: #0067C0; border-color: #0067C0; image: url(:/icons/misc/check-white.svg); }
QCheckBox::indicator:disabled { background: #F1F5F9; border-color: #E2E8F0; }
QRadioButton { color: #334155; spacing: 6px; }
QRadioButton::indicator { width: 16px; height: 16px; border: 1.5px solid #CBD5E1; border-radius: 8px; background: #FFFFFF; }
QRadioButton::indicator:hover { border-color: #0067C0; }
QRadioButton::indicator:checked { border-color: #0067C0; background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 #0067C0, stop:0.5 #0067C0, stop:0.58 #FFFFFF, stop:1 #FFFFFF); }
QRadioButton::indicator:disabled { background: #F1F5F9; border-color: #E2E8F0; }
QComboBox { combobox-popup: 0; background: #FFFFFF; color: #334155; border: 1px solid #E2E8F0; border-radius: 6px; padding: 4px 8px; min-height: 20px; }
QComboBox:hover { border-color: #CBD5E1; }
QComboBox:focus { border: 2px solid #0067C0; padding: 3px 7px; }
QComboBox::drop-down { border: none; width: 22px; }
QComboBox::down-arrow { image: url(:/icons/misc/chevron-down.svg); width: 14px; height: 14px; }
QComboBox QAbstractItemView { border: 1px solid #E2E8F0; border-radius: 8px; background: #FFFFFF; padding: 4px; outline: none; }
QComboBox QAbstractItemView::item { min-height: 18px; padding: 1px 8px; margin: 1px 2px; border-radius: 6px; color: #334155; }
QComboBox QAbstractItemView::item:hover { background: #F1F5F9; }
QComboBox QAbstractItemView::item:selected { background: #EFF6FF; color: #0067C0; }
)";

} // namespace

namespace {

// The system's light or dark setting as last read: -1 before the first read. Tables ask for
// colours in every data() call, and each read opens a registry key; the setting changes only
// with a broadcast, on which the look is applied again (applyToApplication reads it afresh).
std::atomic<int> g_systemDark{-1};

} // namespace

// A mode other than "dark" or "light", an empty one included, follows the system. With a fixed
// mode the system's setting is not read here at all.
bool isDarkMode()
{
    const QString mode = Singleton<SettingsService>::instance().themeMode();
    if (mode == QLatin1String("dark"))
        return true;
    if (mode == QLatin1String("light"))
        return false;
    // Relaxed order is enough because no other data is published through this value. Two threads
    // that both find -1 each ask the system and each store a 0 or 1.
    int dark = g_systemDark.load(std::memory_order_relaxed);
    if (dark < 0) {
        dark = platform::isSystemDarkMode() ? 1 : 0;
        g_systemDark.store(dark, std::memory_order_relaxed);
    }
    return dark == 1;
}

// Stores a new reading even when one is already there, which isDarkMode never does. Without this
// call a change of the system's setting would stay unseen once the first reading is stored.
void refreshSystemDarkMode()
{
    g_systemDark.store(platform::isSystemDarkMode() ? 1 : 0, std::memory_order_relaxed);
}

namespace {

// name, dark, light, uses, the text colour a tint carries. Text colours are at least 4.5:1 on
// every surface and on the tints that carry them, textOnFill at least 4.5:1 on every fill, in
// both modes (the theme's test computes every pair from this table).
// clang-format off
#define KR_THEME_COLOURS(X) \
    X(slate50,       "#0F1419", "#F8FAFC", UseSurface, nullptr) \
    X(slate100,      "#1A2028", "#F1F5F9", UseSurface, nullptr) \
    X(slate200,      "#2A3340", "#E2E8F0", UseLine, nullptr) \
    X(slate300,      "#3A4555", "#CBD5E1", UseLine, nullptr) \
    X(slate400,      "#6B7280", "#94A3B8", UseLine, nullptr) \
    X(slate500,      "#9CA3AF", "#56657A", UseText, nullptr) \
    X(slate600,      "#B5BCC8", "#475569", UseText, nullptr) \
    X(slate800,      "#E5E7EB", "#1E293B", UseText, nullptr) \
    X(slate900,      "#F3F4F6", "#0F172A", UseText, nullptr) \
    X(primary,       "#E5E7EB", "#0E1B2E", UseText | UseFill, nullptr) \
    X(primaryHover,  "#D1D5DB", "#1A2A42", UseFill, nullptr) \
    X(accent,        "#3D9EFF", "#0067C0", UseText | UseFill, nullptr) \
    X(accentHover,   "#5CB0FF", "#005AA8", UseFill, nullptr) \
    X(accentLight,   "#1A3352", "#DEECF9", UseTint, "accent") \
    X(accentTint,    "#16242F", "#EAF4FC", UseTint, "accent") \
    X(info,          "#E5E7EB", "#0E1B2E", UseText, nullptr) \
    X(success,       "#5FCC5F", "#15803D", UseText | UseFill, nullptr) \
    X(warning,       "#FFB347", "#C2410C", UseText | UseFill, nullptr) \
    X(danger,        "#FF6B6B", "#C81E1E", UseText | UseFill, nullptr) \
    X(successLight,  "#14321F", "#DCFCE7", UseTint, "success") \
    X(successBorder, "#1F5A33", "#BBF7D0", UseLine, nullptr) \
    X(warningLight,  "#3D2A14", "#FFEDD5", UseTint, "warning") \
    X(warningBorder, "#7A4E1F", "#FED7AA", UseLine, nullptr) \
    X(dangerLight,   "#3F1414", "#FEE2E2", UseTint, "danger") \
    X(dangerBorder,  "#7A2929", "#FECACA", UseLine, nullptr) \
    X(white,         "#FFFFFF", "#FFFFFF", UseLine, nullptr) \
    X(bgWindow,      "#1E1E1E", "#FFFFFF", UseSurface, nullptr) \
    X(bgSurface,     "#252525", "#F8FAFC", UseSurface, nullptr) \
    X(bgHover,       "#2F2F2F", "#F1F5F9", UseSurface, nullptr) \
    X(borderLight,   "#3A3A3A", "#E2E8F0", UseLine | UseTint, "slate600") \
    X(textPrimary,   "#E6E6E6", "#1E293B", UseText, nullptr) \
    X(textSecondary, "#ADADAD", "#56657A", UseText, nullptr) \
    X(textMuted,     "#999999", "#617086", UseText, nullptr) \
    X(textDisabled,  "#707070", "#94A3B8", UseDisabledText, nullptr) \
    X(textOnFill,    "#0F1419", "#FFFFFF", UseOnFill, nullptr) \
    X(focusRing,     "#3D9EFF", "#0067C0", UseLine | UseFocus, nullptr) \
    X(scrollHandle,  "#808080", "#7C8798", UseGraphic, nullptr) \
    X(scrollHandleHover, "#9A9A9A", "#64748B", UseGraphic, nullptr)
// clang-format on

#define KR_THEME_ENTRY(name, darkValue, lightValue, uses, tintText) {#name, darkValue, lightValue, uses, tintText},
// Each row's name is the colour function's name as text. The last column refers to another row by
// such a name, in a string the compiler does not check, so renaming a colour means renaming it
// there too.
constexpr NamedColour kNamedColours[] = {KR_THEME_COLOURS(KR_THEME_ENTRY)};
#undef KR_THEME_ENTRY

// Made from the same list as the table, so each index is its row's position: Index_slate50 is 0,
// Index_slate100 is 1. A row added or moved in the list shifts both together.
enum ColourIndex : int {
#define KR_THEME_INDEX(name, darkValue, lightValue, uses, tintText) Index_##name,
    KR_THEME_COLOURS(KR_THEME_INDEX)
#undef KR_THEME_INDEX
};

} // namespace

// Defines one function for each row, outside the unnamed namespace so that other sources can link
// to it. For the accent row this gives accent(), which returns "#3D9EFF" in the dark look and
// "#0067C0" in the light one.
#define KR_THEME_FUNCTION(name, darkValue, lightValue, uses, tintText)                                                 \
    const char *name()                                                                                                 \
    {                                                                                                                  \
        return pick(kNamedColours[Index_##name].dark, kNamedColours[Index_##name].light);                              \
    }
KR_THEME_COLOURS(KR_THEME_FUNCTION)
#undef KR_THEME_FUNCTION
#undef KR_THEME_COLOURS

const NamedColour *namedColours(int *count)
{
    *count = int(std::size(kNamedColours));
    // The table is static, so the caller must not free it. The count is written without a check
    // and needs a valid pointer.
    return kNamedColours;
}

// Independent of the mode in force, as is its light twin.
QPalette darkPalette()
{
    return buildPalette(true);
}

QPalette lightPalette()
{
    return buildPalette(false);
}

// Both sheets are read as Latin-1, so a character beyond that set in either text would come out
// wrong.
QString applicationStyleSheet(bool dark)
{
    return QString::fromLatin1(dark ? kDarkStyleSheet : kLightStyleSheet);
}

// The text colour is turned into a fixed colour here, so after a change of look the call has to be
// made again with the new colour. The field must not be null.
void setFieldColours(QWidget *field, const char *text)
{
    // A widget its style sheet has polished gets back, when it is polished again (any sheet
    // set on it or above it), the palette it had before that polish: one set in between would
    // be lost at the next change of sheet, and the old look's colours would return. The
    // palette is set while the sheet's own is taken off.
    const bool polished = field->testAttribute(Qt::WA_WState_Polished);
    // A field not polished yet carries no palette from a sheet, so there is nothing to take off
    // and its first polish is left to the toolkit.
    if (polished)
        field->style()->unpolish(field);
    // Read only after the unpolish: a copy taken earlier would hold the sheet's colours and make
    // them the field's own.
    QPalette palette = field->palette();
    // A field that is off keeps the palette's faint grey.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Text, fromHex(text));
        palette.setColor(group, QPalette::PlaceholderText, fromHex(textMuted()));
    }
    field->setPalette(palette);
    // Puts the sheet's look back on, now with the new palette as the one a later unpolish returns
    // to.
    if (polished)
        field->style()->polish(field);
}

namespace {

// Undoes the sRGB gamma of one channel, given from 0 to 1, as the WCAG contrast formula asks. The
// curve is straight near black and a power above it: 0.5 becomes about 0.214, so a middle grey
// value gives far less than half the light.
double channel(double value)
{
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1. Alpha plays no part.
double luminance(const QColor &colour)
{
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

} // namespace

// The order of the colours does not matter. The result runs from 1 for equal colours to 21 for
// black and white (1.05 / 0.05), and the added 0.05 keeps the divisor above zero. The light focus
// colour #0067C0 has a luminance of about 0.135, so on white it reaches 1.05 / 0.185, about 5.7,
// and passes the ring's limit of 3; on an accent fill of the same colour it gets 1, and ringColour
// turns to the text colour. Since alpha is ignored, a translucent colour should be replaced before
// the call, as ringColour does.
double contrastRatio(const QColor &first, const QColor &second)
{
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Null, empty or unreadable text gives an invalid QColor and no error, so a mistyped colour shows
// up only where it is used.
QColor fromHex(const char *text)
{
    if (!text || !*text)
        return QColor();
    return QColor::fromString(QLatin1StringView(text, qsizetype(std::strlen(text))));
}

// To be run again whenever the stored mode or the system's setting changes, since the palette and
// the sheet do not follow by themselves.
void applyToApplication()
{
    // Applying the look is when the system's setting counts: read it afresh.
    refreshSystemDarkMode();
    // Asked once, so that the colour scheme, the palette and the sheet below agree with one
    // another.
    const bool dark = isDarkMode();
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // QStyleHints::setColorScheme came with Qt 6.8; with an older Qt the palette and the sheet
    // alone carry the look.
    QGuiApplication::styleHints()->setColorScheme(dark ? Qt::ColorScheme::Dark : Qt::ColorScheme::Light);
#endif
    // The focus ring goes over the platform's style once; the style sheet is laid over both.
    // Set before the palette: a new style puts its own palette in force.
    static bool focusRingInstalled = false;
    // Without a QApplication the flag stays false, so a later call can still install the style.
    if (!focusRingInstalled && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        focusRingInstalled = true;
        // The application takes ownership of the style, so it is not deleted here. Installing it
        // also has its polish set up the watch that gives read-only text boxes and other controls
        // their ring.
        QApplication::setStyle(new FocusRingStyle);
    }
    QApplication::setPalette(dark ? darkPalette() : lightPalette());
    // The sheet belongs to the application object, so this step is skipped where there is none.
    // Setting it polishes the existing widgets again, by which time the new palette is already in
    // place.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        app->setStyleSheet(applicationStyleSheet(dark));
}

} // namespace kelvoranth::theme
