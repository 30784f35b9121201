#include "platform/comapartment.h"

#include <objbase.h>

#include <thread>

namespace kelvoranth::platform {

namespace {

HRESULT runHere(const std::function<void()> &work)
{
    const HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (joined != S_OK && joined != S_FALSE)
        return joined;
    work();
    CoUninitialize();
    return S_OK;
}

} // namespace

HRESULT runInSingleThreadedApartment(const std::function<void()> &work)
{
    const HRESULT here = runHere(work);
    if (here != RPC_E_CHANGED_MODE)
        return here;
    // The thread already belongs to the multithreaded apartment and cannot change
    // ("CoInitializeEx function", Win32 documentation: RPC_E_CHANGED_MODE). A new thread
    // joins a single-threaded one for the work.
    HRESULT there = E_FAIL;
    std::thread worker([&] { there = runHere(work); });
    worker.join();
    return there;
}

} // namespace kelvoranth::platform
