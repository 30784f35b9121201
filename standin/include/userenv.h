#pragma once
// The stand-in's userenv.h: the environment a user's programs start with.
#include "kr_wintypes.h"

BOOL WINAPI CreateEnvironmentBlock(LPVOID *lpEnvironment, HANDLE hToken, BOOL bInherit);
BOOL WINAPI DestroyEnvironmentBlock(LPVOID lpEnvironment);
