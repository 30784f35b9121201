#pragma once
// The stand-in's windows.h: what the program uses of the Win32 API, declared by us
// from the public documentation. Areas live in the headers named as in the SDK.
#include "errhandlingapi.h"
#include "fileapi.h"
#include "handleapi.h"
#include "kr_sysfolders.h"
#include "kr_wintypes.h"
#include "libloaderapi.h"
#include "processenv.h"
#include "processthreadsapi.h"
#include "securitybaseapi.h"
#include "synchapi.h"
#include "sysinfoapi.h"
#include "winbase.h"
#include "winerror.h"
#include "winreg.h"
#include "winsvc.h"
#include "winuser.h"
