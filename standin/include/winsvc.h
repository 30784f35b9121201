#pragma once
#include "kr_wintypes.h"
