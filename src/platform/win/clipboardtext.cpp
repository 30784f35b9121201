#include "platform/clipboardtext.h"

#include <windows.h>

namespace kelvoranth::platform {

bool clipboardReadsInPart()
{
    return true;
}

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
    OpenedClipboard(const OpenedClipboard &) = delete;
    OpenedClipboard &operator=(const OpenedClipboard &) = delete;
};

// Unlocks the clipboard's memory when the read leaves.
struct LockedMemory {
    HANDLE handle;
    const void *data;
    explicit LockedMemory(HANDLE memory) : handle(memory), data(::GlobalLock(memory)) {}
    ~LockedMemory()
    {
        if (data)
            ::GlobalUnlock(handle);
    }
    LockedMemory(const LockedMemory &) = delete;
    LockedMemory &operator=(const LockedMemory &) = delete;
};

} // namespace

// "OpenClipboard function", "GetClipboardData function", "GlobalLock function" and "Standard
// Clipboard Formats" (Win32 documentation): the clipboard is opened with no window for reading,
// which fails while another window has it open; CF_UNICODETEXT is also offered for a clip put
// there as CF_TEXT (the system converts it); its handle is a global memory object that the
// clipboard keeps owning, valid until the clipboard is closed, holding text that ends at its
// first null character, in a block that GlobalSize may report as larger than the text.
ClipboardText readClipboardText(qsizetype maxChars)
{
    ClipboardText read;
    read.status = ClipboardTextRead::Failed;
    OpenedClipboard clipboard;
    if (!clipboard.open)
        return read;
    // Nobody can change the clipboard while it is open here.
    read.sequence = ::GetClipboardSequenceNumber();
    if (!::IsClipboardFormatAvailable(CF_UNICODETEXT)) {
        read.status = ClipboardTextRead::Read;
        return read;
    }
    HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
    if (!data)
        return read;
    const SIZE_T bytes = ::GlobalSize(data);
    const LockedMemory memory(data);
    if (!memory.data)
        return read;
    // WCHAR is a UTF-16 unit on Windows.
    read.text = clipboardTextOf(static_cast<const char16_t *>(memory.data),
                                static_cast<qsizetype>(bytes / sizeof(WCHAR)), maxChars, &read.wholeLength);
    read.status = ClipboardTextRead::Read;
    return read;
}

// "GetClipboardSequenceNumber function" (Win32 documentation): the number changes with every
// change of the clipboard's content.
quint32 clipboardSequence()
{
    return ::GetClipboardSequenceNumber();
}

} // namespace kelvoranth::platform
