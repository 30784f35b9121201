#include "inventory/pendingrenames.h"

#include <QDir>

namespace kelvoranth {

namespace {

const QString kNtPrefix = QStringLiteral("\\??\\");
const QString kNtUncPrefix = QStringLiteral("\\??\\UNC\\");

} // namespace

QString pathFromPendingRename(const QString &text, PendingRenamePart part, bool *replace)
{
    if (replace)
        *replace = false;
    QString path = text;
    if (path.startsWith(QLatin1Char('!'))) {
        if (part != PendingRenamePart::Destination)
            return QString();
        if (replace)
            *replace = true;
        path = path.mid(1);
    } else if (path.startsWith(QLatin1Char('*'))) {
        // "*<digits>" before the NT form; the digits themselves say nothing this program needs.
        qsizetype digits = 1;
        while (digits < path.size() && path.at(digits) >= QLatin1Char('0') && path.at(digits) <= QLatin1Char('9'))
            ++digits;
        if (digits == 1)
            return QString();
        path = path.mid(digits);
    }
    // The system's separator whatever the host's.
    if (path.startsWith(kNtUncPrefix, Qt::CaseInsensitive)) {
        const QString share = path.mid(kNtUncPrefix.size()).replace(QLatin1Char('\\'), QLatin1Char('/'));
        // A share names a server and a share at least.
        const QStringList parts = share.split(QLatin1Char('/'));
        if (parts.size() < 2 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
            return QString();
        return QStringLiteral("//") + QDir::cleanPath(share);
    }
    if (!path.startsWith(kNtPrefix) || path.size() == kNtPrefix.size())
        return QString();
    return QDir::cleanPath(path.mid(kNtPrefix.size()).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

QList<PendingRename> parsePendingRenames(const QStringList &strings)
{
    QList<PendingRename> renames;
    for (qsizetype i = 0; i + 1 < strings.size() && !strings.at(i).isEmpty(); i += 2) {
        PendingRename rename;
        rename.source = pathFromPendingRename(strings.at(i), PendingRenamePart::Source);
        rename.deletion = strings.at(i + 1).isEmpty();
        if (!rename.deletion)
            rename.destination =
                pathFromPendingRename(strings.at(i + 1), PendingRenamePart::Destination, &rename.replace);
        renames.append(rename);
    }
    return renames;
}

QStringList pendingDeletionSources(const QList<PendingRename> &renames)
{
    QStringList sources;
    for (const PendingRename &rename : renames) {
        if (rename.deletion && !rename.source.isEmpty())
            sources.append(rename.source);
    }
    return sources;
}

} // namespace kelvoranth
