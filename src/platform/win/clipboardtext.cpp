#include "platform/clipboardtext.h"

#include <windows.h>

namespace kelvoranth::platform {

namespace {

// Closes the clipboard when the read leaves, however it leaves.
struct OpenedClipboard {
    bool open = false;
    OpenedClipboard() : open(::OpenClipboard(nullptr) != FALSE) {}
    ~OpenedClipboard()
    {
        if (open)
            ::CloseClipboard();
    }
};

} // namespace

// "OpenClipboard function", "GetClipboardData function" and "Standard Clipboard Formats"
// (Win32 documentation): the clipboard is opened with no window for reading, which fails while
// another window has it open; CF_UNICODETEXT is also offered for a clip put there as CF_TEXT
// (the system converts it); its handle is a global memory object that the clipboard keeps
// owning, valid until the clipboard is closed, holding text that ends at its first null
// character, in a block that GlobalSize may report as larger than the text.
ClipboardTextRead readClipboardText(qsizetype maxChars, QString *text)
{
    text->clear();
    OpenedClipboard clipboard;
    if (!clipboard.open)
        return ClipboardTextRead::Busy;
    if (!::IsClipboardFormatAvailable(CF_UNICODETEXT))
        return ClipboardTextRead::Read;
    HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
    if (!data)
        return ClipboardTextRead::Busy;
    const SIZE_T bytes = ::GlobalSize(data);
    const auto *chars = static_cast<const wchar_t *>(::GlobalLock(data));
    if (!chars)
        return ClipboardTextRead::Busy;
    const size_t inBlock = bytes / sizeof(wchar_t);
    const size_t limit = maxChars < 0 ? 0 : static_cast<size_t>(maxChars);
    size_t count = 0;
    const size_t bound = inBlock < limit ? inBlock : limit;
    while (count < bound && chars[count] != L'\0')
        ++count;
    *text = QString::fromWCharArray(chars, static_cast<qsizetype>(count));
    ::GlobalUnlock(data);
    return ClipboardTextRead::Read;
}

} // namespace kelvoranth::platform
