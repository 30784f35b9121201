#pragma once
// Kernel objects behind HANDLE values of the stand-in.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QByteArray>

#include "kr_wintypes.h"

namespace krstandin {

class KernelObject
{
public:
    virtual ~KernelObject() = default;
    // Waits up to `ms` (INFINITE for ever) for the object to be signalled; true when it is.
    // Objects that never signal return false after the time-out.
    virtual bool waitFor(DWORD ms);
    // Non-blocking check; auto-reset objects consume the signal.
    virtual bool trySignalled() { return false; }
};

class EventObject : public KernelObject
{
public:
    EventObject(bool manualReset, bool initialState) : m_manual(manualReset), m_state(initialState) {}
    void set();
    void reset();
    bool waitFor(DWORD ms) override;
    bool trySignalled() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_manual;
    bool m_state;
};

HANDLE insertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle);
template <typename T> std::shared_ptr<T> lookupHandleAs(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(lookupHandle(handle));
}
bool removeHandle(HANDLE handle);
// The host file descriptor behind a file handle of CreateFileW; -1 for any other handle.
int hostFileDescriptor(HANDLE handle);

// True when this process still has the host file `hostPath` open. Windows renames, replaces
// or deletes no file that an open handle holds without delete sharing, and every file Qt
// opens is held so: the moving functions fail such a file with ERROR_SHARING_VIOLATION, as
// Windows does, where a POSIX rename would quietly succeed.
bool isOpenInThisProcess(const QByteArray &hostPath);

// True when another program holds the host file `hostPath` open without delete sharing (see
// holdWithoutDeleteSharing); with `within`, when it holds any file below the folder `hostPath`,
// which Windows then renames no more than the file itself. A link at the last step is the link.
bool isHeldWithoutDeleteSharing(const QByteArray &hostPath, bool within = false);

// Sets the calling thread's last error and returns `result`, for one-line failure paths.
template <typename R> R failWith(DWORD error, R result)
{
    extern void setLastErrorInternal(DWORD);
    setLastErrorInternal(error);
    return result;
}

// At the top of a stand-in function: when a test armed a fault for `fn` (krstandin::failNext),
// sets that error and returns `failValue`, e.g. KR_STANDIN_FAULT("OpenProcess", nullptr);
#define KR_STANDIN_FAULT(fn, failValue)                                                                                \
    do {                                                                                                               \
        DWORD kr_fault_error_ = 0;                                                                                     \
        if (::krstandin::takeFault(fn, &kr_fault_error_)) {                                                            \
            ::SetLastError(kr_fault_error_);                                                                           \
            return failValue;                                                                                          \
        }                                                                                                              \
    } while (0)

// The same for functions that return their error code (the registry).
#define KR_STANDIN_FAULT_CODE(fn)                                                                                      \
    do {                                                                                                               \
        DWORD kr_fault_error_ = 0;                                                                                     \
        if (::krstandin::takeFault(fn, &kr_fault_error_))                                                              \
            return static_cast<LSTATUS>(kr_fault_error_);                                                              \
    } while (0)

} // namespace krstandin
