#include "platform/clipboardtext.h"

namespace kelvoranth::platform {

// The X clipboard hands its text over whole, through the toolkit's own connection.
bool clipboardReadsInPart()
{
    return false;
}

ClipboardText readClipboardText(qsizetype)
{
    return {};
}

quint32 clipboardSequence()
{
    return 0;
}

} // namespace kelvoranth::platform
