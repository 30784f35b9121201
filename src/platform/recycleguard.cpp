#include "platform/recycleguard.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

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

CheckedRecycle recycleChecked(const QList<PinnedRoot> &roots, const QStringList &paths, const QList<PinnedFile> &files)
{
    QHash<QString, const PinnedFile *> pinned;
    for (const PinnedFile &file : files)
        pinned.insert(file.path, &file);

    // Each root is checked once per batch, each path below it on its own.
    QHash<const PinnedRoot *, bool> unchanged;
    CheckedRecycle outcome;
    for (const QString &raw : paths) {
        const QString path = cleaned(raw);
        const PinnedRoot *root = rootOf(roots, path);
        PathCheck check = PathCheck::NotUnderRoot;
        if (root && path.size() > prefixOf(root->path).size()) {
            auto known = unchanged.constFind(root);
            if (known == unchanged.constEnd())
                known = unchanged.insert(root, rootUnchanged(*root));
            check = *known ? checkBelow(*root, path) : PathCheck::RootChanged;
        }
        if (check == PathCheck::Ok) {
            const PinnedFile *file = pinned.value(path);
            if (file && !isSameFile(*file))
                check = PathCheck::Replaced;
        }
        if (check == PathCheck::Ok)
            outcome.moved.append(path);
        else if (check != PathCheck::Gone)
            outcome.refused.append(path);
    }

    outcome.result = moveToRecycleBin(outcome.moved);
    if (!outcome.refused.isEmpty()) {
        const QString refused = refusedText(outcome.refused);
        outcome.result.ok = false;
        outcome.result.message =
            outcome.moved.isEmpty() ? refused : outcome.result.message + QLatin1Char('\n') + refused;
    }
    for (const QString &path : paths)
        if (present(path))
            outcome.present.append(cleaned(path));
    return outcome;
}

QString refusedText(const QStringList &refused)
{
    constexpr int kShown = 5;
    QStringList lines;
    for (int i = 0; i < refused.size() && i < kShown; ++i)
        lines.append(QStringLiteral("  - ") + untrustedText(QDir::toNativeSeparators(refused.at(i))));
    if (refused.size() > kShown)
        lines.append(QStringLiteral("  … 及其余 %1 项").arg(refused.size() - kShown));
    return QStringLiteral("%1 项在扫描后路径已变化 (出现链接、联接点或挂载点), 为安全起见未移动:\n%2")
        .arg(refused.size())
        .arg(lines.join(QLatin1Char('\n')));
}

} // namespace kelvoranth::platform
