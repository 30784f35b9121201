#pragma once
// Every colour of the desktop program. Each function returns the colour text ("#RRGGBB",
// upper case, valid for the whole run) of the mode in force at the moment of the call:
// pages take the colours of the mode they were built in, and the main window rebuilds them
// when the mode changes. Only the system's own setting is kept between calls (see isDarkMode).
#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

namespace kelvoranth::theme {

// "dark" gives true, "light" false, anything else (in practice "system") the system's own
// light or dark setting. Reads the settings service at every call; the system's setting is
// read once and again only through refreshSystemDarkMode().
bool isDarkMode();
// Reads the system's light or dark setting again: on the theme watcher's notice, and each
// time the look is applied (applyToApplication).
void refreshSystemDarkMode();

const char *slate50();
const char *slate100();
const char *slate200();
const char *slate300();
const char *slate400();
const char *slate500();
const char *slate600();
const char *slate800();
const char *slate900();
const char *primary();
const char *primaryHover();
const char *accent();
const char *accentHover();
const char *accentLight();
const char *accentTint();
const char *info();
const char *success();
const char *warning();
const char *danger();
const char *successLight();
const char *successBorder();
const char *warningLight();
const char *warningBorder();
const char *dangerLight();
const char *dangerBorder();
// The same in both modes.
const char *white();
const char *bgWindow();
const char *bgSurface();
const char *bgHover();
const char *borderLight();
const char *textPrimary();
const char *textSecondary();
const char *textMuted();
const char *textDisabled();
// Text on a fill of a strong colour (accent, primary, success, warning, danger, and their
// hovers): white on the light look's deep colours, near black on the dark look's bright ones.
const char *textOnFill();
// The keyboard focus ring of every control: at least 3:1 against every surface and tint it is
// drawn on (a control filled with a strong colour draws its ring in its own text colour).
const char *focusRing();
// The handle of a slim scroll bar drawn on a surface with no track of its own (the sidebar's),
// and under the mouse: it must be found to be used, at least 3:1 against every surface.
const char *scrollHandle();
const char *scrollHandleHover();

// How the program uses a named colour, which decides what it has to be readable against
// (text at least 4.5:1, as the contrast check of the theme's test requires).
enum ColourUse : unsigned {
    UseText = 1,          // text (and icons) on any of the surfaces
    UseSurface = 2,       // a neutral background any text colour may be drawn on
    UseTint = 4,          // a tinted background: carries textPrimary and its own text colour
    UseFill = 8,          // a strong background that carries textOnFill (buttons, badges)
    UseOnFill = 16,       // textOnFill itself
    UseLine = 32,         // borders, tracks, knobs and icons that carry no text
    UseDisabledText = 64, // the text of a control that is off: meant to recede
    UseFocus = 128,       // the focus ring: at least 3:1 on every surface and tint
    UseGraphic = 256      // a part of a control that must be seen to be used: 3:1 on every surface
};
struct NamedColour {
    const char *name;
    const char *dark;
    const char *light;
    unsigned uses;        // ColourUse flags
    const char *tintText; // for a tint: the name of the text colour it carries
};
// Every colour function above, by name, with both modes' values and its uses: the one table
// the colour functions answer from.
const NamedColour *namedColours(int *count);

QPalette darkPalette();
QPalette lightPalette();

// The application-wide style sheet of one mode: message boxes, input dialogs, tool tips,
// menus, scroll bars, check boxes and combo boxes that no page styles itself.
QString applicationStyleSheet(bool dark);

// A text field's own text colour, and its placeholder in textMuted: the placeholder is often
// the field's only visible label. The field's style sheet must name no text colour: one there
// wins over the palette, and the toolkit draws the placeholder in it at half opacity (a dark
// text colour gives #8E949D on white, 3.1:1). Set again on a change of look where the field
// is not built anew.
void setFieldColours(QWidget *field, const char *text);

// The contrast ratio of two colours as the Web Content Accessibility Guidelines define it
// (relative luminance), from 1 to 21.
double contrastRatio(const QColor &first, const QColor &second);

// QColor's own parser over the whole text; null or empty gives an invalid colour.
QColor fromHex(const char *text);

// Puts the current mode in force for the whole application: colour scheme hint (where the
// toolkit has one), palette and application style sheet, decided by one isDarkMode() call.
void applyToApplication();

} // namespace kelvoranth::theme
