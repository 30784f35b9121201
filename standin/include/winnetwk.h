#pragma once
// The stand-in's winnetwk.h: the network connections of the caller's logon session.
#include "kr_wintypes.h"

// "WNetGetConnectionW function": the share ("\\server\share") the local drive `lpLocalName`
// ("Z:") is mapped to in the caller's logon session; ERROR_NOT_CONNECTED for a drive that is
// no mapped one, ERROR_MORE_DATA (with the length needed) for a buffer too small.
DWORD WINAPI WNetGetConnectionW(LPCWSTR lpLocalName, LPWSTR lpRemoteName, LPDWORD lpnLength);
