#pragma once

#include <QByteArray>
#include <QString>

namespace kelvoranth {

// The hosts file as text for the editor, and the edited text as the bytes to write back.
//
// Many hosts files are not UTF-8: comments in the local code page (GBK on Chinese systems)
// are common. Such a file reads with replacement characters where its bytes are not UTF-8,
// and writing those back would destroy the comments for good. So every line the user left
// as it reads is written back with its original bytes; only edited and new lines are
// encoded as UTF-8, and an edited line that still holds a replacement character (its
// original bytes are unknown) refuses the whole save.
class HostsFileText
{
public:
    // The file's bytes as the editor shows them: UTF-8, CRLF and LF both read as a line feed.
    static QString decode(const QByteArray &bytes);

    struct Encoded {
        bool ok = false;
        QByteArray bytes;
        QString refusal; // the user's text when not ok
    };
    // `text` (line feeds) to write over a file that now holds `current`; lines end with
    // `lineEnd`.
    static Encoded encode(const QByteArray &current, const QString &text, const QByteArray &lineEnd);

    // The line end a file keeps: that of its first line; "\r\n", the system's own, for a
    // file with no line end yet.
    static QByteArray lineEndOf(const QByteArray &current);
};

} // namespace kelvoranth
