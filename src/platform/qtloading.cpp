#include "platform/qtloading.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

#include "platform/systemfolders.h"

namespace kelvoranth::platform {

namespace {

// Options Qt reads with the argument after them as their value.
bool takesFileOrCode(const QByteArray &option)
{
    return option == "-platformpluginpath" || option == "-stylesheet" || option == "-qwindowicon" ||
           option == "-plugin";
}

// Variables that name folders or files for Qt to load from or read ("QGuiApplication Class",
// "QCoreApplication::libraryPaths", "Qt for Windows - Graphics Acceleration"): plugin folders,
// input plugins with their devices or port, the fonts folder the FreeType font database reads,
// the OpenGL library to load.
const char *const kLoadingVariables[] = {
    "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_QPA_GENERIC_PLUGINS", "QT_QPA_FONTDIR", "QT_OPENGL_DLL",
};

bool sameFolder(const QString &a, const QString &b)
{
    return !a.isEmpty() && QDir::cleanPath(a).compare(QDir::cleanPath(b), Qt::CaseInsensitive) == 0;
}

bool inFolder(const QString &path, const QString &folder)
{
    return sameFolder(path, folder) || liesBelow(path, folder);
}

QString canonicalFolder(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QString() : QDir::fromNativeSeparators(canonical);
}

enum class Reading { Kept, Ignored, PlatformNames };

// How Qt would read each argument, in order.
QList<Reading> readingsOf(const QList<QByteArray> &arguments)
{
    QList<Reading> readings;
    for (int i = 0; i < arguments.size(); ++i) {
        const QByteArray &argument = arguments.at(i);
        const QByteArray option = argument.startsWith("--") ? argument.mid(1) : argument;
        const bool hasValue = i + 1 < arguments.size();
        if (takesFileOrCode(option)) {
            readings.append(Reading::Ignored);
            if (hasValue) {
                readings.append(Reading::Ignored);
                ++i;
            }
        } else if (option.startsWith("-stylesheet=") || option.startsWith("-qmljsdebugger")) {
            readings.append(Reading::Ignored);
        } else if (option == "-platform" && hasValue) {
            readings << Reading::Kept << Reading::PlatformNames;
            ++i;
        } else {
            readings.append(Reading::Kept);
        }
    }
    return readings;
}

} // namespace

QByteArray platformNamesOnly(const QByteArray &value)
{
    QList<QByteArray> names;
    for (const QByteArray &entry : value.split(';'))
        names.append(entry.left(entry.indexOf(':') < 0 ? entry.size() : entry.indexOf(':')));
    return names.join(';');
}

QtArguments checkQtArguments(const QList<QByteArray> &arguments)
{
    QtArguments result;
    const QList<Reading> readings = readingsOf(arguments);
    for (int i = 0; i < arguments.size(); ++i) {
        switch (readings.at(i)) {
        case Reading::Kept:
            result.kept.append(arguments.at(i));
            break;
        case Reading::Ignored:
            result.ignored.append(arguments.at(i));
            break;
        case Reading::PlatformNames: {
            const QByteArray names = platformNamesOnly(arguments.at(i));
            result.kept.append(names);
            if (names != arguments.at(i))
                result.ignored.append(arguments.at(i));
            break;
        }
        }
    }
    return result;
}

QStringList qtPluginFolders(const QString &programFolder, const QString &qtLibraryFolder, const QString &qtPluginFolder)
{
    QStringList folders;
    if (!qtPluginFolder.isEmpty() && !programFolder.isEmpty()) {
        const bool inProgram = inFolder(qtPluginFolder, programFolder);
        const QString qtInstallation = QFileInfo(QDir::cleanPath(qtLibraryFolder)).path();
        const bool inQtApart = !qtLibraryFolder.isEmpty() && !sameFolder(qtLibraryFolder, programFolder) &&
                               inFolder(qtPluginFolder, qtInstallation);
        if (inProgram || inQtApart)
            folders.append(QDir::cleanPath(qtPluginFolder));
    }
    if (!programFolder.isEmpty() && !folders.contains(QDir::cleanPath(programFolder)))
        folders.append(QDir::cleanPath(programFolder));
    return folders;
}

void restrictQtLoading(int &argc, char **argv)
{
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    const QList<Reading> readings = readingsOf(arguments);
    QList<QByteArray> ignored;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QByteArray &argument = arguments.at(i - 1);
        switch (readings.at(i - 1)) {
        case Reading::Ignored:
            ignored.append(argument);
            continue;
        case Reading::PlatformNames: {
            // Never longer than the value it comes from, so it is written over it.
            const QByteArray names = platformNamesOnly(argument);
            if (names != argument) {
                ignored.append(argument);
                qstrcpy(argv[i], names.constData());
            }
            break;
        }
        case Reading::Kept:
            break;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    if (!ignored.isEmpty())
        qWarning().noquote() << QStringLiteral("[QtLoading] 已忽略命令行中让 Qt 加载或读取文件的参数:")
                             << QString::fromLocal8Bit(ignored.join(' '));

    for (const char *name : kLoadingVariables) {
        if (qEnvironmentVariableIsSet(name)) {
            qWarning().noquote() << QStringLiteral("[QtLoading] 已忽略环境变量") << QLatin1String(name);
            qunsetenv(name);
        }
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray platformNames = platformNamesOnly(platform);
    if (platformNames != platform) {
        qWarning().noquote() << QStringLiteral("[QtLoading] 已忽略 QT_QPA_PLATFORM 中的插件选项");
        qputenv("QT_QPA_PLATFORM", platformNames);
    }

    const QString qtPlugins = canonicalFolder(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    const QStringList folders = qtPluginFolders(runningProgramFolder(), qtCoreLibraryFolder(), qtPlugins);
    if (!qtPlugins.isEmpty() && !folders.contains(qtPlugins))
        qWarning().noquote() << QStringLiteral("[QtLoading] Qt 的插件文件夹不在程序或 Qt 的安装位置中, 不从中加载:")
                             << qtPlugins;
    QCoreApplication::setLibraryPaths(folders);
}

} // namespace kelvoranth::platform
