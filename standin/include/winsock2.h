#pragma once
// Sockets are the host C library's own on this platform; this header only gathers the
// declarations that Windows code finds in winsock2.h (address families, in_addr …).
#include <netinet/in.h>
#include <sys/socket.h>

#include "kr_wintypes.h"
