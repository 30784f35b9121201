#include "inventory/junkscanner.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include "base/metatypes.h"
#include "inventory/processservice.h"
#include "platform/recycleguard.h"

namespace kelvoranth {

namespace {

bool isSet(const std::atomic<bool> *flag)
{
    return flag && flag->load();
}

// Only Windows separators are turned; on other systems '\\' is part of a name, and turning it
// would aim a later move at another file.
QString slashed(const QString &path)
{
    return QDir::fromNativeSeparators(path);
}

// A symbolic link or junction is removed as itself and frees nothing of its target, which
// may be anywhere (and is counted where it lies, if that is junk too).
bool isLink(const QFileInfo &info)
{
    return info.isSymbolicLink() || info.isJunction();
}

qint64 bytesFreedBy(const QFileInfo &info)
{
    return isLink(info) ? 0 : info.size();
}

constexpr QDir::Filters kAllFiles = QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

} // namespace

QString JunkItem::sizeDisplay() const
{
    if (totalBytes < 1)
        return QStringLiteral("0 MB");
    const double mb = static_cast<double>(totalBytes) / 1048576.0;
    if (mb < 1024.0)
        return QString::number(mb, 'f', mb < 100.0 ? 1 : 0) + QStringLiteral(" MB");
    return QString::number(mb / 1024.0, 'f', 2) + QStringLiteral(" GB");
}

JunkScanner::JunkScanner(QObject *parent) : QObject(parent)
{
    registerRecordType<JunkItem>();
    registerRecordType<QList<JunkItem>>();
}

JunkItem JunkScanner::scanCategory(const JunkCategory &category, const std::atomic<bool> *cancel)
{
    JunkItem item;
    item.id = category.id;
    item.name = category.name;
    item.description = category.description;
    item.group = category.group;
    item.safety = category.safety;
    item.guardProcesses = category.guardProcesses;

    QList<QRegularExpression> expressions;
    for (const QString &pattern : category.patterns)
        expressions.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                              QRegularExpression::CaseInsensitiveOption));

    for (const QString &root : category.roots) {
        if (!QDir(root).exists())
            continue;
        item.roots.append(platform::pinRoot(root));
        if (!expressions.isEmpty()) {
            QDirIterator it(root, kAllFiles, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                if (isSet(cancel))
                    return item;
                it.next();
                const QFileInfo info = it.fileInfo();
                const QString name = info.fileName();
                for (const QRegularExpression &expression : expressions) {
                    if (expression.match(name).hasMatch()) {
                        item.paths.append(slashed(info.filePath()));
                        item.totalBytes += bytesFreedBy(info);
                        ++item.fileCount;
                        break;
                    }
                }
            }
            continue;
        }
        const QFileInfoList entries = QDir(root).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QFileInfo &entry : entries) {
            if (isSet(cancel))
                return item;
            item.paths.append(slashed(entry.absoluteFilePath()));
            if (entry.isDir() && !isLink(entry)) {
                QDirIterator it(entry.absoluteFilePath(), kAllFiles, QDirIterator::Subdirectories);
                while (it.hasNext()) {
                    if (isSet(cancel))
                        return item;
                    it.next();
                    item.totalBytes += bytesFreedBy(it.fileInfo());
                    ++item.fileCount;
                }
            } else {
                item.totalBytes += bytesFreedBy(entry);
                ++item.fileCount;
            }
        }
    }
    return item;
}

QStringList JunkScanner::runningGuardProcesses(const QStringList &names)
{
    QStringList running;
    if (names.isEmpty())
        return running;
    QSet<QString> processes;
    for (const ProcessSnapshot &process : Singleton<ProcessService>::instance().listAllProcesses())
        processes.insert(process.name.toLower());
    for (const QString &name : names)
        if (processes.contains(name.toLower()))
            running.append(name);
    return running;
}

void JunkScanner::process()
{
    const QList<JunkCategory> categories = knownJunkCategories();
    const int total = static_cast<int>(categories.size());
    QList<JunkItem> kept;
    qint64 totalBytes = 0;
    for (int i = 0; i < total; ++i) {
        if (m_cancel.load()) {
            emit cancelled();
            return;
        }
        emit progress(categories.at(i).name, i + 1, total);
        JunkItem item = scanCategory(categories.at(i), &m_cancel);
        if (item.fileCount != 0 && !item.paths.isEmpty()) {
            totalBytes += item.totalBytes;
            kept.append(std::move(item));
        }
    }
    if (m_cancel.load()) {
        emit cancelled();
        return;
    }
    std::sort(kept.begin(), kept.end(), [](const JunkItem &a, const JunkItem &b) {
        if (a.group != b.group)
            return a.group < b.group;
        return a.totalBytes > b.totalBytes;
    });
    emit finished(kept, totalBytes);
}

void JunkScanner::cancel()
{
    m_cancel.store(true);
}

} // namespace kelvoranth

#include "moc_junkscanner.cpp"
