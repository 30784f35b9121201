// The Windows half of UninstallService: the three Uninstall keys and the uninstaller start.
#include <windows.h>

#include <QDir>
#include <QFileInfo>

#include "base/untrustedtext.h"
#include "inventory/uninstallservice.h"
#include "platform/adminfolder.h"
#include "platform/commandlineprogram.h"
#include "platform/pathwalk.h"
#include "platform/processlaunch.h"
#include "platform/regkey.h"
#include "platform/systemfolders.h"
#include "platform/unelevatedroute.h"

namespace kelvoranth {

namespace {

using platform::RegKey;

// ERROR_ELEVATION_REQUIRED ("System Error Codes (500-999)"), which not every SDK's headers name.
constexpr quint32 kElevationRequired = 740;

const QString kUninstallPath = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString kUninstallPathWow64 =
    QStringLiteral("Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall");

// Values are read leniently, as other programs write them: text from text values and
// numbers; numbers from numeric values and numeric text; anything else is empty or 0.
QString textValue(const RegKey &key, const QString &name)
{
    DWORD type = REG_NONE;
    QByteArray data;
    if (key.readRaw(name, &type, &data) != ERROR_SUCCESS)
        return QString();
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return RegKey::fromWideBytes(data);
    case REG_DWORD: {
        DWORD number = 0;
        return key.readDword(name, &number) == ERROR_SUCCESS ? QString::number(number) : QString();
    }
    case REG_QWORD: {
        quint64 number = 0;
        return key.readQword(name, &number) == ERROR_SUCCESS ? QString::number(number) : QString();
    }
    default:
        break;
    }
    return QString();
}

qint64 numberValue(const RegKey &key, const QString &name)
{
    DWORD type = REG_NONE;
    if (key.valueType(name, &type) != ERROR_SUCCESS)
        return 0;
    if (type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN || type == REG_QWORD) {
        quint64 number = 0;
        return key.readQword(name, &number) == ERROR_SUCCESS ? static_cast<qint64>(number) : 0;
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        QString text;
        key.readString(name, &text);
        bool ok = false;
        const qint64 number = text.trimmed().toLongLong(&ok);
        return ok ? number : 0;
    }
    return 0;
}

void readUninstallRoot(UninstallSource source, HKEY hive, const QString &path, QList<UninstallEntry> *entries)
{
    RegKey root;
    // The 64-bit view names the roots exactly as written, also from a 32-bit build.
    const RegKey::View view = hive == HKEY_LOCAL_MACHINE ? RegKey::View::Registry64 : RegKey::View::Default;
    if (root.open(hive, path, KEY_READ, view) != ERROR_SUCCESS)
        return;
    QStringList subKeys;
    if (root.subKeyNames(&subKeys) != ERROR_SUCCESS)
        return;
    static const QStringList kUpdateReleaseTypes = {QStringLiteral("Hotfix"), QStringLiteral("Security Update"),
                                                    QStringLiteral("Update Rollup")};
    for (const QString &subKey : subKeys) {
        RegKey key;
        if (key.open(root, subKey, KEY_QUERY_VALUE, view) != ERROR_SUCCESS)
            continue;
        const QString displayName = textValue(key, QStringLiteral("DisplayName")).trimmed();
        const qint64 systemComponent = numberValue(key, QStringLiteral("SystemComponent"));
        const QString parentKeyName = textValue(key, QStringLiteral("ParentKeyName"));
        const QString releaseType = textValue(key, QStringLiteral("ReleaseType"));
        // Not user-facing programs: nameless entries, system components, parts of another
        // product, and updates.
        if (displayName.isEmpty() || systemComponent != 0 || !parentKeyName.isEmpty() ||
            kUpdateReleaseTypes.contains(releaseType))
            continue;
        UninstallEntry entry;
        entry.source = source;
        entry.keyName = subKey;
        entry.displayName = displayName;
        entry.displayVersion = textValue(key, QStringLiteral("DisplayVersion"));
        entry.publisher = textValue(key, QStringLiteral("Publisher"));
        entry.installLocation = textValue(key, QStringLiteral("InstallLocation"));
        entry.uninstallString = textValue(key, QStringLiteral("UninstallString"));
        entry.estimatedSizeKB = numberValue(key, QStringLiteral("EstimatedSize"));
        entries->append(entry);
    }
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The file `name` in `folder`, matched without case as Windows matches names; empty when
// it is not there.
QString fileIn(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return QString();
    const QString exact = folder + QLatin1Char('/') + name;
    if (QFileInfo(exact).isFile())
        return exact;
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &file : files)
        if (file.compare(name, Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + file;
    return QString();
}

// A command line whose program is a bare name ("MsiExec.exe /X{…}") would make Windows
// search the program's own folder, the current folder and PATH first. The uninstallers of
// the system are taken from the system folders only, and the line names them by their full
// path. False when a bare name is not a system program.
bool pinSystemProgram(QString *commandLine)
{
    const QString &line = *commandLine;
    int start = 0;
    while (start < line.size() && isBlank(line.at(start)))
        ++start;
    QString program;
    int restStart = 0;
    if (start < line.size() && line.at(start) == QLatin1Char('"')) {
        const int close = line.indexOf(QLatin1Char('"'), start + 1);
        program = line.mid(start + 1, close < 0 ? -1 : close - start - 1);
        restStart = close < 0 ? static_cast<int>(line.size()) : close + 1;
    } else {
        int end = start;
        while (end < line.size() && !isBlank(line.at(end)))
            ++end;
        program = line.mid(start, end - start);
        restStart = end;
    }
    const bool bare = !program.isEmpty() && !program.contains(QLatin1Char('\\')) &&
                      !program.contains(QLatin1Char('/')) && !program.contains(QLatin1Char(':'));
    if (!bare) {
        *commandLine = line.mid(start);
        return true;
    }
    QStringList names{program};
    if (!program.contains(QLatin1Char('.')))
        names.append(program + QStringLiteral(".exe"));
    for (const QString &folder : {platform::systemFolder(), platform::windowsFolder()}) {
        for (const QString &name : names) {
            const QString found = fileIn(folder, name);
            if (!found.isEmpty()) {
                *commandLine =
                    QLatin1Char('"') + QDir::toNativeSeparators(found) + QLatin1Char('"') + line.mid(restStart);
                return true;
            }
        }
    }
    return false;
}

} // namespace

QList<UninstallEntry> UninstallService::enumPlatform(QString *error) const
{
    QList<UninstallEntry> entries;
    readUninstallRoot(UninstallSource::LocalMachine, HKEY_LOCAL_MACHINE, kUninstallPath, &entries);
    readUninstallRoot(UninstallSource::LocalMachineWow64, HKEY_LOCAL_MACHINE, kUninstallPathWow64, &entries);
    readUninstallRoot(UninstallSource::CurrentUser, HKEY_CURRENT_USER, kUninstallPath, &entries);
    if (error)
        error->clear();
    return entries;
}

UninstallLaunch UninstallService::launchPlan(const UninstallEntry &entry) const
{
    const bool userEntry = entry.source == UninstallSource::CurrentUser;
    // Entries name folders through variables ("%windir%\…", "%ProgramFiles%\…"), which must be
    // filled in before the line can start anything. The user's own entries take the user's
    // environment; machine entries start with our rights, so they take the machine's own
    // values and nothing the user's environment holds may redirect them.
    QString commandLine = userEntry ? platform::expandEnvironmentReferences(entry.uninstallString)
                                    : platform::expandMachineReferences(entry.uninstallString);
    if (!pinSystemProgram(&commandLine)) {
        UninstallLaunch refused;
        refused.program = platform::commandLineProgram(commandLine);
        refused.refusal = QStringLiteral("启动卸载程序失败: 系统文件夹中没有程序 %1 (错误码 %2)")
                              .arg(untrustedText(refused.program))
                              .arg(ERROR_FILE_NOT_FOUND);
        return refused;
    }
    return planUninstallLaunch(
        platform::commandLineStart(commandLine), !userEntry,
        [](const QString &folder) { return platform::folderWriter(folder); },
        [](const QString &program) { return platform::firstChangeableForProgram(program); });
}

OpResult UninstallService::executeUninstallPlatform(const UninstallEntry &entry, const QString &shownProgram,
                                                    bool shownAsDesktopUser)
{
    OpResult result;
    // Planned again at the moment of the start: a file planted since the question counts.
    const UninstallLaunch launch = launchPlan(entry);
    if (!launch.refusal.isEmpty()) {
        qWarning("[UninstallService] uninstaller of \"%s\" refused", qUtf8Printable(entry.displayName));
        result.message = launch.refusal;
        return result;
    }
    if (!shownProgram.isEmpty() && launch.program.compare(shownProgram, Qt::CaseInsensitive) != 0) {
        result.message = QStringLiteral("卸载程序已变化: 确认时是 %1, 现在是 %2, 未启动")
                             .arg(untrustedText(shownProgram), untrustedText(launch.program));
        return result;
    }
    // Never with more rights than the question said: a folder that was open when the user was
    // asked still starts the program as the desktop user.
    const bool asDesktopUser =
        entry.source == UninstallSource::CurrentUser || launch.asDesktopUser() || shownAsDesktopUser;
    quint32 error = ERROR_FILE_NOT_FOUND;
    const bool started = asDesktopUser ? platform::startCommandLineUnelevated(launch.commandLine, &error)
                                       : platform::startCommandLine(launch.commandLine, &error);
    if (!started) {
        qWarning("[UninstallService] uninstaller of \"%s\" not started (error %u)", qUtf8Printable(entry.displayName),
                 error);
        // Such an uninstaller runs only with the user's token, which an elevation with another
        // account's password cannot reach (see platform/unelevatedroute.h).
        const QString tooLong = asDesktopUser && error == platform::kTokenCommandLineTooLong
                                    ? platform::tokenCommandLineProblem(launch.commandLine)
                                    : QString();
        if (!tooLong.isEmpty())
            result.message = QStringLiteral("启动卸载程序失败: ") + tooLong;
        // "Elevation and process creation APIs" (Microsoft): process creation fails so for a
        // program whose manifest requires the administrator's rights or that the system takes
        // for an installer; only ShellExecute shows the system's question. ShellExecute here
        // would run in this elevated program and start it with our token, without a question,
        // and no documented call has the desktop user's shell run it for us. So the user is
        // told why, and where Windows itself asks.
        else if (asDesktopUser && error == kElevationRequired)
            result.message = elevationRequiredText(launch.program, entry.source == UninstallSource::CurrentUser,
                                                   launch.changeableStep, launch.changedBy);
        else if (asDesktopUser && platform::desktopTokenRefused())
            result.message = platform::desktopTokenRefusedText() + QStringLiteral("卸载程序未启动");
        else
            result.message = QStringLiteral("启动卸载程序失败: 无法启动 %1 (错误码 %2)")
                                 .arg(untrustedText(launch.program))
                                 .arg(error);
        return result;
    }
    qInfo("[UninstallService] uninstaller of \"%s\" started", qUtf8Printable(entry.displayName));
    result.ok = true;
    result.message =
        QStringLiteral("已启动「%1」的卸载程序,请按其向导完成卸载。完成后点「刷新」更新列表。").arg(entry.displayName);
    return result;
}

} // namespace kelvoranth
