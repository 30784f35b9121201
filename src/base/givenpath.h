#pragma once
// What the user gave as a file's path (dropped, pasted, typed, an argument, an MCP request) turned
// into the exact name the program acts on, or refused in words.
//
// The program names every entry in the form the system takes as spelled ("\\?\"), so the name a
// user gave is the name deleted: "C:\x\a." is "a.", never its neighbour "a" ("Naming Files, Paths,
// and Namespaces"). What the user gave must be a full path the program can take so: "X:\…",
// "\\server\share\…", "\\?\X:\…" and "\\?\UNC\server\share\…", and the device form "\\.\X:\…" /
// "\\.\UNC\…", which the system would normalise ("File path formats on Windows systems": only "\\?\"
// skips it) and which the program cleans up as it does a plain path: names as written, "." and
// ".." resolved, doubled separators collapsed. A path rooted at the current drive ("\x"), a
// drive-relative one ("C:x"), the system's internal "\??\" form, a relative one and any other
// device path depend on what the user cannot see or name no file, and are refused; so is a name
// with a ':', which names a stream of a file ("File Streams (Local File Systems)"), not a file.
#include <QString>

namespace kelvoranth {

enum class GivenAs {
    // One name exactly as handed over (a drop, an argument, an MCP request): every character counts.
    Name,
    // A line of text the user pasted or typed: a name in double quotes (as the shell's "copy as
    // path" gives it) is taken exactly as quoted, only the line break goes; outside quotes the
    // white space around the text goes, a trailing blank typed by accident too, and a file URL
    // names its local file.
    Line,
};

struct GivenPath {
    // The exact name, '/'-separated ("C:/x/b ", "//server/share/x"; on a host standing in for
    // Windows also "/x" for the host's own files); empty when refused.
    QString path;
    // Why it was refused, in words that begin with "不是完整路径"; empty when taken.
    QString refusal;
    // White space at the end of an unquoted line was dropped.
    bool endTrimmed = false;
    // Given in a device form ("\\?\…", "\\.\…"): messages then name the entry as taken, in the
    // plain form a user reads, rather than as given.
    bool deviceForm = false;

    bool taken() const { return refusal.isEmpty(); }
};

GivenPath takeGivenPath(const QString &given, GivenAs as = GivenAs::Name);

// `path` with visible quotes around it, so a name's leading or trailing blank or period shows in a
// confirmation.
QString visiblyQuoted(const QString &path);

// A path with the system's separators (backslashes on Windows, and for a path in Windows form,
// "C:/…", on every host, as the system writes it).
QString writtenPath(const QString &path);

// The one way a question, an outcome line, a status line or a reply names a path: as the system
// writes it, outside text made harmless (untrustedText) and in visible quotes, every character of
// the name kept ("“C:\x\b ”": the blank at its end shows, and a screen reader has the quote to
// voice after it).
QString quotedPath(const QString &path);
// The same for a name or a line as the user gave it, separators as they came.
QString quotedName(const QString &text);

} // namespace kelvoranth
