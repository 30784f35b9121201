#pragma once
// Kernel objects behind HANDLE values of the stand-in.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QByteArray>
#include <QList>
#include <QString>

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

// A file some process of the simulated machine holds open as another program would (FileHold):
// its device and inode, whether the hold shares deletion, and whether it is a running program's
// image, which the system renames but does not delete.
struct OpenHold {
    quint64 device = 0;
    quint64 inode = 0;
    bool shareDelete = false;
    bool runningImage = false;
};
QList<OpenHold> openHolds();
// A deletion left pending while a holder that shares deletion keeps the file open: the name stays,
// nobody opens it any more, and the last holder's release takes the name `hostPath` (if it still
// names that entry then).
bool isDeletePending(quint64 device, quint64 inode);
void setDeletePending(quint64 device, quint64 inode, const QByteArray &hostPath);

// True when `name` is too long for a program that is not long-path aware: the plain form takes
// fewer than `limit` characters (MAX_PATH, or MAX_PATH - 12 for a folder to be made: "Maximum Path
// Length Limitation"); only the "\\?\" form takes more. Such a name is refused as Windows refuses
// it (ERROR_PATH_NOT_FOUND from the functions that open or make, ERROR_FILENAME_EXCED_RANGE from
// GetFileAttributesW).
bool exceedsPathLimit(LPCWSTR name, size_t limit = 260);

// What a path given to a Win32 file function names. The "\\?\" and "\??\" forms name exactly
// what they spell; a "\\.\" path (also written "//./" or "//?/") is normalised after its prefix as a
// plain path is, but never names a reserved device, and comes back as "\\.\…". A plain path is
// normalised first, as the system does before any file function
// sees it ("File path formats on Windows systems", path normalization): a folder on the way whose
// name ends in one period loses it, and the last name loses all its trailing periods and spaces;
// a last name that is a reserved device name ("Naming Files, Paths, and Namespaces": CON, PRN,
// AUX, NUL, COM1 to COM9, LPT1 to LPT9, in any case, also with an extension or trailing spaces)
// names that device, wherever the folder before it is.
struct Win32Name {
    QString path;   // as the system names it: normalised when plain
    QString device; // the device a plain path names, as written ("nul"), else empty
    // The host path; empty for a device, so that no host call ever reaches one by it.
    QByteArray host() const;
    // The host path of the folder a device name is given in; empty when there is none.
    QByteArray deviceFolder() const;
};
Win32Name win32Name(const QString &given);
Win32Name win32Name(LPCWSTR given);

// The host path of `slashPath` ('/'-separated) on a mapped or subst drive ("M:/x") or on a mapped
// share ("//server/share/x"); empty when it lies on none.
QString mappedHostPath(const QString &slashPath);
// The host path `host` with each short (8.3) name of setShortName as its long name.
QString withLongNames(const QString &host);
// The share path ("\\server\share\x") of the host path `host` inside a mapped drive's folder;
// empty when it lies in none.
QString sharePathOf(const QString &host);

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
