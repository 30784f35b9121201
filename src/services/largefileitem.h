#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace kelvoranth {

// One of the largest files found by a large-file scan.
struct LargeFileItem {
    QString path; // '/' separators only
    qint64 size = 0;
    QDateTime lastModified;
    // Its data is not on this machine (a synced folder's online-only file): listed with the
    // size it has where it is, never read.
    bool onlineOnly = false;

    // Always MB or GB (units of 1024), so the column lines up: "0.0 MB", "150 MB", "3.00 GB";
    // "—" below one byte.
    QString sizeDisplay() const
    {
        if (size < 1)
            return QStringLiteral("\u2014");
        const double mib = static_cast<double>(size) / (1024.0 * 1024.0);
        if (mib < 1024.0)
            return QString::number(mib, 'f', mib < 100.0 ? 1 : 0) + QStringLiteral(" MB");
        return QString::number(mib / 1024.0, 'f', 2) + QStringLiteral(" GB");
    }
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::LargeFileItem)
Q_DECLARE_METATYPE(QList<kelvoranth::LargeFileItem>)
