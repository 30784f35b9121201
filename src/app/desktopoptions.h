#pragma once
// The desktop program's command-line options and the line it adds to "dpi.log" at every
// start.
#include <QDateTime>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

namespace kelvoranth {

struct DesktopOptions {
    bool minimized = false; // "--minimized": stay in the tray
    QString shotPath;       // "--shot <png>": screenshot the window and quit
    QString panelId;        // "--panel <id>": the page of the screenshot
    QSize shotSize;         // "--shot-size <W>x<H>": the window's size in the screenshot (else its own)
    QString shotSizeText;   // the value given to "--shot-size", as given; null when none was

    // Over the arguments after the program name, compared byte for byte. A value is the
    // next argument (a later option replaces an earlier value) and is examined as an option
    // name too; an option with no argument after it takes nothing. A screenshot size that is
    // not two positive whole numbers joined by "x" is left out.
    static DesktopOptions parse(const QStringList &arguments);
};

// Why the screenshot asked for may not be taken, in words for the log; empty when it may, and
// when no screenshot is asked for (the size and the page then have no effect). The picture's name
// must end in ".png" (the only format written) and hold no ':' past a drive's (a ':' names a
// stream of a file), the size must be one `parse` takes and the page
// one of `pageIds`. Whether the name is free is the writer's to say, when it writes.
QString screenshotRefusal(const DesktopOptions &options, const QStringList &pageIds);

// Whether the window is shown at start: always for a screenshot, and always when there is no
// notification area to start in (a hidden window could not be found again), never with
// "--minimized", else unless the user asked to start minimised.
bool showWindowAtStart(const DesktopOptions &options, bool startMinimizedSetting, bool trayAvailable = true);

// Loads the toolkit's translation of its standard dialogs into a translator owned by
// `owner` and installs it; on failure warns that the standard buttons stay English.
bool installStandardDialogTranslation(QObject *owner, const QString &resource = QStringLiteral(":/i18n/qtbase_zh_CN"));

// 0 "UNAWARE", 1 "SYSTEM_AWARE", 2 "PER_MONITOR_AWARE_V1", anything else "UNKNOWN".
QString dpiAwarenessName(int awareness);
// "[<local time>] DPI awareness: <name>(<value>) isV2=<yes|no> expect=PER_MONITOR_AWARE_V1\n",
// where a per-monitor context of version 2 is named "PER_MONITOR_AWARE_V2".
QString dpiLogLine(const QDateTime &time, int awareness, bool isV2);
// Appends the line for this thread's awareness to <logFolder>/dpi.log (a folder in the data
// folder), creating the folder. Nothing is written, and the reason is logged, when the file
// cannot be opened or a link lies on its way.
void appendDpiRecord(const QString &logFolder);

} // namespace kelvoranth
