#pragma once
// Files of the AI tests: the application data folder as the program finds it at start, and
// whole-file reads and writes of prepared content.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

#include "base/appfolders.h"

namespace aitest {

inline QString appData()
{
    return kelvoranth::appDataPath();
}

// Only the application data folder exists, empty, beside nothing (no shared folder).
inline bool resetDataFolders()
{
    QDir(QFileInfo(appData()).absolutePath()).removeRecursively();
    return QDir().mkpath(appData());
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace aitest
