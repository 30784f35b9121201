#pragma once
// A link planted where the elevated program writes in the user's data folder: to a file of
// someone else's (which must keep its content) or to a name nothing has yet (which must not be
// created). Header only.
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace krtest {

struct PlantedLink {
    QTemporaryDir outside;
    QString target;
    bool dangling = false;

    static constexpr const char *kVictimContent = "someone else's file";

    // Replaces whatever is at `path` with a link to `target` (existing unless `dangling`).
    bool plant(const QString &path, bool danglingLink)
    {
        dangling = danglingLink;
        if (!outside.isValid())
            return false;
        target = outside.filePath(QStringLiteral("victim"));
        if (!dangling) {
            QFile victim(target);
            if (!victim.open(QIODevice::WriteOnly) || victim.write(kVictimContent) < 0)
                return false;
        }
        QFile::remove(path);
        return QFile::link(target, path) && QFileInfo(path).isSymLink();
    }

    // The link is still the link, and what it points at is as it was.
    bool untouched(const QString &path) const
    {
        if (!QFileInfo(path).isSymLink())
            return false;
        if (dangling)
            return !QFileInfo::exists(target);
        QFile victim(target);
        return victim.open(QIODevice::ReadOnly) && victim.readAll() == kVictimContent;
    }
};

// Rows of a test that plants a link: to an existing file, and dangling.
inline void plantedLinkRows()
{
    QTest::addColumn<bool>("dangling");
    QTest::newRow("link to a file") << false;
    QTest::newRow("dangling link") << true;
}

} // namespace krtest

// Planting a symbolic link on Windows needs a privilege the tests do not have (and QFile::link
// makes a shortcut there); the check itself is the same Win32 call on both.
#ifdef Q_OS_WIN
#define KR_REQUIRE_SYMLINKS() QSKIP("planting a symbolic link needs a privilege the tests do not have")
#else
#define KR_REQUIRE_SYMLINKS() (void)0
#endif
