#pragma once
// The IP helper: the machine's TCP and UDP endpoints with their owning processes.
#include "iprtrmib.h"
#include "kr_wintypes.h"

// Fills `pTcpTable` with a MIB_TCPTABLE_OWNER_PID (AF_INET) or MIB_TCP6TABLE_OWNER_PID
// (AF_INET6). With no buffer, or one smaller than *pdwSize says is needed, it stores the
// needed size and returns ERROR_INSUFFICIENT_BUFFER. Only the OWNER_PID classes are served.
DWORD WINAPI GetExtendedTcpTable(PVOID pTcpTable, PDWORD pdwSize, BOOL bOrder, ULONG ulAf, TCP_TABLE_CLASS TableClass,
                                 ULONG Reserved);
// The same for UDP, UDP_TABLE_OWNER_PID only.
DWORD WINAPI GetExtendedUdpTable(PVOID pUdpTable, PDWORD pdwSize, BOOL bOrder, ULONG ulAf, UDP_TABLE_CLASS TableClass,
                                 ULONG Reserved);
