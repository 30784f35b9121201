#pragma once
// What Qt loads into the program: only what was installed with it. The program runs elevated,
// and whoever starts it (an ordinary process of the user's, through the user's own registry
// variables or the command line it hands over when asking for the elevation) chooses its
// environment and arguments; Qt reads folders and files to load from both.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kelvoranth::platform {

// Takes out of the command line and the environment what would make Qt load code or read a file
// that whoever started the program chose, and pins Qt's plugin folders to the installed ones
// (qtPluginFolders). Called first thing in main, before any application object exists, by every
// program that may run elevated; `argc` and `argv` are shortened in place. Each thing ignored is
// logged once; nothing is said to the user. Variables and options that only choose among the
// installed plugins (QT_QPA_PLATFORM's and -platform's plugin names, QT_STYLE_OVERRIDE, -style,
// QT_QPA_PLATFORMTHEME) stay.
void restrictQtLoading(int &argc, char **argv);

// What is left of the arguments after the program name, and what was taken out, as Qt reads
// them (an option's "--" form is its "-" form):
// - "-platformpluginpath <folder>": platform plugins from that folder, before the installed ones;
// - "-stylesheet <file>", "-stylesheet=<file>": a style sheet file, and the images it names;
// - "-qwindowicon <file>": an image file for the windows' icon;
// - "-plugin <name[:parameters]>" (with QT_QPA_GENERIC_PLUGINS): input plugins, whose
//   parameters name device files or a network port to take input from;
// - "-qmljsdebugger=…": a debugger connection;
// - "-platform <names>": kept with the plugin names only (platformNamesOnly).
struct QtArguments {
    QList<QByteArray> kept;
    QList<QByteArray> ignored;
};
QtArguments checkQtArguments(const QList<QByteArray> &arguments);

// "name[:options][;name[:options]…]" with the options left out: options choose files a plugin
// reads ("offscreen:configfile=<file>"), the names choose among the installed plugins.
QByteArray platformNamesOnly(const QByteArray &value);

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
