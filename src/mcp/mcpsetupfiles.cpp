// What the JSON and TOML edits share: where the installer may write, the backup copy
// beside the file, the atomic replacement of the file and the texts shown to the user.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "mcp/mcpsetupinternal.h"
#include "platform/desktopuser.h"

namespace kelvoranth::mcpsetup {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("mcpsetup", text);
}

QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
}

bool isUnder(const QString &path, const QString &root, Qt::CaseSensitivity cs)
{
    if (root.isEmpty())
        return false;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix, cs) && path.size() > prefix.size();
}

bool isLink(const QFileInfo &info)
{
    return info.isSymLink() || info.isJunction();
}

} // namespace

QString confinedConfigPath(const QString &path)
{
    const Qt::CaseSensitivity cs = isWindowsHost() ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QString target = cleanAbsolute(path);

    // The folders themselves are the system's to place (a home on another volume behind
    // a link is fine); only what lies below them is the user's to shape.
    QString root;
    for (const QString &folder : {QDir::homePath(), appDataFolder()}) {
        for (const QString &candidate : {cleanAbsolute(folder), QFileInfo(folder).canonicalFilePath()}) {
            if (candidate.size() > root.size() && isUnder(target, candidate, cs))
                root = candidate;
        }
    }
    if (root.isEmpty())
        return QString();

    // Every existing step below the root must be a plain folder or file, or a write
    // could be steered anywhere the elevated program may write.
    QString step = root.endsWith(QLatin1Char('/')) ? root.chopped(1) : root;
    const QStringList parts = target.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        step += QLatin1Char('/') + part;
        const QFileInfo info(step);
        if (isLink(info))
            return QString();
        if (!info.exists())
            break;
    }
    // In the separators the caller used, so the backup named after it reads as
    // "<path>.bak.…" of the path the user was shown.
    return path.contains(QLatin1Char('\\')) ? QDir::toNativeSeparators(target) : target;
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    // Checked when the write happens, not only when the location was chosen: the folders are
    // the user's, and any of the user's programs may swap one for a link in between.
    if (confinedConfigPath(path).isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Without a commit the temporary file is discarded and the old file stays.
    if (file.write(bytes) != bytes.size())
        return false;
    if (confinedConfigPath(path).isEmpty()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

WriteAs configWriteAs(bool elevated, bool haveUserToken)
{
    if (!elevated)
        return WriteAs::Own;
    return haveUserToken ? WriteAs::DesktopUser : WriteAs::Refuse;
}

bool withDesktopUserRights(const std::function<void()> &work)
{
    const platform::DesktopUser user;
    switch (configWriteAs(user.elevated(), user.hasToken())) {
    case WriteAs::Own:
        work();
        return true;
    case WriteAs::DesktopUser:
        return user.runAs(work);
    case WriteAs::Refuse:
        break;
    }
    return false;
}

QString uniqueBackupPath(const QString &path)
{
    const QString base =
        path + QStringLiteral(".bak.") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString candidate = base;
    for (int n = 1;; ++n) {
        const QFileInfo info(candidate);
        // A dangling link is taken too: the copy must never land behind one.
        if (!info.exists() && !info.isSymLink())
            return candidate;
        candidate = base + QLatin1Char('_') + QString::number(n);
    }
}

bool makeBackup(const QString &path, InstallResult &result)
{
    const QString backup = uniqueBackupPath(path);
    if (confinedConfigPath(path).isEmpty() || confinedConfigPath(backup).isEmpty() || !QFile::copy(path, backup)) {
        result.message = backupText(backup);
        return false;
    }
    result.backupPath = backup;
    return true;
}

bool hasContent(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.size() > 0;
}

bool backUpAndRead(const QString &path, InstallResult &result, QByteArray &bytes)
{
    bytes.clear();
    if (!hasContent(path))
        return true;
    if (!makeBackup(path, result))
        return false;
    QFile in(path);
    if (confinedConfigPath(path).isEmpty() || !in.open(QIODevice::ReadOnly)) {
        result.message = readText(result.path);
        return false;
    }
    bytes = in.readAll();
    return true;
}

QString sidecarMissingText(const QString &sidecarPath)
{
    return tr("未找到 MCP sidecar:%1\n(它应与 kelvo-ranth 主程序在同一目录)。"
              "可能是安装包未携带或被杀软删除 —— 请重新安装 KelvoRanth 后再接入。")
        .arg(QDir::toNativeSeparators(sidecarPath));
}

QString folderText(const QString &folder)
{
    return tr("无法创建目录:%1").arg(folder);
}
QString backupText(const QString &backupPath)
{
    return tr("备份失败:%1").arg(backupPath);
}
QString readText(const QString &path)
{
    return tr("无法读取:%1").arg(path);
}
QString writeText(const QString &path)
{
    return tr("无法写入:%1").arg(path);
}
QString desktopUserText(const QString &path)
{
    return tr("无法写入:%1(无法以桌面用户的身份写入,文件未改动)").arg(path);
}

} // namespace kelvoranth::mcpsetup
