#pragma once
// What Qt loads into the program: only what was installed with it. The program runs elevated,
// and whoever starts it (an ordinary process of the user's, through the user's own registry
// variables or the command line it hands over when asking for the elevation) chooses its
// environment and arguments; Qt reads folders and files to load from both.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kelvoranth::platform {

// Leaves in the command line and the environment only what chooses the program's appearance or
// output among what is installed with it, and pins Qt's plugin folders to the installed ones
// (qtPluginFolders), also once the application object exists. Called first thing in main, before
// any application object exists, by every program that may run elevated; `argc` and `argv` are
// shortened in place. Each thing left out is logged once, after all of them are gone (Qt reads
// its logging variables at the first message); nothing is said to the user. What is
// kept and why is in docs/qtloading.md.
void restrictQtLoading(int &argc, char **argv);

// What is left of the arguments after the program name, and what was taken out, as Qt reads
// them (an option's "--" form is its "-" form). An argument that does not begin with '-' stays
// unless it is the value of an option left out; one that does is one of this program's own options
// ("--minimized", "--shot", "--panel", …) or an option Qt reads, and of Qt's only these stay:
// "-platform <names>" and "-platformtheme <names>" (the names only, platformNamesOnly),
// "-style <name>", "-style=<name>", "-reverse", "-widgetcount", "-nograb" and "-dograb". Qt takes
// the argument after an option with a value whatever it looks like, and so does the check; the
// value of one of this program's own options that begins with '-' is read by Qt as an option of
// its own, and is checked as one.
struct QtArguments {
    QList<QByteArray> kept;
    QList<QByteArray> ignored;
};
QtArguments checkQtArguments(const QList<QByteArray> &arguments);

// Whether the environment variable `name` is one that Qt, its plugins or the libraries they load
// (the TLS library; on Linux GTK and GIO, which the gtk3 platform theme brings in, and the font
// configuration) read, and not one of the few that only choose the appearance or the output among
// what is installed (platform and theme names, style, input method, scaling, accessibility,
// logging rules and where logging goes). Names are compared without case, as Windows compares
// them.
bool isDroppedVariable(const QByteArray &name);

// "name[:options][;name[:options]…]" with the options left out: options choose files a plugin
// reads ("offscreen:configfile=<file>"), the names choose among the installed plugins.
QByteArray platformNamesOnly(const QByteArray &value);

// The text of a qt.conf that gives Qt every path it has now (`paths`, by qt.conf key) with the
// plugins in `pluginFolder`. Registered as the resource Qt reads before any qt.conf beside the
// program, it keeps the paths Qt has before the application object exists once it does.
QByteArray pinnedQtConf(const QList<QPair<QByteArray, QString>> &paths, const QString &pluginFolder);

// The folders Qt may load plugins from: the program's own folder and Qt's configured plugin
// folder when that lies inside the program's folder, or inside Qt's own installation when Qt is
// installed apart from the program (the folder above the one Qt's core library was loaded from,
// which holds both on Windows, "bin" and "plugins", and on Linux). A Qt deployed beside the
// program has its plugins beside it too; a plugin folder anywhere else (a path fixed when Qt was
// built, which a user may create on another machine) is none of the program's. '/'-separated,
// letters compared without case.
QStringList qtPluginFolders(const QString &programFolder, const QString &qtLibraryFolder,
                            const QString &qtPluginFolder);

// The folder of the running program's file and of the library Qt's core was loaded from,
// '/'-separated, links resolved; empty when the system cannot say.
QString runningProgramFolder();
QString qtCoreLibraryFolder();

} // namespace kelvoranth::platform
