#include "platform/clipboardtext.h"

namespace kelvoranth::platform {

// The X clipboard hands its text over whole, through the toolkit's own connection.
ClipboardTextRead readClipboardText(qsizetype, QString *)
{
    return ClipboardTextRead::NotHere;
}

} // namespace kelvoranth::platform
