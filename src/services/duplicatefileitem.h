#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace kelvoranth {

// One file of a group of files with identical content.
struct DuplicateFileItem {
    QString path; // absolute, '/' separators
    qint64 size = 0;
    QDateTime lastModified;
    int groupId = 0; // from 1, in the order the groups were found
    QString hash;    // SHA-256 of the content, 64 lower-case hex digits

    // Units of 1024 with the unit that fits: "512 B", "2 KB", "5.0 MB", "1.50 GB".
    QString sizeDisplay() const
    {
        const double bytes = static_cast<double>(size);
        constexpr double kib = 1024.0;
        constexpr double mib = kib * 1024.0;
        constexpr double gib = mib * 1024.0;
        if (bytes >= gib)
            return QString::number(bytes / gib, 'f', 2) + QStringLiteral(" GB");
        if (bytes >= mib)
            return QString::number(bytes / mib, 'f', 1) + QStringLiteral(" MB");
        if (bytes >= kib)
            return QString::number(bytes / kib, 'f', 0) + QStringLiteral(" KB");
        return QString::number(size) + QStringLiteral(" B");
    }
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::DuplicateFileItem)
Q_DECLARE_METATYPE(QList<kelvoranth::DuplicateFileItem>)
