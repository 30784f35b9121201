#include "platform/qtloading.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcessEnvironment>
#include <QResource>
#include <QtEndian>

#include <utility>

#include "platform/systemfolders.h"

namespace kelvoranth::platform {

namespace {

// Qt's own options that stay: they choose among the installed plugins (platform, theme and style
// names) or the look and the input grabs of the windows. Every other option Qt or its platform
// plugins read goes: those that name files or folders to load or read (-platformpluginpath,
// -stylesheet, -qwindowicon, -plugin, -qmljsdebugger), the library -testability makes Qt load by
// bare name, and the rest (titles, geometry, X display and session), which nothing here needs.
bool isKeptOption(const QByteArray &option)
{
    return option == "-reverse" || option == "-widgetcount" || option == "-nograb" || option == "-dograb" ||
           option.startsWith("-style=");
}

enum class Value { None, Kept, NamesOnly, Ignored };

// What Qt does with the argument after `option`.
Value valueOf(const QByteArray &option)
{
    if (option == "-platform" || option == "-platformtheme")
        return Value::NamesOnly;
    if (option == "-style")
        return Value::Kept;
    static const char *const takingValue[] = {
        "-platformpluginpath",
        "-stylesheet",
        "-qwindowicon",
        "-icon",
        "-plugin",
        "-qwindowgeometry",
        "-geometry",
        "-qwindowtitle",
        "-title",
        "-session",
        "-display",
        "-name",
        "-visual",
        "-qmljsdebugger",
    };
    for (const char *name : takingValue) {
        if (option == name)
            return Value::Ignored;
    }
    return Value::None;
}

// This program's own options: the main program's modes (EntryMode) and the desktop's
// (DesktopOptions). Their values need no rule of their own: Qt leaves an argument that does not
// begin with '-' alone, and reads one that does as an option whatever comes before it.
bool isOwnOption(const QByteArray &argument)
{
    static const char *const own[] = {"--mcp-stdio", "--mcp-http", "--minimized", "--shot", "--shot-size", "--panel"};
    for (const char *name : own) {
        if (argument == name)
            return true;
    }
    return false;
}

// Families of variables Qt and its modules read (QT_, QSG_ and QV4_ for Qt Quick and its engine,
// QML for the QML engine and tools), and on Linux those of the GTK and GIO libraries the gtk3
// platform theme brings in: GTK_MODULES, GTK3_MODULES, GTK_PATH, GTK_EXE_PREFIX, GTK_IM_MODULE_FILE,
// GDK_PIXBUF_MODULE_FILE, GIO_MODULE_DIR and GIO_EXTRA_MODULES name libraries for them to load,
// GSETTINGS_BACKEND a module. Nothing of these families is needed here beyond the kept ones.
bool inDroppedFamily(const QByteArray &name)
{
    static const char *const families[] = {
        "QT_",  "QSG_",  "QV4_",  "QML",
#ifndef Q_OS_WIN
        "GTK_", "GTK2_", "GTK3_", "GDK_", "GIO_", "GSETTINGS_",
#endif
    };
    for (const char *family : families) {
        if (name.size() >= qsizetype(qstrlen(family)) && qstrnicmp(name.constData(), family, qstrlen(family)) == 0)
            return true;
    }
    static const char *const single[] = {
        // The configuration file and the folders of modules and engines of the TLS library Qt's
        // TLS plugin loads: a configuration may name libraries for it to load.
        "OPENSSL_CONF",
        "OPENSSL_MODULES",
        "OPENSSL_ENGINES",
#ifndef Q_OS_WIN
        // Files and folders the font configuration library reads in place of the system's and
        // the user's own configuration, which name font folders and the cache folder it writes
        // to; and the folder the C library loads character set converters from.
        "FONTCONFIG_FILE",
        "FONTCONFIG_PATH",
        "FONTCONFIG_SYSROOT",
        "GCONV_PATH",
#endif
    };
    for (const char *variable : single) {
        if (qstricmp(name.constData(), variable) == 0)
            return true;
    }
    return false;
}

// Variables of those families that only choose among what is installed, how the windows look or
// where the log goes.
bool isKeptVariable(const QByteArray &name)
{
    static const char *const kept[] = {
        // Plugin names (options taken out, see platformNamesOnly); the input method serves typing
        // Chinese on Linux and is looked up among the installed input context plugins.
        "QT_QPA_PLATFORM",
        "QT_QPA_PLATFORMTHEME",
        "QT_STYLE_OVERRIDE",
        "QT_IM_MODULE",
        // Screen readers.
        "QT_ACCESSIBILITY",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
        // Scaling.
        "QT_SCALE_FACTOR",
        "QT_SCREEN_SCALE_FACTORS",
        "QT_ENABLE_HIGHDPI_SCALING",
        "QT_SCALE_FACTOR_ROUNDING_POLICY",
        "QT_AUTO_SCREEN_SCALE_FACTOR",
        "QT_DEVICE_PIXEL_RATIO",
        "QT_FONT_DPI",
        "QT_USE_PHYSICAL_DPI",
        "QT_DPI_ADJUSTMENT_POLICY",
        // What is logged and where to.
        "QT_LOGGING_RULES",
        "QT_FORCE_STDERR_LOGGING",
        "QT_ASSUME_STDERR_HAS_CONSOLE",
        "QT_DEBUG_PLUGINS",
    };
    for (const char *variable : kept) {
        if (qstricmp(name.constData(), variable) == 0)
            return true;
    }
    return false;
}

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
        if (!argument.startsWith('-') || isOwnOption(argument)) {
            readings.append(Reading::Kept);
            continue;
        }
        const QByteArray option = argument.startsWith("--") ? argument.mid(1) : argument;
        const Value value = valueOf(option);
        const bool hasValue = i + 1 < arguments.size();
        switch (value) {
        case Value::Kept:
        case Value::NamesOnly:
            readings.append(Reading::Kept);
            if (hasValue) {
                readings.append(value == Value::NamesOnly ? Reading::PlatformNames : Reading::Kept);
                ++i;
            }
            break;
        case Value::Ignored:
            readings.append(Reading::Ignored);
            if (hasValue) {
                readings.append(Reading::Ignored);
                ++i;
            }
            break;
        case Value::None:
            readings.append(isKeptOption(option) ? Reading::Kept : Reading::Ignored);
            break;
        }
    }
    return readings;
}

// Qt's name for each of its paths in a qt.conf ("Using qt.conf").
const QPair<QLibraryInfo::LibraryPath, const char *> kQtConfKeys[] = {
    {QLibraryInfo::PrefixPath, "Prefix"},
    {QLibraryInfo::DocumentationPath, "Documentation"},
    {QLibraryInfo::HeadersPath, "Headers"},
    {QLibraryInfo::LibrariesPath, "Libraries"},
    {QLibraryInfo::LibraryExecutablesPath, "LibraryExecutables"},
    {QLibraryInfo::BinariesPath, "Binaries"},
    {QLibraryInfo::QmlImportsPath, "QmlImports"},
    {QLibraryInfo::ArchDataPath, "ArchData"},
    {QLibraryInfo::DataPath, "Data"},
    {QLibraryInfo::TranslationsPath, "Translations"},
    {QLibraryInfo::ExamplesPath, "Examples"},
    {QLibraryInfo::TestsPath, "Tests"},
    {QLibraryInfo::SettingsPath, "Settings"},
};

// The hash Qt's resource tree orders and finds names by.
quint32 resourceNameHash(QStringView name)
{
    quint32 hash = 0;
    for (const QChar c : name) {
        hash = (hash << 4) + c.unicode();
        hash ^= (hash & 0xf0000000) >> 23;
        hash &= 0x0fffffff;
    }
    return hash;
}

void appendBigEndian32(QByteArray &bytes, quint32 value)
{
    char raw[4];
    qToBigEndian(value, raw);
    bytes.append(raw, 4);
}

void appendBigEndian16(QByteArray &bytes, quint16 value)
{
    char raw[2];
    qToBigEndian(value, raw);
    bytes.append(raw, 2);
}

// A resource file in the form QResource::registerResource takes (its first version): one file,
// ":/qt/etc/qt.conf", holding `text`. Built here because what it says is only known at run time:
// where Qt is installed on this machine.
QByteArray qtConfResource(const QByteArray &text)
{
    const QString names[] = {QStringLiteral("qt"), QStringLiteral("etc"), QStringLiteral("qt.conf")};
    QByteArray nameTable;
    quint32 nameOffsets[3] = {};
    for (int i = 0; i < 3; ++i) {
        nameOffsets[i] = quint32(nameTable.size());
        appendBigEndian16(nameTable, quint16(names[i].size()));
        appendBigEndian32(nameTable, resourceNameHash(names[i]));
        for (const QChar c : names[i])
            appendBigEndian16(nameTable, c.unicode());
    }
    QByteArray data;
    appendBigEndian32(data, quint32(text.size()));
    data += text;
    // Nodes in order: the root and the two folders, each with one child (the next node), then the
    // file, in no particular language or territory, uncompressed, at the start of the data.
    enum : quint16 { File = 0, Folder = 2 };
    QByteArray tree;
    const quint32 folderNames[] = {0, nameOffsets[0], nameOffsets[1]};
    for (quint32 node = 0; node < 3; ++node) {
        appendBigEndian32(tree, folderNames[node]);
        appendBigEndian16(tree, Folder);
        appendBigEndian32(tree, 1);
        appendBigEndian32(tree, node + 1);
    }
    appendBigEndian32(tree, nameOffsets[2]);
    appendBigEndian16(tree, File);
    appendBigEndian16(tree, quint16(QLocale::AnyTerritory));
    appendBigEndian16(tree, quint16(QLocale::C));
    appendBigEndian32(tree, 0);

    const quint32 header = 20;
    QByteArray resource("qres");
    appendBigEndian32(resource, 1);
    appendBigEndian32(resource, header);
    appendBigEndian32(resource, header + quint32(tree.size()));
    appendBigEndian32(resource, header + quint32(tree.size() + data.size()));
    return resource + tree + data + nameTable;
}

// A qt.conf value in quotes, so that a comma in a folder's name does not make it a list.
QByteArray quotedValue(const QString &path)
{
    QByteArray value = path.toUtf8();
    value.replace('\\', "\\\\");
    value.replace('"', "\\\"");
    return '"' + value + '"';
}

// The resource ":/qt/etc/qt.conf" for the rest of the process. Qt keeps what it registers in a
// list it never frees: taken off again at exit, after everything that reads it. Qt's list is made
// by the registration inside the constructor, so it is done before this object and ends after it.
class PinnedQtConf
{
public:
    explicit PinnedQtConf(QByteArray resource)
        : m_resource(std::move(resource)),
          m_registered(QResource::registerResource(reinterpret_cast<const uchar *>(m_resource.constData())))
    {}
    ~PinnedQtConf()
    {
        if (m_registered)
            QResource::unregisterResource(reinterpret_cast<const uchar *>(m_resource.constData()));
    }
    PinnedQtConf(const PinnedQtConf &) = delete;
    PinnedQtConf &operator=(const PinnedQtConf &) = delete;
    bool registered() const { return m_registered; }

private:
    const QByteArray m_resource;
    const bool m_registered;
};

} // namespace

QByteArray platformNamesOnly(const QByteArray &value)
{
    QList<QByteArray> names;
    for (const QByteArray &entry : value.split(';'))
        names.append(entry.left(entry.indexOf(':') < 0 ? entry.size() : entry.indexOf(':')));
    return names.join(';');
}

bool isDroppedVariable(const QByteArray &name)
{
    return inDroppedFamily(name) && !isKeptVariable(name);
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

QByteArray pinnedQtConf(const QList<QPair<QByteArray, QString>> &paths, const QString &pluginFolder)
{
    QByteArray text("[Paths]\n");
    for (const auto &[key, path] : paths) {
        if (!path.isEmpty())
            text += key + '=' + quotedValue(path) + '\n';
    }
    text += "Plugins=" + quotedValue(pluginFolder) + '\n';
    return text;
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
    // Qt reads its logging variables at the first message (the pattern, the rules file, whether a
    // warning ends the program): everything left out is gone before anything is said, and what
    // was left out is said at the end.
    QStringList said;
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
        said.append(QStringLiteral("[QtLoading] 已忽略命令行中不在许可列表内的 Qt 参数: ") +
                    QString::fromLocal8Bit(ignored.join(' ')));

    const QStringList names = QProcessEnvironment::systemEnvironment().keys();
    for (const QString &name : names) {
        const QByteArray local = name.toLocal8Bit();
        if (isDroppedVariable(local)) {
            qunsetenv(local.constData());
            said.append(QStringLiteral("[QtLoading] 已忽略环境变量 ") + name);
        }
    }
    for (const char *variable : {"QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME"}) {
        const QByteArray value = qgetenv(variable);
        const QByteArray valueNames = platformNamesOnly(value);
        if (valueNames != value) {
            qputenv(variable, valueNames);
            said.append(QStringLiteral("[QtLoading] 已忽略 %1 中的插件选项").arg(QLatin1String(variable)));
        }
    }

    const QString qtPlugins = canonicalFolder(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    const QStringList folders = qtPluginFolders(runningProgramFolder(), qtCoreLibraryFolder(), qtPlugins);
    if (!qtPlugins.isEmpty() && !folders.contains(qtPlugins))
        said.append(QStringLiteral("[QtLoading] Qt 的插件文件夹不在程序或 Qt 的安装位置中, 不从中加载: ") + qtPlugins);
    QCoreApplication::setLibraryPaths(folders);

    // Once the application object exists, Qt looks for a qt.conf beside the program and takes its
    // paths (plugins included) over the ones it has now, unless the resource ":/qt/etc/qt.conf"
    // exists, which it reads first ("Using qt.conf"). That resource holds the paths Qt has now.
    // Made once: later calls (the tests make several in one process) add nothing.
    if (!folders.isEmpty()) {
        QList<QPair<QByteArray, QString>> paths;
        for (const auto &[path, key] : kQtConfKeys)
            paths.append({QByteArray(key), QLibraryInfo::path(path)});
        static const PinnedQtConf pinned(qtConfResource(pinnedQtConf(paths, folders.first())));
        if (!pinned.registered())
            said.append(QStringLiteral("[QtLoading] 无法固定 Qt 的路径配置"));
    }

    for (const QString &line : std::as_const(said))
        qWarning().noquote() << line;
}

} // namespace kelvoranth::platform
