// The Windows halves of StartupService: registry Run entries with their StartupApproved
// state, the task folder, and the approved shell extensions.
#include <windows.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QXmlStreamReader>

#include "inventory/startupservice.h"
#include "platform/regkey.h"
#include "platform/systemfolders.h"

namespace kelvoranth {

namespace {

const QString kRunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
// The machine-wide Run entries of 32-bit programs: Windows starts them too. Named through
// WOW6432Node in the native view, as the uninstall listing names the 32-bit Uninstall key, so
// that one path reaches them from any build.
const QString kRunKey32 = QStringLiteral("Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kApprovedKey =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");
// Their on/off state lives beside the native entries' state, under its own name.
const QString kApprovedKey32 =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32");
const QString kShellExtensionsKey =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved");

HKEY rootOf(StartupSource hive)
{
    return hive == StartupSource::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

const QString &runKeyOf(StartupSource hive)
{
    return hive == StartupSource::LocalMachine32 ? kRunKey32 : kRunKey;
}

const QString &approvedKeyOf(StartupSource hive)
{
    return hive == StartupSource::LocalMachine32 ? kApprovedKey32 : kApprovedKey;
}

// Only bit 0 of the first byte counts: set means switched off.
bool approvedStateEnabled(const QByteArray &value)
{
    return value.isEmpty() || !(static_cast<uint8_t>(value.at(0)) & 1);
}

void readRunKey(StartupSource hive, QList<StartupItem> *items)
{
    platform::RegKey run;
    if (run.open(rootOf(hive), runKeyOf(hive), KEY_READ, platform::RegKey::View::Registry64) != ERROR_SUCCESS)
        return;
    platform::RegKey approved;
    approved.open(rootOf(hive), approvedKeyOf(hive), KEY_READ, platform::RegKey::View::Registry64);
    // The key's own values only: entries below a sub-key are not Run entries.
    QStringList names;
    if (run.valueNames(&names) != ERROR_SUCCESS)
        return;
    for (const QString &name : names) {
        QString command;
        DWORD type = REG_NONE;
        if (run.readString(name, &command, &type) != ERROR_SUCCESS || command.isEmpty())
            continue;
        QByteArray state;
        if (approved.isOpen())
            approved.readBinary(name, &state);
        StartupItem item;
        item.source = hive;
        item.category = StartupCategory::RunKey;
        item.name = name;
        item.command = command;
        item.exePath = StartupService::executableOf(command, type == REG_EXPAND_SZ);
        item.enabled = approvedStateEnabled(state);
        items->append(item);
    }
}

} // namespace

QList<StartupItem> StartupService::enumPlatform(QString *error) const
{
    QList<StartupItem> items;
    readRunKey(StartupSource::LocalMachine, &items);
    readRunKey(StartupSource::LocalMachine32, &items);
    readRunKey(StartupSource::CurrentUser, &items);
    if (error && !error->isEmpty())
        error->clear();
    return items;
}

std::optional<bool> StartupService::isEnabledPlatform(StartupSource hive, const QString &name) const
{
    platform::RegKey run;
    if (run.open(rootOf(hive), runKeyOf(hive), KEY_READ, platform::RegKey::View::Registry64) != ERROR_SUCCESS)
        return std::nullopt;
    // An empty command is no entry, as the listing has it.
    QString command;
    if (run.readString(name, &command) != ERROR_SUCCESS || command.isEmpty())
        return std::nullopt;
    platform::RegKey approved;
    QByteArray state;
    if (approved.open(rootOf(hive), approvedKeyOf(hive), KEY_READ, platform::RegKey::View::Registry64) == ERROR_SUCCESS)
        approved.readBinary(name, &state);
    return approvedStateEnabled(state);
}

SetEnabledResult StartupService::setEnabledPlatform(StartupSource hive, const QString &name, bool enabled)
{
    // The state Windows' own startup manager reads: REG_BINARY, 12 bytes.
    QByteArray value(12, '\0');
    value[0] = enabled ? '\x02' : '\x03';
    if (!enabled) {
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        const quint64 fileTime =
            static_cast<quint64>(ms / 1000 + 11644473600LL) * 10000000ULL + static_cast<quint64>(ms % 1000) * 10000ULL;
        for (int i = 0; i < 8; ++i)
            value[4 + i] = static_cast<char>((fileTime >> (8 * i)) & 0xff);
    }
    const QString failureHint =
        hive != StartupSource::CurrentUser
            ? QStringLiteral(" — 写 HKLM\\StartupApproved 需要管理员权限,请以管理员身份运行 KelvoRanth 后重试。")
            : QStringLiteral(" — 注册表写入失败 (可能被组策略/EDR 拦截)。");
    platform::RegKey approved;
    LONG status =
        approved.create(rootOf(hive), approvedKeyOf(hive), KEY_READ | KEY_WRITE, platform::RegKey::View::Registry64);
    if (status == ERROR_SUCCESS)
        status = approved.writeBinary(name, value);
    if (status != ERROR_SUCCESS)
        return {false, QStringLiteral("写注册表失败 (status=%1)%2").arg(QString::number(status), failureHint)};

    QByteArray readBack;
    approved.readBinary(name, &readBack);
    const bool effective = readBack.isEmpty() ? enabled : approvedStateEnabled(readBack) == enabled;
    if (!effective)
        return {false,
                QStringLiteral("写入未生效 — 注册表保护或权限不足导致状态未变。 请尝试以管理员身份运行 KelvoRanth。")};
    return {true, (enabled ? QStringLiteral("已启用启动项「%1」") : QStringLiteral("已禁用启动项「%1」")).arg(name)};
}

QList<StartupItem> StartupService::enumScheduledTasksPlatform(QString *error) const
{
    QList<StartupItem> items;
    // The system folder as the system names it: SystemRoot comes from the environment, which
    // the unelevated parent of this program chose.
    const QString system = platform::systemFolder();
    if (system.isEmpty()) {
        if (error)
            *error = QStringLiteral("找不到任务目录: %1").arg(QStringLiteral("System32\\Tasks"));
        return items;
    }
    const QString folder = system + QStringLiteral("/Tasks");
    if (!QDir(folder).exists()) {
        if (error)
            *error = QStringLiteral("找不到任务目录: %1").arg(QDir::toNativeSeparators(folder));
        return items;
    }
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QXmlStreamReader xml(&file);
        bool inSettings = false;
        bool inExec = false;
        bool triggered = false;
        bool enabled = true;
        QString command;
        QString arguments;
        while (!xml.atEnd() && !xml.hasError()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                const QStringView name = xml.name();
                if (name == QLatin1String("LogonTrigger") || name == QLatin1String("BootTrigger"))
                    triggered = true;
                else if (name == QLatin1String("Settings"))
                    inSettings = true;
                else if (name == QLatin1String("Exec"))
                    inExec = true;
                else if (inExec && name == QLatin1String("Command"))
                    command = xml.readElementText().trimmed();
                else if (inExec && name == QLatin1String("Arguments"))
                    arguments = xml.readElementText().trimmed();
                else if (inSettings && name == QLatin1String("Enabled"))
                    enabled = xml.readElementText().trimmed().compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
            } else if (token == QXmlStreamReader::EndElement) {
                if (xml.name() == QLatin1String("Settings"))
                    inSettings = false;
                else if (xml.name() == QLatin1String("Exec"))
                    inExec = false;
            }
        }
        file.close();
        if (!triggered)
            continue;
        StartupItem item;
        item.source = StartupSource::CurrentUser;
        item.category = StartupCategory::ScheduledTask;
        item.name = QLatin1Char('\\') + QDir::toNativeSeparators(QDir(folder).relativeFilePath(path));
        item.command = arguments.isEmpty() ? command : command + QLatin1Char(' ') + arguments;
        item.exePath = command;
        item.enabled = enabled;
        items.append(item);
    }
    if (error && !error->isEmpty())
        error->clear();
    return items;
}

QList<StartupItem> StartupService::enumShellExtensionsPlatform(QString *error) const
{
    QList<StartupItem> items;
    platform::RegKey approved;
    if (approved.open(HKEY_LOCAL_MACHINE, kShellExtensionsKey, KEY_READ, platform::RegKey::View::Registry64) ==
        ERROR_SUCCESS) {
        QStringList clsids;
        approved.valueNames(&clsids);
        for (const QString &clsid : clsids) {
            QString description;
            approved.readString(clsid, &description);
            QString dll;
            platform::RegKey server;
            if (server.open(HKEY_CLASSES_ROOT, QStringLiteral("CLSID\\%1\\InprocServer32").arg(clsid), KEY_READ) ==
                ERROR_SUCCESS)
                server.readString(QString(), &dll);
            StartupItem item;
            item.source = StartupSource::CurrentUser;
            item.category = StartupCategory::ShellExtension;
            item.name = description.isEmpty() ? clsid : description;
            item.command = dll.isEmpty() ? clsid : QDir::toNativeSeparators(dll);
            item.exePath = QDir::fromNativeSeparators(dll);
            item.enabled = true;
            items.append(item);
        }
    }
    if (error && !error->isEmpty())
        error->clear();
    return items;
}

} // namespace kelvoranth
