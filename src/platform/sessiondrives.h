#pragma once
// What a drive letter stands for in a logon session. The program runs elevated, with the
// administrator's token, in a logon session of its own; the desktop shell, the drop host and what
// the user starts unelevated run in the user's. Each session has its own drive letters: a "subst"
// drive or a mapped network drive the user made is not met in this program, and the same letter
// may stand for something else here ("Local and Global MS-DOS Device Names", Windows driver
// documentation; "Defining an MS-DOS Device Name"; for mapped drives, "Some programs cannot access
// network locations when UAC is enabled": "the network share is not mapped for processes that run
// with the full administrator access token"). A path from the user's session is named without its
// letter before it reaches this program, or refused.
#include <QString>

namespace kelvoranth::platform {

struct SessionDrive {
    enum class Kind {
        None,    // no such drive in the session
        Volume,  // a volume of this machine ("\Device\HarddiskVolume3")
        Folder,  // a "subst" drive: a folder of another drive
        Share,   // a mapped network drive
        Unknown, // the session could not be asked
    };
    Kind kind = Kind::Unknown;
    // Volume: the system's name of the device; Folder: the folder ('/'-separated, "C:/x",
    // "//server/share/x"); Share: "//server/share".
    QString target;

    // The same drive: the same kind and target, case aside.
    bool sameAs(const SessionDrive &other) const;
};

// The drive `letter` in the logon session the calling thread acts in.
SessionDrive driveHere(QChar letter);
// The drive `letter` in the desktop user's logon session: asked with the user's token where this
// program runs elevated, else this program's own; Unknown when it cannot be asked.
SessionDrive driveOfTheDesktopUser(QChar letter);

// `path` ('/'-separated, as takeGivenPath gives it) with a subst drive named by the folder it
// stands for and a mapped drive by its share ("//server/share/…"), as the calling thread's
// session knows them; unchanged on any other drive, or when the drive cannot be told. For a path
// handed to the program from the user's session (the drop host), which names the same entry in
// any session.
QString withoutSessionDrive(const QString &path);

// Why the drive path `path` ('/'-separated), which the user pasted from the desktop session, is
// not taken: its letter is no drive in this program's session, or stands for something else here
// than there, in words that say what to paste instead. Empty when it is taken (a path without a
// letter, a drive the same in both sessions, or one the user's session cannot be asked about that
// this program knows).
QString sessionDriveRefusal(const QString &path);

} // namespace kelvoranth::platform
