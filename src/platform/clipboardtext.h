#pragma once
// The clipboard's text read in part: a program of the user can put hundreds of megabytes on the
// clipboard, and the clipboard history keeps only the beginning of a clip. Reading it through
// the toolkit copies and converts all of it on the window's thread, for seconds.
#include <QString>

namespace kelvoranth::platform {

// How a read of the clipboard's text went.
enum class ClipboardTextRead {
    Read,    // `text` holds the beginning of the clipboard's text (empty when it has none)
    Failed,  // another program holds the clipboard open, or its text could not be had: try later
    NotHere, // this system has no read of part of the clipboard: the toolkit reads it whole
};

struct ClipboardText {
    ClipboardTextRead status = ClipboardTextRead::NotHere;
    // The first characters of the text as the toolkit makes it (up to its first null character,
    // every CR LF as one LF), and the whole text's length in those terms.
    QString text;
    qsizetype wholeLength = 0;
    // clipboardSequence() while the clipboard was open for the read: the clip read.
    quint32 sequence = 0;
};

// True where readClipboardText reads a part of the clipboard (Windows).
bool clipboardReadsInPart();

// Reads the first `maxChars` characters of the clipboard's text, without copying or converting
// the rest. On any thread: the system copies a large clip into the reading process (a tenth of a
// second and more for fifty megabytes), which the window's thread should not wait for.
ClipboardText readClipboardText(qsizetype maxChars);

// A number that changes whenever the clipboard's content changes; 0 where the system keeps none.
quint32 clipboardSequence();

// The toolkit's text of `count` UTF-16 units of clipboard memory, made only as far as its first
// `maxChars` characters: it ends at the first null unit, and every CR LF is one LF.
// `wholeLength` gets the length of the whole text.
QString clipboardTextOf(const char16_t *units, qsizetype count, qsizetype maxChars, qsizetype *wholeLength);

} // namespace kelvoranth::platform
