#pragma once
// inet_ntop/inet_pton come from the host C library, with the same meaning as on Windows.
#include <arpa/inet.h>

#include "winsock2.h"
