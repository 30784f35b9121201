#pragma once
// The one owner type for Win32 handles: whatever opens a handle puts it into one of these
// right away, so every return path closes it, and nothing else calls a close function.
//
// A handle that must be closed before its owner goes out of scope (to let another process
// open the object, for example) is closed with reset(), never with the raw close call.
#include <windows.h>

#include <utility>

namespace kelvoranth::platform {

// Traits: the handle type, its "nothing held" value, which values count as held, and how
// to close one. Specialised per kind below (and, for APIs that exist only on Windows, for
// certificate handles in platform/win/certhandle.h and folder searches in
// platform/win/folderlisting.cpp).
template <typename Traits> class UniqueWinHandle
{
public:
    using Type = typename Traits::Type;

    UniqueWinHandle() = default;
    explicit UniqueWinHandle(Type handle) : m_handle(handle) {}
    ~UniqueWinHandle() { reset(); }

    UniqueWinHandle(UniqueWinHandle &&other) noexcept : m_handle(other.release()) {}
    UniqueWinHandle &operator=(UniqueWinHandle &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueWinHandle(const UniqueWinHandle &) = delete;
    UniqueWinHandle &operator=(const UniqueWinHandle &) = delete;

    Type get() const { return m_handle; }
    explicit operator bool() const { return Traits::isValid(m_handle); }

    // Closes what is held (if anything) and takes `handle`.
    void reset(Type handle = Traits::none())
    {
        const Type old = std::exchange(m_handle, handle);
        if (Traits::isValid(old))
            Traits::close(old);
    }
    // Gives up ownership: the caller closes the returned handle.
    Type release() { return std::exchange(m_handle, Traits::none()); }
    // For APIs that hand a new handle out through a pointer; closes what was held first.
    Type *out()
    {
        reset();
        return &m_handle;
    }

private:
    Type m_handle = Traits::none();
};

// Kernel objects: processes, threads, tokens, events, files, snapshots. Open functions answer
// failure with either null or INVALID_HANDLE_VALUE depending on the function, so both count
// as nothing held (GetCurrentProcess()'s pseudo handle is never put in here).
struct KernelHandleTraits {
    using Type = HANDLE;
    static Type none() { return nullptr; }
    static bool isValid(Type handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static void close(Type handle) { CloseHandle(handle); }
};

// Service Control Manager and service handles.
struct ServiceHandleTraits {
    using Type = SC_HANDLE;
    static Type none() { return nullptr; }
    static bool isValid(Type handle) { return handle != nullptr; }
    static void close(Type handle) { CloseServiceHandle(handle); }
};

// Opened registry keys (never the predefined roots such as HKEY_LOCAL_MACHINE).
struct RegistryKeyTraits {
    using Type = HKEY;
    static Type none() { return nullptr; }
    static bool isValid(Type handle) { return handle != nullptr; }
    static void close(Type handle) { RegCloseKey(handle); }
};

using UniqueHandle = UniqueWinHandle<KernelHandleTraits>;
using UniqueServiceHandle = UniqueWinHandle<ServiceHandleTraits>;
using UniqueRegistryKey = UniqueWinHandle<RegistryKeyTraits>;

} // namespace kelvoranth::platform
