#include "platform/recycleguard.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "base/untrustedtext.h"
#include "platform/recyclebin.h"

namespace kelvoranth::platform {

namespace {

QString cleaned(const QString &path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

// A symbolic link, or a junction (which also stands for a mounted volume's folder on Windows).
bool redirects(const QFileInfo &info)
{
    return info.isSymbolicLink() || info.isJunction();
}

QString prefixOf(const QString &root)
{
    return root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
}

const PinnedRoot *rootOf(const QList<PinnedRoot> &roots, const QString &path)
{
    const PinnedRoot *best = nullptr;
    for (const PinnedRoot &root : roots)
        if (!root.path.isEmpty() && path.startsWith(prefixOf(root.path)) &&
            (!best || root.path.size() > best->path.size()))
            best = &root;
    return best;
}

bool present(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymbolicLink();
}

} // namespace

PinnedRoot pinRoot(const QString &root)
{
    PinnedRoot pin;
    pin.path = cleaned(root);
    const QFileInfo info(pin.path);
    if (!pin.path.isEmpty() && info.isDir()) {
        pin.resolved = info.canonicalFilePath();
        pin.identity = fileIdentity(pin.path);
    }
    return pin;
}

namespace {

bool rootUnchanged(const PinnedRoot &root)
{
    return !root.resolved.isEmpty() && root.identity.valid &&
           QFileInfo(root.path).canonicalFilePath() == root.resolved && fileIdentity(root.path) == root.identity;
}

// The part of the check below an unchanged root.
PathCheck checkBelow(const PinnedRoot &root, const QString &path);

} // namespace

PathCheck checkUnderRoot(const PinnedRoot &root, const QString &rawPath)
{
    const QString path = cleaned(rawPath);
    const QString prefix = prefixOf(root.path);
    if (root.path.isEmpty() || !path.startsWith(prefix) || path.size() == prefix.size())
        return PathCheck::NotUnderRoot;
    if (!rootUnchanged(root))
        return PathCheck::RootChanged;
    return checkBelow(root, path);
}

namespace {

PathCheck checkBelow(const PinnedRoot &root, const QString &path)
{
    const QString prefix = prefixOf(root.path);

    const QStringList parts = path.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = root.path;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        current = prefixOf(current) + parts.at(i);
        const QFileInfo info(current);
        if (redirects(info))
            return PathCheck::Redirected;
        if (!info.isDir())
            return PathCheck::Gone;
        // A mount point: the folder is another volume's root.
        if (fileIdentity(current).volume != root.identity.volume)
            return PathCheck::Redirected;
    }
    const QFileInfo last(path);
    if (!last.exists() && !last.isSymbolicLink())
        return PathCheck::Gone;
    if (!redirects(last) && last.isDir() && fileIdentity(path).volume != root.identity.volume)
        return PathCheck::Redirected;
    return PathCheck::Ok;
}

} // namespace

PinnedFile pinFile(const QString &path)
{
    PinnedFile file;
    file.path = cleaned(path);
    const QFileInfo info(file.path);
    if (info.isFile() && !redirects(info)) {
        file.size = info.size();
        file.identity = fileIdentity(file.path);
    }
    return file;
}

bool isSameFile(const PinnedFile &file)
{
    const QFileInfo info(file.path);
    if (redirects(info) || !info.isFile() || !file.identity.valid)
        return false;
    return info.size() == file.size && fileIdentity(file.path) == file.identity;
}

MoveAs moveAs(bool elevated, bool haveUserToken, UserCanReplace userCanReplace)
{
    if (!elevated || userCanReplace == UserCanReplace::No)
        return MoveAs::Own;
    return haveUserToken ? MoveAs::DesktopUser : MoveAs::Refuse;
}

namespace {

// Whether the desktop user could replace the root or a folder between it and `path`, each
// folder asked once per batch.
UserCanReplace wayReplaceable(const DesktopUser &user, const PinnedRoot &root, const QString &path,
                              QHash<QString, UserCanReplace> *asked)
{
    const auto ask = [&](const QString &folder) {
        auto known = asked->constFind(folder);
        if (known == asked->constEnd())
            known = asked->insert(folder, user.canReplace(folder));
        return known.value();
    };
    UserCanReplace way = ask(root.path);
    const QStringList parts = path.mid(prefixOf(root.path).size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = root.path;
    for (int i = 0; i + 1 < parts.size() && way != UserCanReplace::Yes; ++i) {
        current = prefixOf(current) + parts.at(i);
        const UserCanReplace step = ask(current);
        if (step != UserCanReplace::No)
            way = step;
    }
    return way;
}

QStringList inOrderOf(const QStringList &paths, const QSet<QString> &chosen)
{
    QStringList ordered;
    QSet<QString> seen;
    for (const QString &raw : paths) {
        const QString path = cleaned(raw);
        if (chosen.contains(path) && !seen.contains(path)) {
            seen.insert(path);
            ordered.append(path);
        }
    }
    return ordered;
}

} // namespace

CheckedRecycle recycleChecked(const QList<PinnedRoot> &roots, const QStringList &paths, const QList<PinnedFile> &files)
{
    QHash<QString, const PinnedFile *> pinned;
    for (const PinnedFile &file : files)
        pinned.insert(file.path, &file);

    // Checked right before the item's own move: the root as pinned, the way below it, and a
    // pinned file's identity. A path that fails stays where it is.
    QSet<QString> moved;
    QSet<QString> refused;
    const auto check = [&](const QString &native) {
        const QString path = cleaned(native);
        const PinnedRoot *root = rootOf(roots, path);
        PathCheck check = root ? checkUnderRoot(*root, path) : PathCheck::NotUnderRoot;
        if (check == PathCheck::Ok) {
            const PinnedFile *file = pinned.value(path);
            if (file && !isSameFile(*file))
                check = PathCheck::Replaced;
        }
        // An item may be asked more than once (the Windows half checks what is left again after
        // a refusal); the last answer counts.
        moved.remove(path);
        refused.remove(path);
        if (check == PathCheck::Ok)
            moved.insert(path);
        else if (check != PathCheck::Gone)
            refused.insert(path);
        return check == PathCheck::Ok;
    };

    // Whose rights each move runs with, decided before the moves start.
    const DesktopUser user;
    QHash<QString, UserCanReplace> asked;
    QStringList own;
    QStringList asUser;
    QSet<QString> withoutUser;
    for (const QString &raw : paths) {
        const QString path = cleaned(raw);
        const PinnedRoot *root = rootOf(roots, path);
        if (!root || path.size() <= prefixOf(root->path).size()) {
            refused.insert(path);
            continue;
        }
        const UserCanReplace replaceable =
            user.elevated() ? wayReplaceable(user, *root, path, &asked) : UserCanReplace::No;
        switch (moveAs(user.elevated(), user.hasToken(), replaceable)) {
        case MoveAs::Own:
            own.append(QDir::toNativeSeparators(path));
            break;
        case MoveAs::DesktopUser:
            asUser.append(QDir::toNativeSeparators(path));
            break;
        case MoveAs::Refuse:
            withoutUser.insert(path);
            break;
        }
    }

    RecycleOutcome total;
    for (const QStringList *batch : {&own, &asUser}) {
        if (batch->isEmpty())
            continue;
        RecycleOptions options;
        options.mayMove = check;
        options.asUser = batch == &asUser ? &user : nullptr;
        const RecycleOutcome part = recycleItems(*batch, options);
        total.moved += part.moved;
        total.incomplete = total.incomplete || part.incomplete;
        if (total.code == 0)
            total.code = part.code;
    }

    CheckedRecycle outcome;
    outcome.moved = inOrderOf(paths, moved);
    outcome.refused = inOrderOf(paths, refused);
    const QStringList kept = inOrderOf(paths, withoutUser);
    outcome.result = outcome.moved.isEmpty() && !total.incomplete && total.code == 0
                         ? OpResult{true, QStringLiteral("无文件需要删除")}
                         : recycleResult(total);
    QStringList problems;
    if (!outcome.refused.isEmpty())
        problems.append(refusedText(outcome.refused));
    if (!kept.isEmpty())
        problems.append(withoutUserText(kept));
    if (!problems.isEmpty()) {
        outcome.result.ok = false;
        if (outcome.moved.isEmpty())
            outcome.result.message = problems.join(QLatin1Char('\n'));
        else
            outcome.result.message += QLatin1Char('\n') + problems.join(QLatin1Char('\n'));
    }
    outcome.refused += kept;
    for (const QString &path : paths)
        if (present(path))
            outcome.present.append(cleaned(path));
    return outcome;
}

namespace {

QString listed(const QStringList &paths)
{
    constexpr int kShown = 5;
    QStringList lines;
    for (int i = 0; i < paths.size() && i < kShown; ++i)
        lines.append(QStringLiteral("  - ") + untrustedText(QDir::toNativeSeparators(paths.at(i))));
    if (paths.size() > kShown)
        lines.append(QStringLiteral("  … 及其余 %1 项").arg(paths.size() - kShown));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString refusedText(const QStringList &refused)
{
    return QStringLiteral("%1 项在扫描后路径已变化 (出现链接、联接点或挂载点), 为安全起见未移动:\n%2")
        .arg(refused.size())
        .arg(listed(refused));
}

QString withoutUserText(const QStringList &kept)
{
    return QStringLiteral("%1 项所在的文件夹可被桌面用户更改, 但无法取得该用户的身份 (资源管理器未运行?), "
                          "为安全起见未移动:\n%2")
        .arg(kept.size())
        .arg(listed(kept));
}

} // namespace kelvoranth::platform
