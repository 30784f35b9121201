#pragma once
// The per-user folders every program of KelvoRanth writes into, and the one way files are
// written there. Both folders follow the application identity (base/appidentity.h), so the
// main program in every mode and the sidecar agree.
#include <QByteArray>
#include <QString>

#include "platform/linkfreeread.h"

namespace kelvoranth {

// The data folder: the organisation's and then the application's folder in the roaming
// application-data folder of the user at the desktop, as the system names it inside that
// user's profile (platform::roamingDataFolder), '/'-separated. Not Qt's application-data
// location: that follows "User Shell Folders\AppData", which the user's own unelevated
// programs may point anywhere the elevated program would then write. Empty when the system
// names no profile. Worked out once per run, when first asked. Creates nothing.
QString appDataPath();

// appDataPath() + "/logs"; empty when the data folder is. Creates nothing.
QString appLogPath();

// Why `path` in the program's folders (the data folder and the folders beside it in the
// organisation's folder) may not be written: the data folder is unknown, or a step from the
// user's profile down to `path` is a link or reparse point. Empty when the write may go ahead;
// asked right before each write, and again before a replacement takes the file's place.
QString appDataWriteRefusal(const QString &path);

// Creates `folder` in the program's folders, each missing step checked as appDataWriteRefusal
// checks (platform::makeFolderLinkFree). False with the reason in `problem`.
bool makeAppDataFolder(const QString &folder, QString *problem);

// Appends `text` to a log file in the program's folders, never through a link or to a file
// with a second name (platform::appendLinkFree). False with the reason in `problem`.
bool appendToAppDataFile(const QString &path, const QString &text, QString *problem);

// Replaces a file in the program's folders with `bytes` whole (platform::replaceLinkFree): a
// failed write leaves the old file, and a link under its name is refused.
bool replaceAppDataFile(const QString &path, const QByteArray &bytes, QString *problem);

// Reads a file in the program's folders whole, never through a link, from a file with a second
// name, or from a folder put in the place of the one looked at; a file larger than `maxBytes`
// is not read, its size in `size` all the same (platform::readLinkFree).
platform::LinkFreeRead readAppDataFile(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *problem,
                                       qint64 *size = nullptr);

// Renames a file in the program's folders to `aside` beside it, never copying it
// (platform::moveAsideLinkFree); the system's error in `error`.
bool moveAppDataFileAside(const QString &path, const QString &aside, QString *problem, quint32 *error);

} // namespace kelvoranth
