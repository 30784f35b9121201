#pragma once
// Certificate store, message and certificate handles in the one owner type of
// platform/winhandle.h. Apart because the certificate API is used only by code built for
// Windows alone.
#include <windows.h>

#include <wincrypt.h>

#include "platform/winhandle.h"

namespace kelvoranth::platform {

struct CertStoreTraits {
    using Type = HCERTSTORE;
    static Type none() { return nullptr; }
    static bool isValid(Type handle) { return handle != nullptr; }
    static void close(Type handle) { CertCloseStore(handle, 0); }
};

struct CryptMessageTraits {
    using Type = HCRYPTMSG;
    static Type none() { return nullptr; }
    static bool isValid(Type handle) { return handle != nullptr; }
    static void close(Type handle) { CryptMsgClose(handle); }
};

struct CertContextTraits {
    using Type = PCCERT_CONTEXT;
    static Type none() { return nullptr; }
    static bool isValid(Type handle) { return handle != nullptr; }
    static void close(Type handle) { CertFreeCertificateContext(handle); }
};

using UniqueCertStore = UniqueWinHandle<CertStoreTraits>;
using UniqueCryptMessage = UniqueWinHandle<CryptMessageTraits>;
using UniqueCertContext = UniqueWinHandle<CertContextTraits>;

} // namespace kelvoranth::platform
