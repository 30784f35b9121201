#pragma once
#include <QString>

namespace kelvoranth::platform {

// How a read of the clipboard's text went.
enum class ClipboardTextRead {
    Read,    // `text` holds the clipboard's text (empty when it has none), at most the asked length
    Busy,    // another program holds the clipboard open; ask again a moment later
    NotHere, // this system has no read of part of the clipboard: the toolkit reads it whole
};

// Reads at most `maxChars` characters of the clipboard's text, without converting or copying
// the rest: a program of the user can put hundreds of megabytes there, and the history keeps
// only the beginning of a clip.
ClipboardTextRead readClipboardText(qsizetype maxChars, QString *text);

} // namespace kelvoranth::platform
