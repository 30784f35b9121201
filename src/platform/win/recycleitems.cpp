#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <QStringList>

#include <functional>

#include "platform/comapartment.h"
#include "platform/desktopuser.h"
#include "platform/recyclebin.h"

namespace kelvoranth::platform {

namespace {

// The shell sets this transfer flag on an item it is about to recycle; without it the
// item would be deleted permanently (no recycle bin on that drive, or over its size).
constexpr DWORD kRecycleIfPossible = 0x80; // TSF_DELETE_RECYCLE_IF_POSSIBLE

// Refuses every permanent deletion, asks the caller's check right before each item's own move,
// and counts what did and did not reach the recycle bin.
class RecycleOnlySink final : public IFileOperationProgressSink
{
public:
    int notRecycled = 0;
    int recycled = 0;
    // Items handed to the shell so far in this operation (their checks asked).
    int reached = 0;
    // The check said no for an item: the operation stops there ("IFileOperationProgressSink::
    // PreDeleteItem method": an error cancels this and every later pending item).
    bool refused = false;
    bool permanentRefused = false;
    std::function<bool(const QString &)> mayMove;
    QStringList queued;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (riid == IID_IUnknown || riid == IID_IFileOperationProgressSink) {
            *object = static_cast<IFileOperationProgressSink *>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the caller's stack for the whole operation.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem *item) override
    {
        if (!(flags & kRecycleIfPossible)) {
            ++notRecycled;
            permanentRefused = true;
            return HRESULT_FROM_WIN32(ERROR_CANCELLED);
        }
        // The items come in the order they were queued; the shell's own name of the item is
        // the one checked when it has one.
        QString path = reached < queued.size() ? queued.at(reached) : QString();
        ++reached;
        LPWSTR name = nullptr;
        if (item && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) && name) {
            path = QString::fromWCharArray(name);
            CoTaskMemFree(name);
        }
        if (mayMove && (path.isEmpty() || !mayMove(path))) {
            refused = true;
            return HRESULT_FROM_WIN32(ERROR_CANCELLED);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem *, HRESULT result, IShellItem *) override
    {
        if (FAILED(result))
            ++notRecycled;
        else
            ++recycled;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem *, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem *, LPCWSTR, HRESULT, IShellItem *) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem *, IShellItem *, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem *, IShellItem *, LPCWSTR, HRESULT, IShellItem *) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem *, IShellItem *, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem *, IShellItem *, LPCWSTR, HRESULT, IShellItem *) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem *, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem *, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem *) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }
};

// One operation over `nativePaths`; *reached tells how many items the shell came to.
RecycleOutcome recycleBatch(const QStringList &nativePaths, const RecycleOptions &options, int *reached, bool *refused)
{
    RecycleOutcome outcome;
    *reached = static_cast<int>(nativePaths.size());
    *refused = false;
    IFileOperation *operation = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation,
                                  reinterpret_cast<void **>(&operation));
    if (FAILED(hr)) {
        outcome.code = hr;
        return outcome;
    }
    hr = operation->SetOperationFlags(FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI |
                                      FOFX_RECYCLEONDELETE);
    RecycleOnlySink sink;
    sink.mayMove = options.mayMove;
    DWORD cookie = 0;
    const bool advised = SUCCEEDED(hr) && SUCCEEDED(operation->Advise(&sink, &cookie));
    if (!advised) {
        // Without the sink nothing could stop a permanent deletion: do nothing.
        outcome.incomplete = true;
        operation->Release();
        return outcome;
    }
    for (const QString &path : nativePaths) {
        const std::wstring wide = path.toStdWString();
        IShellItem *item = nullptr;
        if (FAILED(
                SHCreateItemFromParsingName(wide.c_str(), nullptr, IID_IShellItem, reinterpret_cast<void **>(&item)))) {
            // Gone since it was listed; the check would have kept it anyway.
            if (!options.mayMove)
                outcome.incomplete = true;
            continue;
        }
        if (SUCCEEDED(operation->DeleteItem(item, nullptr)))
            sink.queued.append(path);
        else
            outcome.incomplete = true;
        item->Release();
    }
    if (!sink.queued.isEmpty()) {
        hr = operation->PerformOperations();
        BOOL aborted = FALSE;
        operation->GetAnyOperationsAborted(&aborted);
        if (sink.notRecycled > 0 || (aborted && !sink.refused))
            outcome.incomplete = true;
        else if (FAILED(hr) && !sink.refused)
            outcome.code = hr;
        outcome.moved = sink.recycled;
        *refused = sink.refused && !sink.permanentRefused;
        // Items are queued in order; what follows the refused one was cancelled with it.
        if (*refused) {
            const qsizetype at = sink.reached > 0 ? sink.reached - 1 : 0;
            const QString stopped = at < sink.queued.size() ? sink.queued.at(at) : QString();
            const qsizetype index = nativePaths.indexOf(stopped);
            *reached = index < 0 ? static_cast<int>(nativePaths.size()) : static_cast<int>(index) + 1;
        }
    }
    operation->Unadvise(cookie);
    operation->Release();
    return outcome;
}

RecycleOutcome recycleOnThisThread(const QStringList &nativePaths, const RecycleOptions &options)
{
    // A refused item ends the operation it was part of; the items after it go in a new one.
    RecycleOutcome total;
    QStringList remaining = nativePaths;
    while (!remaining.isEmpty()) {
        int reached = 0;
        bool refused = false;
        const RecycleOutcome part = recycleBatch(remaining, options, &reached, &refused);
        total.moved += part.moved;
        total.incomplete = total.incomplete || part.incomplete;
        if (part.code != 0 && total.code == 0)
            total.code = part.code;
        if (!refused || part.code != 0 || part.incomplete)
            break;
        // A refusal usually means the way changed (a folder swapped for a link): what fails the
        // check already is left out now, so a swap early in a long batch does not cost one
        // operation per item. What passes is checked again right before its own move.
        QStringList next;
        for (const QString &path : remaining.mid(reached))
            if (!options.mayMove || options.mayMove(path))
                next.append(path);
        remaining = next;
    }
    return total;
}

} // namespace

// The file operation object lives in a single-threaded apartment ("IFileOperation
// interface", Win32 documentation); callers on a thread of the multithreaded apartment get
// one of their own for the operation.
RecycleOutcome recycleItems(const QStringList &nativePaths, const RecycleOptions &options)
{
    RecycleOutcome outcome;
    const HRESULT apartment = runInSingleThreadedApartment([&] {
        if (!options.asUser) {
            outcome = recycleOnThisThread(nativePaths, options);
            return;
        }
        // The operation's thread takes the desktop user's token for the moves.
        if (!options.asUser->runAs([&] { outcome = recycleOnThisThread(nativePaths, options); })) {
            outcome.code = HRESULT_FROM_WIN32(GetLastError());
            outcome.incomplete = true;
        }
    });
    if (FAILED(apartment))
        outcome.code = apartment;
    return outcome;
}

} // namespace kelvoranth::platform
