/*
 * Builds the Qt style sheets for the inputs, buttons and status text of the file cleanup finders,
 * and makes buttons with a hand cursor. Each sheet function reads the theme colours at the moment
 * of the call and returns a finished string, so a widget keeps its colours until a new sheet is
 * set on it.
 */
#include "ui/panels/filecleanup/panelstyle.h"

#include <QPushButton>

#include "ui/theme/theme.h"

namespace kelvoranth::filecleanup {

namespace {

// The result owns a copy of the characters, so the argument only has to live for the call.
QString c(const char *colour)
{
    return QLatin1String(colour);
}

} // namespace

QString lineEditSheet()
{
    return QStringLiteral("QLineEdit { background: palette(base); border: 1px solid %1; border-radius: 8px; padding: "
                          "5px 10px; font-size: 12px; color: %2; }QLineEdit:focus { border-color: %3; }")
        .arg(c(theme::slate300()), c(theme::textPrimary()), c(theme::accent()));
}

QString browseButtonSheet()
{
    // One arg() call with several strings fills a repeated marker everywhere: %3 colours both the
    // border and the text on hover.
    return QStringLiteral("QPushButton { background: palette(base); border: 1px solid %1; border-radius: 8px; "
                          "padding: 5px 12px; font-size: 12px; color: %2; }QPushButton:hover { border-color: %3; "
                          "color: %3; }")
        .arg(c(theme::slate300()), c(theme::textPrimary()), c(theme::accent()));
}

QString comboSheet()
{
    return QStringLiteral("QComboBox { background: palette(base); border: 1px solid %1; border-radius: 8px; padding: "
                          "4px 8px; font-size: 12px; color: %2; }")
        .arg(c(theme::slate300()), c(theme::textPrimary()));
}

QString startButtonSheet()
{
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; padding: 5px 18px; "
                          "border-radius: 8px; font-size: 12px; font-weight: 500; }QPushButton:hover { background: "
                          "%2; }")
        .arg(c(theme::accent()), c(theme::primary()));
}

QString cancelButtonSheet()
{
    // Hover replaces only the background, so border and text keep the danger colour of %1.
    return QStringLiteral("QPushButton { background: palette(base); border: 1px solid %1; color: %1; padding: 5px "
                          "14px; border-radius: 8px; font-size: 12px; }QPushButton:hover { background: %2; }")
        .arg(c(theme::danger()), c(theme::dangerLight()));
}

QString secondaryButtonSheet()
{
    // The :disabled rule comes last because Qt lets the later of two equally specific rules win;
    // placed before :hover, it could lose to the accent colours.
    return QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid %2; border-radius: "
                          "8px; padding: 5px 14px; font-size: 12px; }QPushButton:hover { border-color: %3; color: "
                          "%3; }QPushButton:disabled { background: %4; color: %5; border-color: %2; }")
        .arg(c(theme::textSecondary()), c(theme::borderLight()), c(theme::accent()), c(theme::bgHover()),
             c(theme::textMuted()));
}

QString deleteButtonSheet()
{
    return QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid %1; border-radius: "
                          "8px; padding: 5px 14px; font-size: 12px; font-weight: 500; }QPushButton:hover { "
                          "background: %1; color: white; }QPushButton:disabled { background: %2; color: %3; "
                          "border-color: %4; }")
        .arg(c(theme::danger()), c(theme::bgHover()), c(theme::textMuted()), c(theme::borderLight()));
}

QString statusSheet(const char *colour)
{
    // Has no selector, so it applies to the widget it is set on and cascades to that widget's
    // children.
    return QStringLiteral("color: %1; font-size: 11px;").arg(c(colour));
}

QPushButton *pointingButton(const QString &text, QWidget *parent, const char *objectName)
{
    // A non-null parent owns the button and deletes it. No sheet is set here; that is left to the
    // caller.
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(objectName));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace kelvoranth::filecleanup
