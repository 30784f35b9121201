#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/comapartment.h"
#include "platform/recyclebin.h"

namespace kelvoranth::platform {

namespace {

// The shell sets this transfer flag on an item it is about to recycle; without it the
// item would be deleted permanently (no recycle bin on that drive, or over its size).
constexpr DWORD kRecycleIfPossible = 0x80; // TSF_DELETE_RECYCLE_IF_POSSIBLE

// Refuses every permanent deletion and counts what did not reach the recycle bin.
class RecycleOnlySink final : public IFileOperationProgressSink
{
public:
    int notRecycled = 0;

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

    HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem *) override
    {
        if (!(flags & kRecycleIfPossible)) {
            ++notRecycled;
            return HRESULT_FROM_WIN32(ERROR_CANCELLED);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem *, HRESULT result, IShellItem *) override
    {
        if (FAILED(result))
            ++notRecycled;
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

RecycleOutcome recycleOnThisThread(const QStringList &nativePaths)
{
    RecycleOutcome outcome;
    IFileOperation *operation = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation,
                                  reinterpret_cast<void **>(&operation));
    if (SUCCEEDED(hr)) {
        hr = operation->SetOperationFlags(FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI |
                                          FOFX_RECYCLEONDELETE);
        RecycleOnlySink sink;
        DWORD cookie = 0;
        const bool advised = SUCCEEDED(hr) && SUCCEEDED(operation->Advise(&sink, &cookie));
        if (!advised) {
            // Without the sink nothing could stop a permanent deletion: do nothing.
            outcome.incomplete = true;
        } else {
            int queued = 0;
            for (const QString &path : nativePaths) {
                const std::wstring wide = path.toStdWString();
                IShellItem *item = nullptr;
                if (FAILED(SHCreateItemFromParsingName(wide.c_str(), nullptr, IID_IShellItem,
                                                       reinterpret_cast<void **>(&item)))) {
                    outcome.incomplete = true;
                    continue;
                }
                if (SUCCEEDED(operation->DeleteItem(item, nullptr)))
                    ++queued;
                else
                    outcome.incomplete = true;
                item->Release();
            }
            if (queued > 0) {
                hr = operation->PerformOperations();
                BOOL aborted = FALSE;
                operation->GetAnyOperationsAborted(&aborted);
                if (aborted || sink.notRecycled > 0)
                    outcome.incomplete = true;
                else if (FAILED(hr))
                    outcome.code = hr;
            }
            operation->Unadvise(cookie);
        }
        operation->Release();
    } else {
        outcome.code = hr;
    }
    return outcome;
}

} // namespace

// The file operation object lives in a single-threaded apartment ("IFileOperation
// interface", Win32 documentation); callers on a thread of the multithreaded apartment get
// one of their own for the operation.
RecycleOutcome recycleItems(const QStringList &nativePaths)
{
    RecycleOutcome outcome;
    const HRESULT apartment = runInSingleThreadedApartment([&] { outcome = recycleOnThisThread(nativePaths); });
    if (FAILED(apartment))
        outcome.code = apartment;
    return outcome;
}

} // namespace kelvoranth::platform
