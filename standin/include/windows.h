#pragma once
// The stand-in's windows.h: what the program uses of the Win32 API, declared by us
// from the public documentation. Areas live in the headers named as in the SDK.
#include "kr_wintypes.h"
#include "winerror.h"
#include "errhandlingapi.h"
#include "handleapi.h"
#include "synchapi.h"
#include "winbase.h"
#include "winreg.h"
#include "processthreadsapi.h"
#include "sysinfoapi.h"
#include "fileapi.h"
#include "libloaderapi.h"
#include "securitybaseapi.h"
#include "winsvc.h"
#include "winuser.h"
